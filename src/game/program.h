// The whole program once its platform has started: start-up, the match loop, the exit.
#pragma once

#include "platform/text.h"

// Returns the exit code (0) after the closing panel; the backend's main then ends.
int runProgram();

// The message that announces how the game just played ended.
Text resultText();
