// The record of the game and the rewind that replays it.
#pragma once

#include "platform/text.h"

// South's store in 2, " - ", North's store in 2: the 7 characters of a score snapshot.
void writeScoreText(char out[7]);
// Replays the recorded moves up to game.rewindTarget from the start position and flips
// game.gameFinished.
void rewindToMove();
