// The keyboard as the DOS game saw it: one buffer of character codes, read with readKey
// (waits) and keyWaiting (never waits). An extended key (arrows, function keys) gives 0, then
// its PC scan code at the next read. Taps share the buffer (backend.h): readInput gives both,
// readKey only keys. After keyWaiting, read with readInput, since what waits may be a tap.
#pragma once

#include <cstdint>

#include "platform/backend.h"

// The next key; taps read on the way do nothing. Blocks; may end the program.
uint8_t readKey();

// What a tap at (x, y) of the 640x350 screen is on. The game says where its parts are (the
// backends know only pixels); nothing is tapped until it does.
using TapTargets = uint8_t (*)(int x, int y);
void setTapTargets(TapTargets targetAt);
uint8_t tapTarget(int x, int y);  // kTapNone off the screen or on nothing

// PC scan codes of the extended keys the game reads.
enum ScanCode : uint8_t {
  kScanF1 = 59,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
};
