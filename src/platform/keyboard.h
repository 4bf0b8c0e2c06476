// The keyboard as the DOS game saw it: one buffer of character codes, read with readKey
// (waits) and keyWaiting (never waits), which the backend provides (backend.h). An extended
// key (arrows, function keys) gives 0, then its PC scan code at the next read.
#pragma once

#include <cstdint>

#include "platform/backend.h"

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
