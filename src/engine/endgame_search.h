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

}  // namespace endgame
