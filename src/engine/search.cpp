// The search the game uses. It returns, for every call, exactly the value of the plain
// negamax: alpha-beta only skips subtrees that cannot change a value inside the window,
// and the root is always searched with a window wider than any score, so the value that
// comes back is exact. The table remembers positions by their full key (board, side, ply,
// depth and profile), since scores depend on the ply, and checks the whole key on a hit.
#include "engine/search.h"

#include <cstring>

#include "engine/evaluation.h"

namespace {

enum Bound : uint8_t { kNoBound, kExact, kLower, kUpper };

struct TableKey {
  uint64_t low;
  uint64_t high;
};

struct TableEntry {
  TableKey key;  // all zero when empty: no real board is all zero
  int16_t value;
  uint8_t bound;
  uint8_t bestPit;
  uint8_t remaining;  // depth - ply: the size of the subtree behind the value
};

// Two entries per bucket: the first keeps the deepest subtree seen, the second always
// takes the newest.
constexpr int kTableBits = 14;
constexpr uint64_t kTableSize = uint64_t{1} << kTableBits;
TableEntry table[kTableSize];

uint64_t nodes = 0;

// The key holds the depth in six bits; deeper searches (never asked for) go to the plain form.
constexpr uint8_t kMaxKeyDepth = 63;

constexpr int kWindowLimit = 32767;  // wider than any score (they stay within 10,400)

TableKey makeKey(const Board& board, Side side, uint8_t ply, uint8_t depth, bool north) {
  TableKey key{0, 0};
  std::memcpy(&key.low, board.data(), 8);
  std::memcpy(&key.high, board.data() + 8, 6);
  key.high |= uint64_t{ply} << 48;
  key.high |= uint64_t{depth} << 56;
  key.high |= uint64_t{side == South} << 62;
  key.high |= uint64_t{north} << 63;
  return key;
}

TableEntry* bucketOf(const TableKey& key) {
  uint64_t hash = key.low * 0x9E3779B97F4A7C15ull ^ key.high * 0xC2B2AE3D27D4EB4Full;
  hash ^= hash >> 31;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return &table[(hash >> (64 - kTableBits)) & ~uint64_t{1}];
}

bool sameKey(const TableKey& a, const TableKey& b) {
  return a.low == b.low && a.high == b.high;
}

void storeEntry(TableEntry* bucket, const TableKey& key, int value, uint8_t bound, uint8_t bestPit,
                uint8_t remaining) {
  TableEntry* slot = &bucket[1];
  if (sameKey(bucket[0].key, key) || remaining >= bucket[0].remaining) slot = &bucket[0];
  *slot = TableEntry{key, static_cast<int16_t>(value), bound, bestPit, remaining};
}

// A node at the last ply: every move is scored statically.
template <class Profile>
int lastPlyValue(const Board& board, Side side, int beta) {
  int best = kScoreFloor;
  bool anyMove = false;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    anyMove = true;
    Board child = board;
    playMove(child, pit);
    const int value = Profile::leafValue(board, child, side);
    if (value > best) {
      best = value;
      if (best >= beta) return best;
    }
  }
  return anyMove ? best : 1024;
}

// Fail-soft alpha-beta: a result at or below alpha is an upper bound of the true value, one
// at or above beta a lower bound, and one strictly between them is exact.
template <class Profile>
int searchNode(const Board& board, Side side, uint8_t ply, uint8_t depth, int alpha, int beta) {
  ++nodes;
  const Side opp = kNextCell[side];
  if (board[opp] > 24) return Profile::lostScore(board, side, ply);
  if (ply == depth) return lastPlyValue<Profile>(board, side, beta);

  const TableKey key = makeKey(board, side, ply, depth, Profile::kIsNorth);
  TableEntry* bucket = bucketOf(key);
  uint8_t tablePit = 0;
  for (int i = 0; i < 2; ++i) {
    const TableEntry& entry = bucket[i];
    if (!sameKey(entry.key, key)) continue;
    if (entry.bound == kExact) return entry.value;
    if (entry.bound == kLower && entry.value >= beta) return entry.value;
    if (entry.bound == kUpper && entry.value <= alpha) return entry.value;
    tablePit = entry.bestPit;
    break;
  }

  // Play every move once, then try the likeliest best first: the table's move, then the
  // moves that look best at a glance.
  Board children[6];
  uint8_t pits[6];
  int order[6];
  int count = 0;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    children[count] = board;
    playMove(children[count], pit);
    pits[count] = pit;
    order[count] =
        pit == tablePit ? kWindowLimit : Profile::leafValue(board, children[count], side);
    ++count;
  }
  if (count == 0) return 1024;
  int sequence[6];
  for (int i = 0; i < count; ++i) {
    int j = i;
    while (j > 0 && order[sequence[j - 1]] < order[i]) {
      sequence[j] = sequence[j - 1];
      --j;
    }
    sequence[j] = i;
  }

  int best = kScoreFloor;
  uint8_t bestPit = 0;
  int floor = alpha;
  for (int n = 0; n < count; ++n) {
    const int i = sequence[n];
    const auto childPly = static_cast<uint8_t>(ply + 1);
    int value;
    if (n == 0) {
      value = -searchNode<Profile>(children[i], opp, childPly, depth, -beta, -floor);
    } else {
      // The first move is usually the best: only prove that the others are not better, and
      // search again in full when one is.
      value = -searchNode<Profile>(children[i], opp, childPly, depth, -floor - 1, -floor);
      if (value > floor && value < beta)
        value = -searchNode<Profile>(children[i], opp, childPly, depth, -beta, -floor);
    }
    if (value > best) {
      best = value;
      bestPit = pits[i];
      if (best > floor) floor = best;
      if (floor >= beta) break;
    }
  }
  const uint8_t bound = best <= alpha ? kUpper : (best >= beta ? kLower : kExact);
  storeEntry(bucket, key, best, bound, bestPit, static_cast<uint8_t>(depth - ply));
  return best;
}

}  // namespace

int16_t searchSouth(const Board& board, Side side, uint8_t ply, uint8_t depth) {
  if (depth > kMaxKeyDepth) return searchSouthPlain(board, side, ply, depth);
  return static_cast<int16_t>(
      searchNode<evaluation::SouthProfile>(board, side, ply, depth, -kWindowLimit, kWindowLimit));
}

int16_t searchNorth(const Board& board, Side side, uint8_t ply, uint8_t depth) {
  if (depth > kMaxKeyDepth) return searchNorthPlain(board, side, ply, depth);
  return static_cast<int16_t>(
      searchNode<evaluation::NorthProfile>(board, side, ply, depth, -kWindowLimit, kWindowLimit));
}

int16_t candidateScore(const Board& board, uint8_t pit, uint8_t depth) {
  const Side mover = kCellOwner[pit];
  const Side opp = kNextCell[mover];
  Board child = board;
  playMove(child, pit);
  const int16_t result =
      mover == North ? searchNorth(child, opp, 0, depth) : searchSouth(child, opp, 0, depth);
  return static_cast<int16_t>(-result);
}

uint64_t searchNodeCount() {
  return nodes;
}
void resetSearchNodeCount() {
  nodes = 0;
}

void clearSearchTable() {
  std::memset(table, 0, sizeof table);
}
