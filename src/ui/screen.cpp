#include "ui/screen.h"

#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_words.h"

namespace {
constexpr int kStoreX[2] = {kSouthStoreX, kNorthStoreX};
constexpr Text kMarker = cp437("σ");
}  // namespace

uint8_t pitColumn(uint8_t cell) {
  return cell < 7 ? 6 - cell : cell - 8;
}

int countTextY(uint8_t cell) {
  return kCellOwner[cell] == North ? kNorthCountY : kSouthCountY;
}

Text countText(uint8_t n) {
  Text t;
  if (n > 0) appendDecimal(t, n);
  return t;
}

void startGraphics() {
  InitGraph(EGA, EGAHi, "");
  SetTextJustify(CenterText, TopText);
  setTapTargets(tapTargetAt);
}

// A pit takes the taps on its column of the board, 100 pixels wide, from a little above its
// count to the middle of the gap between the rows; the message line on its whole band.
uint8_t tapTargetAt(int x, int y) {
  constexpr int kNorthRowTop = kNorthCountY - 10;
  constexpr int kSouthRowTop = kSouthCountY - 8;
  constexpr int kColumnsLeft = pitCentreX(0) - 50;
  if (y >= kMessageBandTop) return kTapMessageLine;
  if (x < kColumnsLeft || x >= kColumnsLeft + 600 || y < kNorthRowTop) return kTapNone;
  const int column = (x - kColumnsLeft) / 100;
  // North's row runs f..a from the left, South's A..F.
  return static_cast<uint8_t>(y < kSouthRowTop ? 'a' + 5 - column : 'A' + column);
}

void closeGraphics() {
  CloseGraph();
}

void drawBoard() {
  // Everything is drawn while entries 6 and 7 show black, so the board appears at once.
  SetPalette(6, 0);
  SetPalette(7, 0);

  SetFillStyle(WideDotFill, kBrown);
  Bar(0, 68, 639, 160);

  for (int k = 0; k < 6; ++k) {
    const int x = pitCentreX(k);
    SetColor(kBrown);
    SetFillStyle(InterleaveFill, kBrown);
    FillEllipse(x, 207, 42, 27);
    FillEllipse(x, 277, 42, 27);
    SetFillStyle(SolidFill, kBlack);
    FillEllipse(x, 200, 40, 20);
    FillEllipse(x, 270, 40, 20);
    SetColor(kLightGray);
    SetTextStyle(SmallFont, HorizDir, 4);
    Text letter;
    letter.push(static_cast<uint8_t>(kHistoryLetters[6 - k - 1]));
    OutTextXY(x + 38, 222, letter);
    letter.clear();
    letter.push(static_cast<uint8_t>(kHistoryLetters[8 + k - 1]));
    OutTextXY(x + 38, 292, letter);
  }

  for (int x : kStoreX) {
    SetColor(kBrown);
    SetFillStyle(InterleaveFill, kBrown);
    FillEllipse(x, 116, 45, 6);
    Bar(x - 45, 30, x + 45, 116);
    Line(x - 45, 30, x - 45, 116);
    Line(x + 45, 30, x + 45, 116);
    // A black wedge from the top edge cuts the top of the body into an arch.
    SetColor(kBlack);
    SetFillStyle(SolidFill, kBlack);
    Sector(x, 0, 240, 300, 124, 39);
    SetColor(kBrown);
    Rectangle(x - 37, 47, x + 37, 63);
    SetFillStyle(SolidFill, kBrown);
    Sector(x, 0, 240, 300, 120, 36);
    SetFillStyle(SolidFill, kBlack);
    FillEllipse(x, 80, 24, 10);
    Bar(x - 24, 80, x + 24, 120);
  }

  SetPalette(6, 20);
  SetPalette(7, 7);
}

void renewPitCount(uint8_t cell, uint8_t n) {
  const int x = pitCentreX(pitColumn(cell));
  const int y = countTextY(cell);
  SetFillStyle(SolidFill, kBlack);
  Bar(x - kCountBoxLeft, y + kCountBoxTop, x + kCountBoxRight, y + kCountBoxBottom);
  OutTextXY(x, y, countText(n));
}

void drawCounts(const Board& board) {
  SetFillStyle(SolidFill, kBlack);
  Bar(kSouthStoreX - 24, kStoreCountY, kSouthStoreX + 24, kStoreCountY + 40);
  Bar(kNorthStoreX - 24, kStoreCountY, kNorthStoreX + 24, kStoreCountY + 40);
  SetColor(kYellow);
  SetTextStyle(TriplexFont, HorizDir, 4);
  Text store;
  appendDecimal(store, board[South]);
  OutTextXY(kSouthStoreX, kStoreCountY, store);
  store.clear();
  appendDecimal(store, board[North]);
  OutTextXY(kNorthStoreX, kStoreCountY, store);
  for (int k = 0; k < 6; ++k) {
    const int x = pitCentreX(k);
    Bar(x - kCountBoxLeft, kNorthCountY + kCountBoxTop, x + kCountBoxRight,
        kNorthCountY + kCountBoxBottom);
    Bar(x - kCountBoxLeft, kSouthCountY + kCountBoxTop, x + kCountBoxRight,
        kSouthCountY + kCountBoxBottom);
    OutTextXY(x, kNorthCountY, countText(board[6 - k]));
    OutTextXY(x, kSouthCountY, countText(board[8 + k]));
  }
  sayCounts(board.data());
}

void drawPlayerNames(const Text& south, const Text& north) {
  SetFillStyle(SolidFill, kBlack);
  Bar(kSouthStoreX - 36, kNameY - 4, kSouthStoreX + 36, kNameY + 10);
  Bar(kNorthStoreX - 36, kNameY - 4, kNorthStoreX + 36, kNameY + 10);
  SetColor(kLightGray);
  SetTextStyle(DefaultFont, HorizDir, 1);
  OutTextXY(kSouthStoreX, kNameY, south);
  OutTextXY(kNorthStoreX, kNameY, north);
  sayNames(south, north);
}

void drawMarker(int column, int y, int color) {
  SetColor(color);
  SetTextStyle(TriplexFont, HorizDir, 3);
  OutTextXY(markerX(column), y, kMarker);
  // The person's marker is in light red; the computer's flashes in its side's colour.
  const uint8_t cell = static_cast<uint8_t>(y == kNorthMarkerY ? 6 - column : 8 + column);
  if (color == kLightRed) sayMarker(cell);
  if (color == kBlack && screenWords.markerCell == cell) sayMarker(0);
}
