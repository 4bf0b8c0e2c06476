#include "engine/endgame_tables.h"

#include <cstring>

namespace endgame {

namespace {

// binomials[a][b] = C(a, b) for the ranks: a up to 48 seeds plus 12 parts.
struct Binomials {
  uint64_t at[61][13] = {};
  constexpr Binomials() {
    for (int a = 0; a < 61; ++a) {
      at[a][0] = 1;
      for (int b = 1; b < 13 && b <= a; ++b)
        at[a][b] = at[a - 1][b - 1] + (b < a ? at[a - 1][b] : 0);
    }
  }
};
constexpr Binomials kBinomials;

uint64_t choose(int a, int b) {
  return a < 0 || b < 0 || b > a ? 0 : kBinomials.at[a][b];
}

bool southEmpty(const Board& board) {
  for (int pit = South + 1; pit <= South + 6; ++pit)
    if (board[pit] != 0) return false;
  return true;
}

bool northEmpty(const Board& board) {
  for (int pit = North + 1; pit <= North + 6; ++pit)
    if (board[pit] != 0) return false;
  return true;
}

// The next board in rank order.
void nextPits(Pits& pits) {
  int i = 10;
  int tail = pits[11];
  while (tail == 0) {
    tail = pits[i];
    --i;
  }
  ++pits[i];
  for (int j = i + 1; j < 11; ++j) pits[j] = 0;
  pits[11] = static_cast<uint8_t>(tail - 1);
}

constexpr int8_t kNoExit = -128;
constexpr uint32_t kLossMark = 0x80000000u;

uint8_t encode(int value) {
  return static_cast<uint8_t>(value + 48);
}

// Settles an entry still unsettled; false when another worker got there first. (The
// compilers' atomic built-ins: the browser build's library has no std::atomic_ref.)
bool settle(uint8_t& entry, uint8_t value) {
  uint8_t expected = kUnsettled;
  return __atomic_compare_exchange_n(&entry, &expected, value, false, __ATOMIC_RELAXED,
                                     __ATOMIC_RELAXED);
}

// The state of one count while it is solved.
struct Solver {
  const Tables& tables;
  int seeds;
  uint64_t size;
  std::vector<uint8_t> entries;  // kUnsettled until settled
  std::vector<int8_t> bestExit;
  std::vector<uint8_t> counters;             // successors in this count not yet known to be won
  std::vector<std::vector<uint32_t>> found;  // settled in this wave, by worker

  void forward(uint64_t begin, uint64_t end) {
    Pits pits = unrankPits(begin, seeds);
    for (uint64_t index = begin; index < end; ++index) {
      if (index != begin) nextPits(pits);
      const Board board = boardFromPits(pits);
      if (southEmpty(board)) {
        entries[index] = encode(seeds);  // ruined: it receives every seed
        continue;
      }
      int best = kNoExit;
      uint8_t inside = 0;
      for (uint8_t pit = South + 1; pit <= South + 6; ++pit) {
        if (board[pit] == 0) continue;
        Board child = board;
        playMove(child, pit);
        const int captured = child[South];
        int value;
        if (captured > 0) {
          const int left = seeds - captured;
          value = captured - entryValue(tables.count(left)[rankPits(pitsFor(child, North), left)]);
        } else if (northEmpty(child)) {
          value = -seeds;  // the opponent is ruined and receives them all
        } else {
          ++inside;
          continue;
        }
        if (value > best) best = value;
      }
      bestExit[index] = static_cast<int8_t>(best);
      counters[index] = inside;
    }
  }

  // Threshold t's first boards: an exit worth t, or nothing left but losing by t.
  void seed(uint64_t begin, uint64_t end, unsigned worker, int t) {
    std::vector<uint32_t>& out = found[worker];
    for (uint64_t index = begin; index < end; ++index) {
      if (entries[index] != kUnsettled) continue;
      if (bestExit[index] >= t) {
        entries[index] = encode(t);
        out.push_back(static_cast<uint32_t>(index));
      } else if (counters[index] == 0 && bestExit[index] <= -t) {
        entries[index] = encode(-t);
        out.push_back(static_cast<uint32_t>(index) | kLossMark);
      }
    }
  }

