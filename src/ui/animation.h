// The three stages of a move on screen: the computer's marker, the seed-by-seed sowing
// and the captures flashing. They draw what the rule reported (playMove's MoveEffect) and
// change no board. soundOn is the player's sound setting.
#pragma once

#include <cstdint>

#include "rules/board.h"

// A tone of the speaker, silent when sound is off (the delays around it run either way).
void playTone(uint16_t hertz, bool soundOn);

void flashMarker(uint8_t cell, bool soundOn);
// The seeds of pit leaving one by one for effect's cells, from the counts of before.
void animateSowing(const Board& before, uint8_t pit, const MoveEffect& effect, bool soundOn);
// The pits effect took, in the order taken, then the flash.
void showCaptures(const MoveEffect& effect);
