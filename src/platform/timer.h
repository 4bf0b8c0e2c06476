// Time: the game's only clock is the delay (delayMs); nowMs is for the platform and its
// traces. Both come from the backend (backend.h).
#pragma once

#include "platform/backend.h"
