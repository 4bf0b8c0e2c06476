// The game screen on page 0: the board art, the seed counts and the player names.
#pragma once

#include <cstdint>

#include "platform/text.h"

void startGraphics();
void drawBoard();
void drawCounts();
void drawPlayerNames();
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
