// The key scripts the headless driver types: what a player would press, and when.
//
// Whitespace-separated tokens:
//   a  7  é  ²        one character, typed as its code page 437 code
//   "TEXT"            each character of TEXT, spaces included (no line break inside)
//   Enter Space Backspace Esc Tab Bel
//   Left Right Up Down Home End PgUp PgDn Ins Del F1 .. F10   0, then the scan code
//   #N                the raw code N, 0..255 (#34 types a double quote)
//   @T                the keys after it can be read from T ms of virtual time on
//   shot:NAME         a screenshot NAME.png once every key before it has been read
//   tap:A .. tap:F    a tap on one of South's pits, tap:a .. tap:f on North's,
//   tap:line          on the message line; read in turn with the keys
//   guest:KEY         any key or tap token above (guest:Enter, guest:"ANNE", guest:Left,
//                     guest:#13, guest:tap:b) typed on the guest's screen of a two-screen game
//   guest:ahead:KEY   the same, typed before the prompt it reaches had appeared there
//   alone             from here on the host plays on alone: North's prompts are the host's
//   // ...           a comment to the end of the line
//
// Two screens. A script that holds a guest: token is a two-screen game from its start:
// northScreen() is kFromGuest until an `alone` is reached (once every key before it has been
// read), kFromHost after it; a script without one is a one-screen game, as before. The screens'
// updates are counted in reads: screenUpdateMark() is 1 + the number of inputs read so far (0
// in a one-screen game), so it moves on with every prompt the player answers. A guest key's
// `shown` is the mark when it is read: the guest had seen all there was. A guest:ahead: key's
// `shown` is 0, older than any mark the game notes once it has emptied the keyboard (at a move
// entry, on leaving the parameters screen), so the game then takes it for typed ahead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptStep {
  enum Kind : uint8_t { kKey, kShot, kTap, kAlone };
  Kind kind = kKey;
  uint8_t code = 0;      // kKey: the key's code; kTap: what was tapped (backend.h)
  uint64_t readyAt = 0;  // kKey, kTap: the virtual time from which it can be read
  std::string shotName;  // kShot
  bool guest = false;    // kKey, kTap: typed on the guest's screen
  bool ahead = false;    // a guest's, typed before the prompt appeared on its screen

  bool operator==(const ScriptStep&) const = default;
};

// Turns a script into its steps. On a bad token, returns false with the reason, naming
// the line, in error.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);
