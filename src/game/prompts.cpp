#include "game/prompts.h"

#include "game/game_state.h"
#include "game/params_screen.h"
#include "game/screens.h"
#include "ui/animation.h"
#include "ui/layout.h"
#include "ui/message_line.h"

namespace {
constexpr Text kInterruptQuestion = cp437("INTERROMPRE LA PARTIE (O/N) ?");
}  // namespace

uint8_t foldKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? key - 32 : key;
}

void showMessage(const Text& text, int color, bool wait) {
  drawMessage(text, color);
  if (wait) {
    drawContinuePrompt();
    waitForSpace();
  }
}

void waitForSpace() {
  for (;;) {
    const Input input = readGameInput();
    // A tap on the message line is the SPACE the line asks for; any other tap does nothing.
    if (input.tap == kTapMessageLine) return;
    if (input.tap != kTapNone) continue;
    const uint8_t key = foldKey(input.key);
    if (key == 'P') {
      if (game.paramsAllowed) {
        const OwnedPrompt params(ownerOpenedBy(input));
        showParametersScreen();
      }
    } else if (key == 'A') {
      game.currentMove = kAbandon;
      return;
    } else if (key == ' ') {
      return;
    }
  }
}

bool confirmInterrupt() {
  showMessage(kInterruptQuestion, kGreen, false);
  do {
    game.lastKey = foldKey(readGameKey());
  } while (game.lastKey != 'O' && game.lastKey != 'N');
  return game.lastKey == 'O';
}

void playSound(uint16_t hertz) {
  playTone(hertz, game.soundOn);
}
