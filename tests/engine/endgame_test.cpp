#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "engine/endgame_search.h"
#include "engine/endgame_tables.h"

namespace {

using endgame::Pits;
using endgame::Tables;

const endgame::RangeRunner kSerial = [](uint64_t items, const endgame::RangeWork& work) {
  work(0, items, 0);
};

// Ranges of 997 boards on four threads, taken in turn: a different order every run.
const endgame::RangeRunner kThreaded = [](uint64_t items, const endgame::RangeWork& work) {
  std::atomic<uint64_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < 4; ++worker)
    threads.emplace_back([&, worker] {
      for (;;) {
        const uint64_t begin = next.fetch_add(997);
        if (begin >= items) return;
        work(begin, std::min(items, begin + 997), worker);
      }
    });
  for (std::thread& thread : threads) thread.join();
};

Tables build(int maxSeeds, unsigned workers, const endgame::RangeRunner& run) {
  Tables tables;
  for (int seeds = 0; seeds <= maxSeeds; ++seeds)
    tables.add(seeds, endgame::solveCount(tables, seeds, workers, run));
  return tables;
}

// Built once a process for the tests that read them (each test runs in a process of its own
// under ctest, so each asks only for what it needs): every board up to maxSeeds seeds.
const Tables& tablesTo(int maxSeeds) {
  static std::map<int, Tables> built;
  auto found = built.find(maxSeeds);
  if (found == built.end()) found = built.emplace(maxSeeds, build(maxSeeds, 4, kThreaded)).first;
  return found->second;
}

TEST(EndgameRanks, EveryBoardOfACountInOrder) {
  for (int seeds : {0, 1, 2, 5, 9}) {
    const uint64_t count = endgame::boardCount(seeds);
    Pits previous{};
    for (uint64_t rank = 0; rank < count; ++rank) {
      const Pits pits = endgame::unrankPits(rank, seeds);
      int total = 0;
      for (uint8_t pit : pits) total += pit;
      ASSERT_EQ(total, seeds);
      ASSERT_EQ(endgame::rankPits(pits, seeds), rank);
      if (rank > 0) {
        ASSERT_LT(previous, pits);  // lexicographic, so each board once
      }
      previous = pits;
    }
  }
  EXPECT_EQ(endgame::boardCount(24), 417225900u);
  uint64_t upTo24 = 0;
  for (int seeds = 0; seeds <= 24; ++seeds) upTo24 += endgame::boardCount(seeds);
  EXPECT_EQ(upTo24, 1251677700u);
}

// The plain solver: every board of a count in a map, moves played forward only, and for
// each threshold from n down to 0 sweeps over all boards until nothing changes.
class ReferenceSolver {
 public:
  struct Result {
    int value;
    bool endless;
  };

  void solveUpTo(int maxSeeds) {
    for (int seeds = 0; seeds <= maxSeeds; ++seeds) solveCount(seeds);
  }

  const std::map<Pits, Result>& count(int seeds) const { return counts_[seeds]; }

 private:
  enum State { kOpen, kWon, kLost };
  struct Node {
    int bestExit = -1000;
    std::vector<int> inside;  // boards of this count a move leads to
    State state = kOpen;
    int value = 0;
  };

  static void listBoards(int seeds, int at, Pits& pits, std::vector<Pits>& out) {
    if (at == 11) {
      pits[11] = static_cast<uint8_t>(seeds);
      out.push_back(pits);
      return;
    }
    for (int count = 0; count <= seeds; ++count) {
      pits[at] = static_cast<uint8_t>(count);
      listBoards(seeds - count, at + 1, pits, out);
    }
  }

  // The pits as North, to move after South, sees them.
  static Pits asNorthSees(const Board& board) {
    Pits pits;
    for (int i = 0; i < 6; ++i) {
      pits[i] = board[1 + i];
      pits[6 + i] = board[8 + i];
    }
    return pits;
  }

