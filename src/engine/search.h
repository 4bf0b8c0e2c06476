// Position search: a negamax to the ply searchDepth with two scoring profiles.
// Scores are from the point of view of the side to move at the node.
#pragma once

#include <cstdint>

#include "rules/board.h"

// Below every score a search returns: the best score before any candidate is scored.
constexpr int16_t kScoreFloor = -32000;

// The reference form: plain full-width negamax, exactly as the game first defined it.
int16_t searchSouthPlain(Board board, Side side, uint8_t ply, uint8_t depth);
int16_t searchNorthPlain(Board board, Side side, uint8_t ply, uint8_t depth);

// The form the game uses: returns exactly what the plain form returns for the same
// arguments, only faster (alpha-beta, move ordering, transposition table).
int16_t searchSouth(const Board& board, Side side, uint8_t ply, uint8_t depth);
int16_t searchNorth(const Board& board, Side side, uint8_t ply, uint8_t depth);

// Score of a root candidate before noise, as the move choice computes it: the negated
// search of the position after the move, under the profile of the mover.
int16_t candidateScore(const Board& board, uint8_t pit, uint8_t depth);

// Nodes visited by the searches since the last reset (for the benchmark's signature).
uint64_t searchNodeCount();
void resetSearchNodeCount();

// The same count for the plain form, kept apart so that the two can be compared.
uint64_t plainSearchNodeCount();
void resetPlainSearchNodeCount();

// Empties the fast search's transposition table. Never needed for the results, which do
// not depend on what the table holds; only for node counts that start from cold.
void clearSearchTable();
