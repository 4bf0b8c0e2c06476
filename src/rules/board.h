// The position of a game: 14 cells, the stores at 0 (North) and 7 (South).
#pragma once

#include <array>
#include <cstdint>

using Board = std::array<uint8_t, 14>;
using Side = uint8_t;  // the index of the side's store
constexpr Side North = 0;
constexpr Side South = 7;

// Sowing order over the pits; the store entries give the other side.
constexpr uint8_t kNextCell[14] = {7, 2, 3, 4, 5, 6, 8, 0, 9, 10, 11, 12, 13, 1};
// Inverse of kNextCell over the pits, for walking back during a capture.
constexpr uint8_t kPrevCell[14] = {7, 13, 1, 2, 3, 4, 5, 0, 6, 8, 9, 10, 11, 12};
constexpr uint8_t kCellOwner[14] = {0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7};
constexpr Board kStartBoard = {0, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4};
// Character i (from 1) is the letter of cell i; cell 7 is a store and shows a blank.
constexpr char kHistoryLetters[] = "abcdef ABCDEF";

// What a move did, in the order it happened, for the game to show it: the cell that received
// each seed (the origin passed over on every lap), then the pits taken, from the last sown
// backwards, with the seeds each held when taken.
struct MoveEffect {
  uint8_t sown[48];
  uint8_t sownCount = 0;
  uint8_t captured[6];
  uint8_t capturedSeeds[6];
  uint8_t capturedCount = 0;
};

// Sow the seeds of the pit; returns the cell that received the last seed.
uint8_t sowSeeds(Board& board, uint8_t pit);
// Takes back a sowing of count seeds from pit, which must be empty: one seed from each cell
// that sowing would reach, all put back into the pit. False, with the board unchanged, when
// a cell lacks its seed. A capture is not undone: the caller checks the move with playMove.
bool unsowSeeds(Board& board, uint8_t pit, uint8_t count);
// Sow the pit and capture, silently. The pit must be a non-empty pit of its owner.
void playMove(Board& board, uint8_t pit);
// The same move, noting what it did in effect.
void playMove(Board& board, uint8_t pit, MoveEffect& effect);

// The pits of the side that hold no seed.
uint8_t countEmptyPits(const Board& board, Side side);
// The ruin transfer: when the side has no seed left in its pits, it receives every seed
// still on the opponent's row. Returns true when it did; the game then ends.
bool applyRuin(Board& board, Side side);

// True when the cells sum to 48 and none exceeds 48; checked after every move in
// debug and sanitizer builds.
bool boardIsSound(const Board& board);
