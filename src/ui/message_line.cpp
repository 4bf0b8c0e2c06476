#include "ui/message_line.h"

#include "platform/graphics.h"

namespace {
constexpr Text kContinuePrompt = cp437("ESPACE  pour  continuer.");
}  // namespace

void drawMessage(const Text& text, int color) {
  SetFillStyle(EmptyFill, color);
  Bar(0, 305, 639, 349);
  SetColor(color);
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(319, 310, text);
}

void drawContinuePrompt() {
  SetTextStyle(SmallFont, HorizDir, 4);
  SetColor(2);
  OutTextXY(319, 333, kContinuePrompt);
}
