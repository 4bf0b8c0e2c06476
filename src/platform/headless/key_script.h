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
//   // ...           a comment to the end of the line
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptStep {
  enum Kind : uint8_t { kKey, kShot, kTap };
  Kind kind = kKey;
  uint8_t code = 0;      // kKey: the key's code; kTap: what was tapped (backend.h)
  uint64_t readyAt = 0;  // kKey, kTap: the virtual time from which it can be read
  std::string shotName;  // kShot

  bool operator==(const ScriptStep&) const = default;
};

// Turns a script into its steps. On a bad token, returns false with the reason, naming
// the line, in error.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);
