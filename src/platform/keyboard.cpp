/*
 * Drops taps for callers that want only keys, and asks the game's registered function what lies
 * under a tapped pixel.
 */
#include "platform/keyboard.h"

namespace {
TapTargets tapTargets = nullptr;
}  // namespace

uint8_t readKey() {
  for (;;) {
    const Input input = readInput();
    if (input.tap == kTapNone) return input.key;
  }
}

void setTapTargets(TapTargets targetAt) {
  tapTargets = targetAt;
}

uint8_t tapTarget(int x, int y) {
  if (!tapTargets || x < 0 || y < 0 || x >= 640 || y >= 350) return kTapNone;
  return tapTargets(x, y);
}
