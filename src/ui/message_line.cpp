#include "ui/message_line.h"

#include "game/game_state.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "ui/params_screen.h"

namespace {
constexpr Text kContinuePrompt = cp437("ESPACE  pour  continuer.");
constexpr Text kInterruptQuestion = cp437("INTERROMPRE LA PARTIE (O/N) ?");
}  // namespace

uint8_t foldKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? key - 32 : key;
}

void showMessage(const Text& text, int color, bool wait) {
  SetFillStyle(EmptyFill, color);
  Bar(0, 305, 639, 349);
  SetColor(color);
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(319, 310, text);
  if (wait) {
    SetTextStyle(SmallFont, HorizDir, 4);
    SetColor(2);
    OutTextXY(319, 333, kContinuePrompt);
    waitForSpace();
  }
}

void waitForSpace() {
  for (;;) {
    const uint8_t key = foldKey(readKey());
    if (key == 'P') {
      if (game.paramsAllowed) showParametersScreen();
    } else if (key == 'A') {
      game.currentMove = kAbandon;
      return;
    } else if (key == ' ') {
      return;
    }
  }
}

bool confirmInterrupt() {
  showMessage(kInterruptQuestion, 2, false);
  do {
    game.lastKey = foldKey(readKey());
  } while (game.lastKey != 'O' && game.lastKey != 'N');
  return game.lastKey == 'O';
}

void playSound(uint16_t hertz) {
  if (game.soundOn) startTone(hertz);
}
