// The PC speaker on an SDL audio device.
#pragma once

#include <cstdint>

// Opens the device; without one, tones are silent and everything else goes on.
void openSpeaker();
void closeSpeaker();

// Where the game's schedule is, in nanoseconds of the steady clock: the moment a tone
// started or stopped now was asked for (kept by the delays, in sdl_platform.cpp).
int64_t scheduleNowNs();
