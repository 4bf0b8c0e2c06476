// The key scripts the headless driver types: what a player would press, and when.
//
// Whitespace-separated tokens:
//   a  7  é  ²        one character, typed as its code page 437 code
//   "TEXT"            each character of TEXT, spaces included (no line break inside)
//   Enter Space Backspace Esc Tab Bel
//   Left Right Up Down Home End PgUp PgDn Ins Del F1 .. F10   0, then the scan code
//   #N                the raw code N, 0..255 (#34 types a double quote)
//   @T                the keys after it can be read from T ms of virtual time on
//   @+T               the keys after it can be read from T ms after the virtual time at which
//                     the input before it was read (the clock may have run on since)
//   shot:NAME         a screenshot NAME.png once every key before it has been read
//   tap:A .. tap:F    a tap on one of South's pits, tap:a .. tap:f on North's,
//   tap:line          on the message line; read in turn with the keys
//   guest:KEY         any key or tap token above (guest:Enter, guest:"ANNE", guest:Left,
//                     guest:#13, guest:tap:b) typed on the guest's screen of a two-screen game
//   guest:ahead:KEY   the same, typed before the prompt it reaches had appeared there
//   guest-delay:MS    from here on (once every key before it has been read) the guest's screen
//                     shows each update MS ms after it left, 0..60000 (120 until then)
//   alone             from here on the host plays on alone: North's prompts are the host's
//   // ...           a comment to the end of the line
//
// A hold already past does not turn the clock back: the keys are then read at once.
//
// Two screens. A script that holds a guest: token is a two-screen game from its start:
// northScreen() is kFromGuest until an `alone` is reached (once every key before it has been
// read), kFromHost after it; a script without one is a one-screen game, as before. The host's
// side runs the page's own feed (net/host_feed.h) on the virtual clock, as if the guest had
// joined at once: a whole picture first, then merged and numbered updates, flushed where the
// page flushes them (every delay's start, every key wait and poll, and the page's timer, at
// the virtual time it would fire, when the frame interval held a change back), and
// screenUpdateMark() is the feed's mark (0 in a one-screen game). The guest's screen shows the
// last update sent at least the guest delay ago. A guest key is typed once that screen shows
// everything sent so far: it is not waiting before, and a read of it runs the clock on to
// then; its `shown` is the number of the update its screen showed. A guest:ahead: key is
// typed at once, with what the screen showed then, so the game drops it when it emptied the
// keyboard after that (at a move entry, on leaving the parameters screen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptStep {
  // kHold: @+T, the start of a relative hold; kGuestDelay: guest-delay:MS.
  enum Kind : uint8_t { kKey, kShot, kTap, kAlone, kHold, kGuestDelay };
  Kind kind = kKey;
  uint8_t code = 0;  // kKey: the key's code; kTap: what was tapped (backend.h)
  // kKey, kTap: the virtual time from which it can be read; after an @+T (relative), T, to
  // be counted from the read before that hold. kHold, kGuestDelay: T, MS.
  uint64_t readyAt = 0;
  bool relative = false;
  std::string shotName;  // kShot
  bool guest = false;    // kKey, kTap: typed on the guest's screen
  bool ahead = false;    // a guest's, typed before the prompt appeared on its screen

  bool operator==(const ScriptStep&) const = default;
};

// The guest delay, unless a guest-delay: says otherwise (the page's own), and its bound.
constexpr uint64_t kDefaultGuestDelayMs = 120;
constexpr uint64_t kMaxGuestDelayMs = 60000;

// Turns a script into its steps. On a bad token, returns false with the reason, naming
// the line, in error.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);
