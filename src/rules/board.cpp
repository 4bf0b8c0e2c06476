#include "rules/board.h"

#include <cstdio>
#include <cstdlib>

uint8_t sowSeeds(Board& board, uint8_t pit) {
  uint8_t current = pit;
  // One seed per pit; the origin is passed over on every lap.
  while (board[pit] > 0) {
    current = kNextCell[current];
    if (current == pit) current = kNextCell[current];
    ++board[current];
    --board[pit];
  }
  return current;
}

bool unsowSeeds(Board& board, uint8_t pit, uint8_t count) {
  Board before = board;
  uint8_t current = pit;
  for (int seed = 0; seed < count; ++seed) {
    current = kNextCell[current];
    if (current == pit) current = kNextCell[current];
    if (board[current] == 0) {
      board = before;
      return false;
    }
    --board[current];
  }
  board[pit] = static_cast<uint8_t>(board[pit] + count);
  return true;
}

void playMove(Board& board, uint8_t pit) {
  const Side mover = kCellOwner[pit];
  uint8_t current = sowSeeds(board, pit);
  // Take every 2 or 3 walking back from the last seed, as long as we stay on the
  // opponent's row.
  while (kCellOwner[current] != mover && (board[current] == 2 || board[current] == 3)) {
    board[mover] += board[current];
    board[current] = 0;
    current = kPrevCell[current];
  }
#ifdef DOVIV_CHECK_INVARIANTS
  // Checked whatever NDEBUG says: the sanitizer builds may be optimised ones.
  if (!boardIsSound(board)) {
    std::fprintf(stderr, "playMove: board unsound after pit %d\n", pit);
    std::abort();
  }
#endif
}

uint8_t countEmptyPits(const Board& board, Side side) {
  uint8_t empty = 0;
  for (int pit = side + 1; pit <= side + 6; ++pit)
    if (board[pit] == 0) ++empty;
  return empty;
}

bool applyRuin(Board& board, Side side) {
  if (countEmptyPits(board, side) != 6) return false;
  const Side other = kNextCell[side];
  for (int pit = other + 1; pit <= other + 6; ++pit) board[pit] = 0;
  board[side] = 48 - board[other];
  return true;
}

bool boardIsSound(const Board& board) {
  int total = 0;
  for (uint8_t count : board) {
    if (count > 48) return false;
    total += count;
  }
  return total == 48;
}
