#include "game/screens.h"

#include "game/resume.h"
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

// The poll or read under way, for North's prompts going to the host as an input arrives.
uint32_t nextPointTaken = 0;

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
  noteNorthScreen(nextPointTaken);
  const char* why = dropReason(input);
  if (!why) return true;
  traceDropped(input, why);
  return false;
}

bool pollGameInput(Input& input) {
  const uint32_t point = nextInputPoint();
  switch (replayedInput(point, true, input)) {
    case Replayed::kInput:
      return true;
    case Replayed::kNothing:
      return false;
    case Replayed::kLive:
      break;
  }
  nextPointTaken = point;
  const bool taken = keyWaiting() && takeInput(input);
  if (taken) {
    recordInput(point, input);
  } else {
    recordPoll(point);
  }
  return taken;
}

Input readGameInput() {
  const uint32_t point = nextInputPoint();
  Input input;
  if (replayedInput(point, false, input) == Replayed::kInput) return input;
  nextPointTaken = point;
  while (!takeInput(input)) {
  }
  recordInput(point, input);
  return input;
}

uint8_t readGameKey() {
  for (;;) {
    const Input input = readGameInput();
    if (input.tap == kTapNone) return input.key;
  }
}

void emptyKeyboard() {
  // Played again, the inputs come from the journal, and the screens' mark is the live run's.
  if (replayingJournal()) return;
  while (keyWaiting()) readInput();
  game.typedAheadMark = screenUpdateMark();
}

PromptOwner ownerOpenedBy(const Input& input) {
  return input.origin == kFromGuest ? kGuestScreen : kHostScreen;
}
