#include "rules/board.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The search's moves note nothing; the game's note what the screen shows.
struct NoNotes {
  void sown(uint8_t) {}
  void captured(uint8_t, uint8_t) {}
};

struct EffectNotes {
  MoveEffect& effect;
  void sown(uint8_t cell) { effect.sown[effect.sownCount++] = cell; }
  void captured(uint8_t cell, uint8_t seeds) {
    effect.captured[effect.capturedCount] = cell;
    effect.capturedSeeds[effect.capturedCount++] = seeds;
  }
};

// One seed per pit; the origin is passed over on every lap. Returns the cell that received the
// last seed.
template <typename Notes>
uint8_t sowInto(Board& board, uint8_t pit, Notes notes) {
  uint8_t current = pit;
  while (board[pit] > 0) {
    current = kNextCell[current];
    if (current == pit) current = kNextCell[current];
    ++board[current];
    --board[pit];
    notes.sown(current);
  }
  return current;
}

template <typename Notes>
void sowAndCapture(Board& board, uint8_t pit, Notes notes) {
  const Side mover = kCellOwner[pit];
  uint8_t current = sowInto(board, pit, notes);
  // Take every 2 or 3 walking back from the last seed, as long as we stay on the
  // opponent's row.
  while (kCellOwner[current] != mover && (board[current] == 2 || board[current] == 3)) {
    notes.captured(current, board[current]);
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

}  // namespace

uint8_t sowSeeds(Board& board, uint8_t pit) {
  return sowInto(board, pit, NoNotes{});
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
  sowAndCapture(board, pit, NoNotes{});
}

void playMove(Board& board, uint8_t pit, MoveEffect& effect) {
  effect.sownCount = 0;
  effect.capturedCount = 0;
  sowAndCapture(board, pit, EffectNotes{effect});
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
