/*
 * Declares the prompt at which a person picks a move.
 */
#pragma once

#include "game/game_state.h"

/* Gives 1..6 for North, 8..13 for South, or kAbandon. */
void enterHumanMove(MoveCode& move);