  void solveCount(int seeds) {
    std::vector<Pits> boards;
    Pits scratch{};
    listBoards(seeds, 0, scratch, boards);
    std::map<Pits, int> index;
    for (size_t i = 0; i < boards.size(); ++i) index[boards[i]] = static_cast<int>(i);
    std::vector<Node> nodes(boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
      Board board{};
      board[0] = static_cast<uint8_t>(48 - seeds);  // whole, as the checked build wants
      for (int p = 0; p < 6; ++p) {
        board[8 + p] = boards[i][p];
        board[1 + p] = boards[i][6 + p];
      }
      Node& node = nodes[i];
      bool anyMove = false;
      for (int pit = 8; pit <= 13; ++pit) {
        if (board[pit] == 0) continue;
        anyMove = true;
        Board child = board;
        playMove(child, static_cast<uint8_t>(pit));
        const int taken = child[7];
        const Pits next = asNorthSees(child);
        int exitValue;
        if (taken > 0) {
          exitValue = taken - counts_[seeds - taken].at(next).value;
        } else {
          bool northEmpty = true;
          for (int p = 0; p < 6; ++p) northEmpty = northEmpty && next[p] == 0;
          if (!northEmpty) {
            node.inside.push_back(index.at(next));
            continue;
          }
          exitValue = -seeds;
        }
        node.bestExit = std::max(node.bestExit, exitValue);
      }
      if (!anyMove) {
        node.state = kWon;
        node.value = seeds;
      }
    }
    for (int t = seeds; t >= 0; --t) {
      for (bool changed = true; changed;) {
        changed = false;
        for (Node& node : nodes) {
          if (node.state != kOpen) continue;
          bool win = node.bestExit >= t;
          bool allWon = node.bestExit <= -t;
          for (int next : node.inside) {
            win = win || nodes[next].state == kLost;
            allWon = allWon && nodes[next].state == kWon;
          }
          if (win || allWon) {
            node.state = win ? kWon : kLost;
            node.value = win ? t : -t;
            changed = true;
          }
        }
      }
    }
    counts_.emplace_back();
    for (size_t i = 0; i < boards.size(); ++i)
      counts_.back()[boards[i]] = {nodes[i].value, nodes[i].state == kOpen};
  }

  std::vector<std::map<Pits, Result>> counts_;
};

TEST(EndgameTables, EveryBoardUpTo8SeedsAgreesWithThePlainSolver) {
  ReferenceSolver reference;
  reference.solveUpTo(8);
  const Tables& tables = tablesTo(8);
  int endless = 0;
  int nonZero = 0;
  for (int seeds = 0; seeds <= 8; ++seeds) {
    const std::vector<uint8_t>& entries = tables.count(seeds);
    ASSERT_EQ(entries.size(), reference.count(seeds).size());
    for (const auto& [pits, result] : reference.count(seeds)) {
      const uint8_t entry = entries[endgame::rankPits(pits, seeds)];
      ASSERT_EQ(endgame::entryValue(entry), result.value) << "seeds " << seeds;
      ASSERT_EQ(endgame::entryEndless(entry), result.endless) << "seeds " << seeds;
      endless += result.endless;
      nonZero += result.value != 0;
    }
  }
  // Both kinds occur, or the comparison would prove little.
  EXPECT_GT(endless, 100);
  EXPECT_GT(nonZero, 10000);
}

// A board of seeds seeds in the pits, the rest in the stores, side to move.
Board randomBoard(std::mt19937& random, int seeds) {
  Board board{};
  for (int seed = 0; seed < seeds; ++seed) {
    int cell;
    do cell = 1 + static_cast<int>(random() % 13);
    while (cell == South);
    ++board[cell];
  }
  board[North] = static_cast<uint8_t>((48 - seeds) / 2);
  board[South] = static_cast<uint8_t>(48 - seeds - board[North]);
  return board;
}

