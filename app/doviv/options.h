// The game's command line: what the player may ask for when starting doviv.
#pragma once

#include <cstdint>
#include <string>

// The largest window side accepted by --window, far beyond any screen.
constexpr int kMaxWindowSide = 16384;

enum class OptionsAction { Play, Help, Version, Usage };

struct ProgramOptions {
  OptionsAction action = OptionsAction::Play;
  bool fullscreen = false;
  int windowWidth = 0;  // 0 x 0: the game picks the size
  int windowHeight = 0;
  bool mute = false;
  bool fixedSeed = false;
  uint64_t seed = 0;
  int language = -1;  // --lang's (platform/catalogue.h), -1 when not given
  std::string error;  // why the command line was refused (action Usage)
};

// Reads argv[1..argc-1]. Values come as "--seed 7" or "--seed=7". A bad command line gives
// action Usage with the reason in error; --help and --version win over everything after them.
ProgramOptions parseOptions(int argc, const char* const* argv);

// The language the environment asks for, as gettext reads it: LANGUAGE (a list, a:b:c),
// unless the locale is C or POSIX, then the first set of LC_ALL, LC_MESSAGES and LANG; the
// first of these the game has. French when none is (or nothing is set). get is getenv.
int languageFromEnvironment(const char* (*get)(const char* name));

// The usage text, ending with a newline.
const char* usageText();
