// A computer's turn on screen: the search message, the move choice, the marker flash and,
// when the scores are shown, the score line.
#pragma once

#include <cstdint>

#include "game/game_state.h"

// The depths of the searches made for a person: the advice, and the stop offer's look at
// the position.
constexpr uint8_t kAdviceDepth = 5;
constexpr uint8_t kStopOfferDepth = 12;

// Chooses a move for the side to move with a search to depth and game.noiseRange; returns
// it through move (kAbandon when the side has no seed) and sets game.bestScore.
void chooseComputerMove(MoveCode& move, uint8_t depth);