TEST(EndgameTables, ValueIsTheBestPitAndTheStoresDoNotMatter) {
  const Tables& tables = tablesTo(12);
  std::mt19937 random(2024);
  for (int round = 0; round < 20000; ++round) {
    const int seeds = 1 + static_cast<int>(random() % 12);
    Board board = randomBoard(random, seeds);
    const Side side = random() % 2 ? South : North;
    const int value = tables.value(board, side);
    bool anyPit = false;
    int best = -100;
    for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
      if (board[pit] == 0) continue;
      anyPit = true;
      best = std::max(best, tables.pitValue(board, pit));
    }
    ASSERT_EQ(value, anyPit ? best : seeds);
    // The mirror image with the other side to move is the same board.
    Board mirror = board;
    for (int i = 0; i < 7; ++i) std::swap(mirror[i], mirror[i + 7]);
    ASSERT_EQ(tables.entry(mirror, kNextCell[side]), tables.entry(board, side));
    board[North] = static_cast<uint8_t>(board[North] + board[South]);
    board[South] = 0;
    ASSERT_EQ(tables.value(board, side), value);
  }
}

// The search with tables of 6 seeds, where it sees every line end, says what the whole
// tables say; where it does not, it never claims to.
TEST(EndgameSearch, ExactWhereItSeesTheEndAndOnlyThere) {
  const Tables& full = tablesTo(10);
  Tables small;
  for (int seeds = 0; seeds <= 6; ++seeds) small.add(seeds, full.count(seeds));
  std::mt19937 random(99);
  int exact = 0;
  int rounds = 0;
  for (; rounds < 600; ++rounds) {
    const int seeds = 7 + static_cast<int>(random() % 4);
    const Board board = randomBoard(random, seeds);
    const Side side = random() % 2 ? South : North;
    const endgame::SeedValue found = endgame::searchSeeds(small, board, side, 6);
    if (found.exact) {
      ++exact;
      ASSERT_EQ(found.value, full.value(board, side));
    }
    // With all the tables it is exact at once.
    const endgame::SeedValue known = endgame::searchSeeds(full, board, side, 0);
    ASSERT_TRUE(known.exact);
    ASSERT_EQ(known.value, full.value(board, side));
  }
  EXPECT_GT(exact, rounds / 50);
  EXPECT_LT(exact, rounds);
}

// A handful of boards worked out by hand.
TEST(EndgameTables, SmallBoardsByHand) {
  const Tables& tables = tablesTo(4);
  Board board{};
  board[North] = 48;
  EXPECT_EQ(tables.value(board, South), 0);  // nothing left
  board[North] = 46;
  board[3] = 2;  // South's pits empty: it receives both
  EXPECT_EQ(tables.value(board, South), 2);
  // North's one seed in f makes 2 in A and takes them; South, ruined, receives nothing.
  Board take{};
  take[North] = 46;
  take[6] = 1;
  take[8] = 1;
  EXPECT_EQ(tables.pitValue(take, 6), 2);
  EXPECT_EQ(tables.value(take, North), 2);
}

// Perfect play's end for every board up to 8 seeds: one line of perfect moves reaches a ruin
// (every seed in a store) or a board marked endless, and the stores gain the value.
TEST(EndgameOutcome, EveryBoardUpTo8SeedsEndsAtItsValue) {
  const Tables& tables = tablesTo(8);
  int ruins = 0;
  int endlessAfterCaptures = 0;
  for (int seeds = 0; seeds <= 8; ++seeds) {
    for (uint64_t rank = 0; rank < endgame::boardCount(seeds); ++rank) {
      Board board = endgame::boardFromPits(endgame::unrankPits(rank, seeds));
      board[North] = static_cast<uint8_t>((48 - seeds) / 2);
      board[South] = static_cast<uint8_t>(48 - seeds - board[North]);
      const endgame::PerfectEnd end = endgame::perfectEnd(tables, board, South);
      ASSERT_TRUE(end.reached) << "seeds " << seeds << " rank " << rank;
      ASSERT_TRUE(boardIsSound(end.board));
      ASSERT_GE(end.board[South], board[South]);
      ASSERT_GE(end.board[North], board[North]);
      ASSERT_EQ((end.board[South] - board[South]) - (end.board[North] - board[North]),
                tables.value(board, South))
          << "seeds " << seeds << " rank " << rank;
      const int left = endgame::seedsInPits(end.board);
      if (end.endless) {
        EXPECT_TRUE(endgame::entryEndless(tables.entry(end.board, South)) ||
                    endgame::entryEndless(tables.entry(end.board, North)));
        endlessAfterCaptures += left < seeds;
      } else {
        ASSERT_EQ(left, 0);
        ++ruins;
      }
    }
  }
  // The value alone would not say which: both ends are common, endless play after captures too.
  EXPECT_GT(ruins, 10000);
  EXPECT_GT(endlessAfterCaptures, 10000);
}

