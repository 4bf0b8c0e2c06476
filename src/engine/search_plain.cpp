// The reference search: a plain full-width negamax, kept exactly as the game first
// defined it. The fast search is checked against it.
#include "engine/evaluation.h"
#include "engine/search.h"

namespace {

uint64_t plainNodes = 0;

template <class Profile>
int16_t searchPlain(Board board, Side side, uint8_t ply, uint8_t depth) {
  ++plainNodes;
  const Side opp = kNextCell[side];
  // Only the side that has just moved can have reached 25.
  if (board[opp] > 24) return Profile::lostScore(board, side, ply);
  int16_t best = kScoreFloor;
  int moves = 0;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    ++moves;
    Board child = board;
    playMove(child, pit);
    int16_t value;
    if (ply == depth) {
      value = Profile::leafValue(board, child, side);
    } else {
      value = static_cast<int16_t>(-searchPlain<Profile>(child, opp, ply + 1, depth));
    }
    if (value > best) best = value;
  }
  // A side without a move gets the opponent's seeds under the ruin rule.
  if (moves == 0) best = 1024;
  return best;
}

}  // namespace

int16_t searchSouthPlain(Board board, Side side, uint8_t ply, uint8_t depth) {
  return searchPlain<evaluation::SouthProfile>(board, side, ply, depth);
}

int16_t searchNorthPlain(Board board, Side side, uint8_t ply, uint8_t depth) {
  return searchPlain<evaluation::NorthProfile>(board, side, ply, depth);
}

uint64_t plainSearchNodeCount() {
  return plainNodes;
}
void resetPlainSearchNodeCount() {
  plainNodes = 0;
}
