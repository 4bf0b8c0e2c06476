// The three stages of a move on screen: the computer's marker, the seed-by-seed sowing
// and the real move with its captures flashing.
#pragma once

#include <cstdint>

#include "rules/board.h"

void flashMarker(uint8_t cell);
void animateSowing(Board board, uint8_t cell);
void playMoveAnimated(Board& board, uint8_t cell);
