// The game screen on page 0: the board art, the seed counts, the player names and the
// move marker.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "rules/board.h"

void startGraphics();
void closeGraphics();
void drawBoard();
void drawCounts(const Board& board);
void drawPlayerNames(const Text& south, const Text& north);
Text countText(uint8_t n);        // empty for 0
uint8_t pitColumn(uint8_t cell);  // screen column 0..5 of a pit

// Where a pit's parts stand on the screen.
constexpr int pitCentreX(int column) {
  return 69 + 100 * column;
}
constexpr int markerX(int column) {
  return 25 + 100 * column;
}
int countTextY(uint8_t cell);  // 180 on North's row, 250 on South's
// Renew one pit's count: clear its box, write countText(n) in the current colour and style.
void renewPitCount(uint8_t cell, uint8_t n);
// The move marker under a column, at the marker row y of a side, in a colour (0 erases it).
void drawMarker(int column, int y, int color);
