#pragma once

#include "game/game_state.h"

// Scores every non-empty pit of the side to move, adds the noise, breaks ties at random
// and returns the best pit through move (kAbandon when none); sets game.bestScore.
void chooseComputerMove(MoveCode& move);
