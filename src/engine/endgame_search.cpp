#include "engine/endgame_search.h"

namespace endgame {

namespace {

enum class Horizon { kZero, kLow, kHigh };

bool sideEmpty(const Board& board, Side side) {
  for (int pit = side + 1; pit <= side + 6; ++pit)
    if (board[pit] != 0) return false;
  return true;
}

// Fail-soft alpha-beta; captures are the only gain, so each move adds its captures.
int searchNode(const Tables& tables, const Board& board, Side side, int depth, int alpha, int beta,
               Horizon horizon) {
  const int seeds = seedsInPits(board);
  if (sideEmpty(board, side)) return seeds;
  if (seeds <= tables.reach()) return tables.value(board, side);
  if (depth == 0)
    return horizon == Horizon::kZero ? 0 : (horizon == Horizon::kLow ? -seeds : seeds);
  int best = -kMaxSeeds - 1;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    Board child = board;
    playMove(child, pit);
    const int captured = child[side] - board[side];
    const int value = captured - searchNode(tables, child, kNextCell[side], depth - 1,
                                            captured - beta, captured - alpha, horizon);
    if (value > best) {
      best = value;
      if (best > alpha) alpha = best;
      if (alpha >= beta) break;
    }
  }
  return best;
}

constexpr int kWide = 1000;

}  // namespace

SeedValue searchSeeds(const Tables& tables, const Board& board, Side side, int depth) {
  const int low = searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kLow);
  const int high = searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kHigh);
  if (low == high) return {low, true};
  return {searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kZero), false};
}

SeedValue pitSeedValue(const Tables& tables, const Board& board, uint8_t pit, int depth) {
  const Side mover = kCellOwner[pit];
  Board child = board;
  playMove(child, pit);
  const int captured = child[mover] - board[mover];
  const SeedValue after = searchSeeds(tables, child, kNextCell[mover], depth);
  return {captured - after.value, after.exact};
}

}  // namespace endgame
