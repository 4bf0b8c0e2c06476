/*
 * Draws the message band and the prompt under it, and passes the same words on for the screen's
 * text form.
 */
#include "ui/message_line.h"

#include "platform/catalogue.h"
#include "platform/graphics.h"
#include "platform/screen_words.h"
#include "ui/layout.h"

namespace {
constexpr Message kContinuePrompt = msg("ESPACE  pour  continuer.");
}  // namespace

void drawMessage(const Text& text, int color) {
  SetFillStyle(EmptyFill, color);
  // Clears down to the last row, the prompt at 333 included, so drawContinuePrompt has to come
  // after drawMessage.
  Bar(0, kMessageBandTop, kScreenWidth - 1, kScreenHeight - 1);
  SetColor(color);
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(kMessageX, kMessageY, text);
  sayMessage(text);
}

void drawContinuePrompt() {
  SetTextStyle(SmallFont, HorizDir, 4);
  SetColor(kGreen);
  OutTextXY(kMessageX, kContinuePromptY, tr(kContinuePrompt));
  sayPrompt(tr(kContinuePrompt));
}