// Stores 24-22 with two seeds circling: worth 0, endless, no winner; with 26 a store has won.
TEST(EndgameOutcome, TwoSeedsCirclingAreNobodys) {
  const Tables& tables = tablesTo(4);
  Board board{};
  board[North] = 24;
  board[South] = 22;
  board[1] = 1;  // a
  board[8] = 1;  // A
  EXPECT_TRUE(endgame::entryEndless(tables.entry(board, North)));
  const endgame::PerfectEnd end = endgame::perfectEnd(tables, board, North);
  EXPECT_TRUE(end.reached);
  EXPECT_TRUE(end.endless);
  EXPECT_EQ(end.board, board);
  EXPECT_EQ(endgame::winnerOf(end.board), -1);
  board[North] = 26;
  board[South] = 20;
  EXPECT_EQ(endgame::winnerOf(endgame::perfectEnd(tables, board, North).board), North);
  // North's seed in f takes the 2 it makes in A, and South, ruined, receives nothing: 26-22.
  Board take{};
  take[North] = 24;
  take[South] = 22;
  take[6] = 1;
  take[8] = 1;
  const endgame::PerfectEnd taken = endgame::perfectEnd(tables, take, North);
  EXPECT_FALSE(taken.endless);
  EXPECT_EQ(taken.board[North], 26);
  EXPECT_EQ(taken.board[South], 22);
  EXPECT_EQ(endgame::winnerOf(taken.board), North);
}

TEST(EndgameTables, SameBytesTwiceAndOnAnyNumberOfThreads) {
  const Tables serial = build(10, 1, kSerial);
  const Tables again = build(10, 1, kSerial);
  const Tables& threaded = tablesTo(10);
  for (int seeds = 0; seeds <= 10; ++seeds) {
    ASSERT_EQ(serial.count(seeds), again.count(seeds)) << seeds;
    ASSERT_EQ(serial.count(seeds), threaded.count(seeds)) << seeds;
  }
}

TEST(EndgameFiles, HeaderAndChecksumRefuseEveryDamage) {
  const Tables& tables = tablesTo(6);
  const std::vector<uint8_t>& entries = tables.count(5);
  const auto header = endgame::tableHeader(5, entries.data(), entries.size());
  std::vector<uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), entries.begin(), entries.end());
  using endgame::FileCheck;
  EXPECT_EQ(endgame::checkTableFile(file.data(), file.size(), 5), FileCheck::kOk);
  EXPECT_EQ(endgame::checkTableFile(file.data(), file.size(), 6), FileCheck::kOtherSeeds);
  EXPECT_EQ(endgame::checkTableFile(file.data(), file.size() - 1, 5), FileCheck::kCut);
  EXPECT_EQ(endgame::checkTableFile(file.data(), 20, 5), FileCheck::kCut);
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> damaged = file;
    const size_t at = random() % damaged.size();
    damaged[at] ^= static_cast<uint8_t>(1 << (random() % 8));
    EXPECT_NE(endgame::checkTableFile(damaged.data(), damaged.size(), 5), FileCheck::kOk) << at;
  }
  std::vector<uint8_t> otherVersion = file;
  otherVersion[8] = 2;
  EXPECT_EQ(endgame::checkTableFile(otherVersion.data(), otherVersion.size(), 5),
            FileCheck::kOtherVersion);
  const char text[] = "some other file, long enough to hold a header";
  EXPECT_EQ(endgame::checkTableFile(reinterpret_cast<const uint8_t*>(text), sizeof text, 5),
            FileCheck::kNotATable);
}

}  // namespace
