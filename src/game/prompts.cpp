#include "game/prompts.h"

#include "game/game_state.h"
#include "game/params_screen.h"
#include "game/screens.h"
#include "platform/catalogue.h"
#include "ui/animation.h"
#include "ui/layout.h"
#include "ui/message_line.h"

namespace {
constexpr Message kInterruptQuestion = msg("INTERROMPRE LA PARTIE (O/N) ?");

// O answers yes in every language, and so does the language's own yes: the translation of
// "O" (Y in English).
bool isYes(uint8_t folded) {
  // TRANSLATORS: the key that answers yes to the question (O/N); O is taken too.
  const Text yes = tr("O");
  return folded == 'O' || (yes.len == 1 && folded == yes[0]);
}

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
  showMessage(tr(kInterruptQuestion), kGreen, false);
  do {
    game.lastKey = foldKey(readGameKey());
  } while (!isYes(game.lastKey) && game.lastKey != 'N');
  return isYes(game.lastKey);
}

void playSound(uint16_t hertz) {
  playTone(hertz, game.soundOn);
}
