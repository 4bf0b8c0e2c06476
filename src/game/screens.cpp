#include "game/screens.h"

#include "platform/keyboard.h"
#include "platform/trace.h"

// Read at every key, so that a rewind or the host playing on alone is followed at once.
uint8_t owningScreen() {
  switch (game.promptOwner) {
    case kTurnScreen:
      return game.isComputer[game.sideToMove] ? kAnyScreen : screenOfSide(game.sideToMove);
    case kSouthScreen:
    case kHostScreen:
      return kFromHost;
    case kNorthScreen:
    case kGuestScreen:
      // Once the host plays on alone, what the guest held is the host's.
      return northScreen();
    case kEitherScreen:
      break;
  }
  return kAnyScreen;
}

namespace {

// Why the input does not count here, or nullptr when it does.
const char* dropReason(const Input& input) {
  if (input.origin == kFromGuest) {
    if (northScreen() != kFromGuest) return "watching";  // the host plays on alone
    if (input.shown < game.typedAheadMark) return "ahead";
  }
  const uint8_t owner = owningScreen();
  if (owner != kAnyScreen && owner != input.origin) return "screen";
  return nullptr;
}

void traceDropped(const Input& input, const char* why) {
  traceBegin("dropped");
  if (input.tap != kTapNone) {
    const char on[2] = {static_cast<char>(input.tap), 0};
    traceStr("on", input.tap == kTapMessageLine ? "line" : on);
  } else {
    traceInt("code", input.key);
  }
  traceStr("from", input.origin == kFromGuest ? "guest" : "host");
  traceStr("why", why);
  traceEnd();
}

}  // namespace

uint8_t screenOfSide(Side side) {
  return side == South ? kFromHost : northScreen();
}

bool takeInput(Input& input) {
  input = readInput();
  const char* why = dropReason(input);
  if (!why) return true;
  traceDropped(input, why);
  return false;
}

Input readGameInput() {
  Input input;
  while (!takeInput(input)) {
  }
  return input;
}

uint8_t readGameKey() {
  for (;;) {
    const Input input = readGameInput();
    if (input.tap == kTapNone) return input.key;
  }
}

void emptyKeyboard() {
  while (keyWaiting()) readInput();
  game.typedAheadMark = screenUpdateMark();
}

PromptOwner ownerOpenedBy(const Input& input) {
  return input.origin == kFromGuest ? kGuestScreen : kHostScreen;
}