  // Takes each settled board back to its predecessors in this count: the boards from which
  // North's move, capturing nothing, gives it (with South to move, as every board is seen).
  void propagate(const std::vector<uint32_t>& wave, uint64_t begin, uint64_t end, unsigned worker,
                 int t) {
    std::vector<uint32_t>& out = found[worker];
    for (uint64_t item = begin; item < end; ++item) {
      const uint32_t mark = wave[item];
      const bool lost = (mark & kLossMark) != 0;
      const Board board = boardFromPits(unrankPits(mark & ~kLossMark, seeds));
      for (uint8_t pit = North + 1; pit <= North + 6; ++pit) {
        if (board[pit] != 0) continue;
        for (int count = 1; count <= seeds; ++count) {
          Board before = board;
          if (!unsowSeeds(before, pit, static_cast<uint8_t>(count))) break;
          Board after = before;
          playMove(after, pit);
          if (after != board) continue;  // that sowing would have captured
          const uint64_t index = rankPits(pitsFor(before, North), seeds);
          uint8_t& entry = entries[index];
          if (__atomic_load_n(&entry, __ATOMIC_RELAXED) != kUnsettled) continue;
          if (lost) {
            // A move to a board lost by t wins t.
            if (settle(entry, encode(t))) out.push_back(static_cast<uint32_t>(index));
          } else {
            // Every move into this count now loses t or more: lost by t if no exit does better.
            if (__atomic_fetch_sub(&counters[index], 1, __ATOMIC_RELAXED) == 1 &&
                bestExit[index] <= -t && settle(entry, encode(-t)))
              out.push_back(static_cast<uint32_t>(index) | kLossMark);
          }
        }
      }
    }
  }
};

}  // namespace

uint64_t boardCount(int seeds) {
  return choose(seeds + 11, 11);
}

Pits pitsFor(const Board& board, Side side) {
  const Side other = kNextCell[side];
  Pits pits;
  for (int i = 0; i < 6; ++i) {
    pits[i] = board[side + 1 + i];
    pits[6 + i] = board[other + 1 + i];
  }
  return pits;
}

Board boardFromPits(const Pits& pits) {
  Board board{};
  int seeds = 0;
  for (int i = 0; i < 6; ++i) {
    board[South + 1 + i] = pits[i];
    board[North + 1 + i] = pits[6 + i];
    seeds += pits[i] + pits[6 + i];
  }
  board[North] = static_cast<uint8_t>(48 - seeds);  // a whole board, as playMove checks
  return board;
}

uint64_t rankPits(const Pits& pits, int seeds) {
  // Before the boards whose pit i holds pits[i], those of the same first pits holding fewer
  // there: C(r + p, p) - C(r - pits[i] + p, p) with p pits after it and r seeds from it on.
  uint64_t rank = 0;
  int rest = seeds;
  for (int i = 0; i < 11; ++i) {
    const int after = 11 - i;
    rank += choose(rest + after, after) - choose(rest - pits[i] + after, after);
    rest -= pits[i];
  }
  return rank;
}

Pits unrankPits(uint64_t rank, int seeds) {
  Pits pits{};
  int rest = seeds;
  for (int i = 0; i < 11; ++i) {
    const int after = 11 - i;
    uint8_t count = 0;
    for (;;) {
      const uint64_t boards = choose(rest - count + after - 1, after - 1);
      if (rank < boards) break;
      rank -= boards;
      ++count;
    }
    pits[i] = count;
    rest -= count;
  }
  pits[11] = static_cast<uint8_t>(rest);
  return pits;
}

int seedsInPits(const Board& board) {
  int seeds = 0;
  for (int cell = 1; cell < 14; ++cell)
    if (cell != South) seeds += board[cell];
  return seeds;
}

void Tables::add(int seeds, std::vector<uint8_t> entries) {
  if (seeds != reach() + 1 || entries.size() != boardCount(seeds)) return;
  counts_.push_back(std::move(entries));
}

uint8_t Tables::entry(const Board& board, Side side) const {
  const int seeds = seedsInPits(board);
  return counts_[seeds][rankPits(pitsFor(board, side), seeds)];
}

int Tables::pitValue(const Board& board, uint8_t pit) const {
  const Side mover = kCellOwner[pit];
  Board child = board;
  playMove(child, pit);
  return child[mover] - board[mover] - value(child, kNextCell[mover]);
}

std::vector<uint8_t> solveCount(const Tables& tables, int seeds, unsigned workers,
                                const RangeRunner& run, const SolveProgress& progress) {
  const uint64_t size = boardCount(seeds);
  Solver solver{tables,
                seeds,
                size,
                std::vector<uint8_t>(size, kUnsettled),
                std::vector<int8_t>(size, kNoExit),
                std::vector<uint8_t>(size, 0),
                std::vector<std::vector<uint32_t>>(workers == 0 ? 1 : workers)};
  const int steps = seeds + 2;
  run(size, [&](uint64_t begin, uint64_t end, unsigned) { solver.forward(begin, end); });
  if (progress) progress(1, steps);
  std::vector<uint32_t> wave;
  for (int t = seeds; t >= 0; --t) {
    run(size,
        [&](uint64_t begin, uint64_t end, unsigned worker) { solver.seed(begin, end, worker, t); });
    for (;;) {
      wave.clear();
      for (std::vector<uint32_t>& list : solver.found) {
        wave.insert(wave.end(), list.begin(), list.end());
        list.clear();
      }
      if (wave.empty()) break;
      run(wave.size(), [&](uint64_t begin, uint64_t end, unsigned worker) {
        solver.propagate(wave, begin, end, worker, t);
      });
    }
    if (progress) progress(steps - t, steps);
  }
  // Neither side could force an end: the seeds go round for ever.
  for (uint8_t& entry : solver.entries)
    if (entry == kUnsettled) entry = encode(0) | kEndlessBit;
  return std::move(solver.entries);
}

namespace {

constexpr char kMagic[8] = {'D', 'O', 'V', 'I', 'V', 'T', 'B', 'L'};

void putLittle(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLittle(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
  return value;
}

}  // namespace

uint64_t entriesChecksum(const uint8_t* entries, uint64_t size) {
  // FNV-1a over 8-byte words, then the length: one flipped byte always changes it.
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, entries + i, 8);
    hash = (hash ^ word) * 0x100000001b3ull;
    hash ^= hash >> 29;
  }
  for (; i < size; ++i) hash = (hash ^ entries[i]) * 0x100000001b3ull;
  return (hash ^ size) * 0x100000001b3ull;
}

