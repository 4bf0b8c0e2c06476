// The two scoring profiles of the search: the score of a lost node and the value of a
// move made at the last ply. Shared by the plain and the fast search so that both score
// alike by construction.
#pragma once

#include <cstdint>

#include "rules/board.h"

namespace evaluation {

inline int occupiedPits(const Board& board, Side side) {
  int count = 0;
  for (int pit = side + 1; pit <= side + 6; ++pit) count += board[pit] != 0;
  return count;
}

// The South profile: careful about its own mobility, fond of emptying the opponent's row.
struct SouthProfile {
  static constexpr bool kIsNorth = false;

  static int16_t lostScore(const Board& /*board*/, Side /*side*/, uint8_t ply) {
    return static_cast<int16_t>(32 * ply - 8000);
  }

  static int16_t leafValue(const Board& before, const Board& after, Side side) {
    const Side opp = kNextCell[side];
    if (after[side] > 24) return 512;
    const int k = occupiedPits(after, opp);
    const int kTerm = k == 0 ? 20 : (k == 1 ? 0 : k);
    return static_cast<int16_t>(18 * after[side] - 24 * after[opp] - 2 * kTerm +
                                occupiedPits(after, side) + 6 * before[side]);
  }
};

// The North profile: larger weights, the win measured by the seeds won, and a bonus for
// where the seeds lie.
struct NorthProfile {
  static constexpr bool kIsNorth = true;

  static int16_t lostScore(const Board& board, Side side, uint8_t ply) {
    const Side opp = kNextCell[side];
    return static_cast<int16_t>(50 * (ply + board[side] - board[opp]) - 8000);
  }

  static int16_t leafValue(const Board& before, const Board& after, Side side) {
    const Side opp = kNextCell[side];
    if (after[side] > 24) return static_cast<int16_t>(50 * after[side]);
    int k = 0;
    int bonus = 0;
    for (int i = 1; i <= 6; ++i) {
      if (after[opp + i] != 0) {
        ++k;
        bonus += i / 2;  // an opponent seed far along its row is about to come our way
      }
      if (after[side + i] != 0) bonus += after[side + i] / 3 + 3;
    }
    if (after[side + 6] == 1) ++bonus;
    const int kTerm = k == 0 ? 40 : (k == 1 ? 0 : k);
    return static_cast<int16_t>(80 * after[side] - 120 * after[opp] - 5 * kTerm + bonus +
                                40 * before[side]);
  }
};

}  // namespace evaluation
