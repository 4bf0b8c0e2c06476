// The whole program once its platform has started: start-up, the match loop, the exit.
#pragma once

#include <cstdint>

#include "platform/text.h"

// What a program's command line may change about the start; the defaults start the game
// as it always has.
struct StartOptions {
  bool mute = false;       // "3. Effets sonores" starts off
  bool fixedSeed = false;  // draw from seed instead of the clock
  uint64_t seed = 0;
  int language = 0;  // of the catalogue (platform/catalogue.h); 0 is French
  // The build's version: a journal of the run is kept (game/resume.h), and one left by a run
  // of this build that went away may be resumed. None when null.
  const char* version = nullptr;
};

// Returns the exit code (0) after the closing panel; the backend's main then ends.
int runProgram(const StartOptions& start = {});

// The message that announces how the game just played ended.
Text resultText();
