#include "ui/screen.h"

#include "platform/graphics.h"

namespace {
constexpr int kStoreX[2] = {70, 570};  // South's store on the left, North's on the right
constexpr Text kMarker = cp437("σ");
}  // namespace

uint8_t pitColumn(uint8_t cell) {
  return cell < 7 ? 6 - cell : cell - 8;
}

int countTextY(uint8_t cell) {
  return 180 + 10 * cellOwner[cell];
}

Text countText(uint8_t n) {
  Text t;
  if (n > 0) appendDecimal(t, n);
  return t;
}

void startGraphics() {
  InitGraph(EGA, EGAHi, "");
  SetTextJustify(CenterText, TopText);
}

void closeGraphics() {
  CloseGraph();
}

void drawBoard() {
  // Everything is drawn while entries 6 and 7 show black, so the board appears at once.
  SetPalette(6, 0);
  SetPalette(7, 0);

  SetFillStyle(WideDotFill, 6);
  Bar(0, 68, 639, 160);

  for (int k = 0; k < 6; ++k) {
    const int x = pitCentreX(k);
    SetColor(6);
    SetFillStyle(InterleaveFill, 6);
    FillEllipse(x, 207, 42, 27);
    FillEllipse(x, 277, 42, 27);
    SetFillStyle(SolidFill, 0);
    FillEllipse(x, 200, 40, 20);
    FillEllipse(x, 270, 40, 20);
    SetColor(7);
    SetTextStyle(SmallFont, HorizDir, 4);
    Text letter;
    letter.push(static_cast<uint8_t>(historyLetters[6 - k - 1]));
    OutTextXY(x + 38, 222, letter);
    letter.clear();
    letter.push(static_cast<uint8_t>(historyLetters[8 + k - 1]));
    OutTextXY(x + 38, 292, letter);
  }

  for (int x : kStoreX) {
    SetColor(6);
    SetFillStyle(InterleaveFill, 6);
    FillEllipse(x, 116, 45, 6);
    Bar(x - 45, 30, x + 45, 116);
    Line(x - 45, 30, x - 45, 116);
    Line(x + 45, 30, x + 45, 116);
    // A black wedge from the top edge cuts the top of the body into an arch.
    SetColor(0);
    SetFillStyle(SolidFill, 0);
    Sector(x, 0, 240, 300, 124, 39);
    SetColor(6);
    Rectangle(x - 37, 47, x + 37, 63);
    SetFillStyle(SolidFill, 6);
    Sector(x, 0, 240, 300, 120, 36);
    SetFillStyle(SolidFill, 0);
    FillEllipse(x, 80, 24, 10);
    Bar(x - 24, 80, x + 24, 120);
  }

  SetPalette(6, 20);
  SetPalette(7, 7);
}

void renewPitCount(uint8_t cell, uint8_t n) {
  const int x = pitCentreX(pitColumn(cell));
  const int y = countTextY(cell);
  SetFillStyle(SolidFill, 0);
  Bar(x - 16, y + 4, x + 17, y + 34);
  OutTextXY(x, y, countText(n));
}

void drawCounts(const Board& board) {
  SetFillStyle(SolidFill, 0);
  Bar(46, 80, 94, 120);
  Bar(546, 80, 594, 120);
  SetColor(14);
  SetTextStyle(TriplexFont, HorizDir, 4);
  Text store;
  appendDecimal(store, board[South]);
  OutTextXY(70, 80, store);
  store.clear();
  appendDecimal(store, board[North]);
  OutTextXY(570, 80, store);
  for (int k = 0; k < 6; ++k) {
    Bar(53 + 100 * k, 184, 86 + 100 * k, 214);
    Bar(53 + 100 * k, 254, 86 + 100 * k, 284);
    OutTextXY(69 + 100 * k, 180, countText(board[6 - k]));
    OutTextXY(69 + 100 * k, 250, countText(board[8 + k]));
  }
}

void drawPlayerNames(const Text& south, const Text& north) {
  SetFillStyle(SolidFill, 0);
  Bar(34, 48, 106, 62);
  Bar(534, 48, 606, 62);
  SetColor(7);
  SetTextStyle(DefaultFont, HorizDir, 1);
  OutTextXY(70, 52, south);
  OutTextXY(570, 52, north);
}

void drawMarker(int column, int y, int color) {
  SetColor(color);
  SetTextStyle(TriplexFont, HorizDir, 3);
  OutTextXY(markerX(column), y, kMarker);
}
