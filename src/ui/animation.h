// The three stages of a move on screen: the computer's marker, the seed-by-seed sowing
// and the real move with its captures flashing. soundOn is the player's sound setting.
#pragma once

#include <cstdint>

#include "rules/board.h"

// A tone of the speaker, silent when sound is off (the delays around it run either way).
void playTone(uint16_t hertz, bool soundOn);

void flashMarker(uint8_t cell, bool soundOn);
void animateSowing(Board board, uint8_t cell, bool soundOn);
void playMoveAnimated(Board& board, uint8_t cell);
