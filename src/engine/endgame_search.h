// A search in seeds for the boards above the tables' reach, and the analysis of a move.
#pragma once

#include <cstdint>

#include "engine/endgame_tables.h"
#include "rules/board.h"

namespace endgame {

struct SeedValue {
  int value = 0;
  bool exact = false;  // the perfect-play value: every line ends in a ruin or the tables
};

// The seeds the side to move gains over its opponent in depth plies (captures minus the
// opponent's): a ruin gives its seeds, a board within the tables' reach its value, a board
// still above it at the depth counts 0. Exact when the bounds agree: the same search with
// those boards counted as lost by all their seeds and as won by all of them.
SeedValue searchSeeds(const Tables& tables, const Board& board, Side side, int depth);

// What playing pit is worth to its owner, exactly from the tables where its board is within
// reach, else by the search to depth.
SeedValue pitSeedValue(const Tables& tables, const Board& board, uint8_t pit, int depth);

// A move of a game against the other pits its side could have played: each playable pit's
// value, the best of them and which pits reach it, and the seeds the move lost.
struct MoveRating {
  SeedValue values[14];  // by cell, for the side's pits that hold seeds
  int best = 0;
  bool isBest[14] = {};
  bool exact = true;  // every pit's value is perfect play's
  int lost = 0;
};
// The pit must be a pit of its side that holds seeds.
MoveRating rateMove(const Tables& tables, const Board& board, uint8_t pit, int depth);

// Where perfect play from a board within the tables' reach ends, the stores included: a line
// of moves each worth what the board is worth to its mover, up to a ruin, its transfer made,
// or to a board whose seeds go round for ever (the stores then: the seeds left are nobody's).
// The value alone cannot say which: a capture may lead into endless play. The line takes a
// move that takes seeds off the board first, then one to a board not yet seen; should it come
// round again, the side that gains steers to a way out along the fewest moves.
struct PerfectEnd {
  Board board{};
  bool endless = false;
  // False when no such line was found (the tables' solution says there always is one; none
  // was missing on any board up to 11 seeds).
  bool reached = false;
};
PerfectEnd perfectEnd(const Tables& tables, const Board& board, Side side);
// The side whose store is past 24 (a store never shrinks), or -1: no winner.
int winnerOf(const Board& board);

}  // namespace endgame
