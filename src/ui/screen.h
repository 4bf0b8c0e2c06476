// The game screen on page 0: the board art, the seed counts, the player names and the
// move marker.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "rules/board.h"
#include "ui/layout.h"

void startGraphics();  // and says where the screen takes taps (tapTargetAt)
void closeGraphics();
void drawBoard();
void drawCounts(const Board& board);
void drawPlayerNames(const Text& south, const Text& north);
Text countText(uint8_t n);        // empty for 0
uint8_t pitColumn(uint8_t cell);  // screen column 0..5 of a pit

int countTextY(uint8_t cell);  // kNorthCountY or kSouthCountY
// Renew one pit's count: clear its box, write countText(n) in the current colour and style.
void renewPitCount(uint8_t cell, uint8_t n);
// What a tap at (x, y) of the game screen is on: a pit by its letter ('a'..'f' on North's
// row, 'A'..'F' on South's), the message line (kTapMessageLine), or nothing (kTapNone).
uint8_t tapTargetAt(int x, int y);
// The move marker under a column, at the marker row y of a side, in a colour (0 erases it).
void drawMarker(int column, int y, int color);
