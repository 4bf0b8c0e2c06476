// The fast search must give exactly the plain negamax's value for every node, so that the
// game's scores, noise draws and choices stay the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/search.h"

namespace {

struct Position {
  Board board;
  Side side;
};

// Positions reached by random legal play from the opening, finished games included, keeping
// those with at most maxPitSeeds seeds left in the pits.
std::vector<Position> randomPositions(uint32_t seed, int count, int maxPitSeeds) {
  std::mt19937 random(seed);
  std::vector<Position> positions;
  while (static_cast<int>(positions.size()) < count) {
    Board board = kStartBoard;
    Side side = South;
    for (;;) {
      const int pitSeeds = 48 - board[North] - board[South];
      // Keep a few of each game, spread along it.
      if (pitSeeds <= maxPitSeeds && random() % 4 == 0) positions.push_back({board, side});
      if (board[North] > 24 || board[South] > 24) break;
      uint8_t pits[6];
      int moves = 0;
      for (uint8_t pit = side + 1; pit <= side + 6; ++pit)
        if (board[pit] != 0) pits[moves++] = pit;
      if (moves == 0) break;
      playMove(board, pits[random() % moves]);
      side = kNextCell[side];
    }
  }
  positions.resize(count);
  return positions;
}

// The node in the analyser's words: "node B0 .. B13 SIDE PLY DEPTH".
std::string describe(const Position& position, uint8_t ply, uint8_t depth) {
  char text[128];
  int length = std::snprintf(text, sizeof text, "node");
  for (uint8_t cell : position.board)
    length += std::snprintf(text + length, sizeof text - length, " %d", cell);
  std::snprintf(text + length, sizeof text - length, " %c %d %d",
                position.side == North ? 'N' : 'S', ply, depth);
  return text;
}

testing::AssertionResult sameAsPlain(const Position& position, uint8_t ply, uint8_t depth) {
  const int16_t southPlain = searchSouthPlain(position.board, position.side, ply, depth);
  const int16_t southFast = searchSouth(position.board, position.side, ply, depth);
  const int16_t northPlain = searchNorthPlain(position.board, position.side, ply, depth);
  const int16_t northFast = searchNorth(position.board, position.side, ply, depth);
  if (southPlain == southFast && northPlain == northFast) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << describe(position, ply, depth) << ": south plain " << southPlain << " fast "
         << southFast << ", north plain " << northPlain << " fast " << northFast;
}

struct SweepCase {
  uint8_t depth;
  int positions;
  int maxPitSeeds;  // fewer seeds for the deep searches, so that the plain form stays quick
};

void sweep(const SweepCase& c, uint32_t seed) {
  std::mt19937 random(seed * 7919u + c.depth);
  for (const Position& position : randomPositions(seed + c.depth, c.positions, c.maxPitSeeds)) {
    // The root is at ply 0 in play, but lost-node scores depend on the ply, so try others.
    const uint8_t ply = random() % 3 == 0 ? static_cast<uint8_t>(random() % (c.depth + 1)) : 0;
    ASSERT_TRUE(sameAsPlain(position, ply, c.depth));
  }
}

class SearchEquivalenceTest : public testing::TestWithParam<SweepCase> {};

TEST_P(SearchEquivalenceTest, FastEqualsPlain) {
  sweep(GetParam(), 1);
}

const SweepCase kSweepCases[] = {
    {0, 600, 48}, {1, 600, 48}, {2, 400, 48}, {3, 300, 48}, {4, 150, 48}, {5, 100, 30},
    {6, 100, 20}, {7, 80, 14},  {8, 60, 12},  {9, 60, 10},  {12, 20, 6},
};

INSTANTIATE_TEST_SUITE_P(Depths, SearchEquivalenceTest, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           std::string name = "Depth";
                           name += std::to_string(info.param.depth);
                           return name;
                         });

// The table is shared by every call, so a candidate's search runs on what the earlier
// ones left; the root choice must not depend on it.
TEST(SearchEquivalence, CandidatesInTurnOnAWarmTable) {
  for (const Position& position : randomPositions(99, 25, 16)) {
    for (uint8_t pit = position.side + 1; pit <= position.side + 6; ++pit) {
      if (position.board[pit] == 0) continue;
      Board child = position.board;
      playMove(child, pit);
      const Side opp = kNextCell[position.side];
      const int16_t plain = position.side == North ? searchNorthPlain(child, opp, 0, 7)
                                                   : searchSouthPlain(child, opp, 0, 7);
      ASSERT_EQ(candidateScore(position.board, pit, 7), -plain)
          << describe(position, 0, 7) << " pit " << +pit;
    }
  }
}

// A longer sweep, for engine changes: --gtest_also_run_disabled_tests.
TEST(SearchEquivalence, DISABLED_LongSweep) {
  const SweepCase cases[] = {{5, 2000, 48}, {7, 600, 30}, {9, 300, 20}, {12, 100, 10}};
  for (uint32_t seed = 100; seed < 104; ++seed)
    for (const SweepCase& c : cases) sweep(c, seed);
}

}  // namespace
