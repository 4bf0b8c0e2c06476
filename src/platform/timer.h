// Time: the game's only clock is the delay; nowMs is for the platform and its traces.
#pragma once

#include <cstdint>

void delayMs(uint32_t ms);
uint64_t nowMs();
