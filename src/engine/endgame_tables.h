// Endgame tables: the value of perfect play for every board of up to a number of seeds.
//
// A board is the 12 pit counts and the side to move; the stores do not matter. Its value is
// the most the side to move can be sure to gain over its opponent from the seeds now in the
// pits (its captures minus the opponent's, the ruin's transfer included) under perfect play
// from both sides. A side to move whose pits are all empty receives every seed: +n for n
// seeds. Play that goes round for ever is worth 0 from then on. The end at 25 is left out.
//
// Each seed count is solved from the smaller ones (a capture always leaves fewer seeds). The
// builder is pure: the caller gives it the work's ranges to run (on threads if it likes), and
// reads and writes the files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "rules/board.h"

namespace endgame {

constexpr int kMaxSeeds = 48;

// The 12 pits from the side to move's first pit, in sowing order: its own six, then the
// opponent's.
using Pits = std::array<uint8_t, 12>;

// C(seeds + 11, 11): the boards with that many seeds in the pits, one side to move.
uint64_t boardCount(int seeds);
Pits pitsFor(const Board& board, Side side);
// The board with South to move whose pits are pits, the rest of the 48 seeds in North's
// store (South's holds none, so that it counts South's captures).
Board boardFromPits(const Pits& pits);
// The board's place among those of its seed count: combinatorial, in lexicographic order.
uint64_t rankPits(const Pits& pits, int seeds);
Pits unrankPits(uint64_t rank, int seeds);
int seedsInPits(const Board& board);

// One byte a board: the value plus 48 in the low seven bits, and kEndlessBit when the
// value is 0 because the seeds may go round for ever from here: neither an end worth more to
// either side, nor one the side to move can force.
constexpr uint8_t kEndlessBit = 0x80;
constexpr uint8_t kUnsettled = 0xFF;  // only while building
inline int entryValue(uint8_t entry) {
  return (entry & 0x7F) - 48;
}
inline bool entryEndless(uint8_t entry) {
  return (entry & kEndlessBit) != 0;
}

// The solved seed counts, 0 up to reach(), held in memory.
class Tables {
 public:
  // -1 when none is held.
  int reach() const { return static_cast<int>(counts_.size()) - 1; }
  // The next count: seeds must be reach() + 1 and entries of boardCount(seeds) bytes.
  void add(int seeds, std::vector<uint8_t> entries);
  const std::vector<uint8_t>& count(int seeds) const { return counts_[seeds]; }
  // The entry of the board with side to move; its pits must hold at most reach() seeds.
  uint8_t entry(const Board& board, Side side) const;
  int value(const Board& board, Side side) const { return entryValue(entry(board, side)); }
  // What playing pit is worth to its owner: the seeds it captures minus the value of the
  // board it leaves for the opponent. The pit must hold seeds; the board at most reach().
  int pitValue(const Board& board, uint8_t pit) const;

 private:
  std::vector<std::vector<uint8_t>> counts_;
};

// Runs work over [0, items) in ranges, each given the worker (below the workers the solver
// was told of) that runs it; returns once all are done. Two ranges that run at once must
// have different workers. The simplest runner calls work(0, items, 0).
using RangeWork = std::function<void(uint64_t begin, uint64_t end, unsigned worker)>;
using RangeRunner = std::function<void(uint64_t items, const RangeWork& work)>;
// Steps done out of the steps of the count, after each.
using SolveProgress = std::function<void(int done, int total)>;

// Solves the boards of seeds seeds; tables must hold every smaller count. Every board is
// settled once: a forward pass gives each its best exit (a capture into a smaller count, or
// the opponent's ruin) and its count of successors in the same count; then, threshold by
// threshold from seeds down to 0, the boards settled are taken back move by move (un-moves)
// to their predecessors, whose counters fall. What no threshold settles is endless play.
// The result does not depend on the runner or the number of workers.
std::vector<uint8_t> solveCount(const Tables& tables, int seeds, unsigned workers,
                                const RangeRunner& run, const SolveProgress& progress = {});

// The table file: a header of kHeaderSize bytes, then the entries.
//   0  "DOVIVTBL"   8  format version (u32 LE)   12 seed count (u32)   16 board count (u64)
//   24 checksum of the entries (u64)
constexpr size_t kHeaderSize = 32;
constexpr uint32_t kFormatVersion = 1;
std::array<uint8_t, kHeaderSize> tableHeader(int seeds, const uint8_t* entries, uint64_t size);
uint64_t entriesChecksum(const uint8_t* entries, uint64_t size);

enum class FileCheck {
  kOk,
  kNotATable,     // no magic: some other file
  kOtherVersion,  // a table of another format version
  kOtherSeeds,    // a table of another seed count than its name says
  kCut,           // shorter (or longer) than its header says
  kDamaged,       // the checksum or an entry is wrong
};
// Checks a whole file's bytes as the table of seeds.
FileCheck checkTableFile(const uint8_t* bytes, size_t size, int seeds);
// A few words for the message: "not a table file", "cut short or too long", ...
const char* describe(FileCheck check);

}  // namespace endgame