std::array<uint8_t, kHeaderSize> tableHeader(int seeds, const uint8_t* entries, uint64_t size) {
  std::array<uint8_t, kHeaderSize> header{};
  std::memcpy(header.data(), kMagic, 8);
  putLittle(header.data() + 8, kFormatVersion, 4);
  putLittle(header.data() + 12, static_cast<uint64_t>(seeds), 4);
  putLittle(header.data() + 16, size, 8);
  putLittle(header.data() + 24, entriesChecksum(entries, size), 8);
  return header;
}

FileCheck checkTableFile(const uint8_t* bytes, size_t size, int seeds) {
  if (size < 8 || std::memcmp(bytes, kMagic, 8) != 0) return FileCheck::kNotATable;
  if (size < kHeaderSize) return FileCheck::kCut;
  if (getLittle(bytes + 8, 4) != kFormatVersion) return FileCheck::kOtherVersion;
  if (getLittle(bytes + 12, 4) != static_cast<uint64_t>(seeds)) return FileCheck::kOtherSeeds;
  const uint64_t count = boardCount(seeds);
  if (getLittle(bytes + 16, 8) != count) return FileCheck::kDamaged;
  if (size - kHeaderSize != count) return FileCheck::kCut;
  const uint8_t* entries = bytes + kHeaderSize;
  if (getLittle(bytes + 24, 8) != entriesChecksum(entries, count)) return FileCheck::kDamaged;
  for (uint64_t i = 0; i < count; ++i) {
    const int value = entryValue(entries[i]);
    if (value < -seeds || value > seeds || (entryEndless(entries[i]) && value != 0))
      return FileCheck::kDamaged;
  }
  return FileCheck::kOk;
}

const char* describe(FileCheck check) {
  switch (check) {
    case FileCheck::kOk:
      return "a sound table";
    case FileCheck::kNotATable:
      return "not a table file";
    case FileCheck::kOtherVersion:
      return "a table of another format version";
    case FileCheck::kOtherSeeds:
      return "the table of another seed count";
    case FileCheck::kCut:
      return "cut short or too long";
    case FileCheck::kDamaged:
      return "damaged (its checksum does not match)";
  }
  return "unknown";
}

}  // namespace endgame
