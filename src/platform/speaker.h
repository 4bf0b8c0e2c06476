// The PC speaker: a square wave at a frequency until stopped.
#pragma once

#include <cstdint>

void startTone(uint16_t hertz);
void stopTone();  // harmless when no tone sounds
