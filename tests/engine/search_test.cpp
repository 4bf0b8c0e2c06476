#include "engine/search.h"

#include <gtest/gtest.h>

#include "engine/evaluation.h"

namespace {

// One node searched by both profiles, in the plain and the fast form.
struct NodeCase {
  const char* name;
  Board board;
  Side side;
  uint8_t ply;
  uint8_t depth;
  int16_t south;
  int16_t north;
};

class SearchNodeTest : public testing::TestWithParam<NodeCase> {};

TEST_P(SearchNodeTest, ScoresAsTheProfilesSay) {
  const NodeCase& c = GetParam();
  EXPECT_EQ(searchSouthPlain(c.board, c.side, c.ply, c.depth), c.south);
  EXPECT_EQ(searchNorthPlain(c.board, c.side, c.ply, c.depth), c.north);
  EXPECT_EQ(searchSouth(c.board, c.side, c.ply, c.depth), c.south);
  EXPECT_EQ(searchNorth(c.board, c.side, c.ply, c.depth), c.north);
}

constexpr Board kCaptureLeaf = {10, 0, 0, 0, 0, 0, 3, 12, 1, 2, 1, 5, 6, 8};
constexpr Board kWinningLeaf = {24, 0, 0, 0, 0, 0, 3, 16, 1, 2, 1, 0, 1, 0};
constexpr Board kNorthHasWon = {25, 2, 2, 2, 2, 0, 0, 10, 1, 1, 1, 1, 1, 0};
constexpr Board kSouthEmpty = {20, 4, 4, 4, 4, 4, 8, 0, 0, 0, 0, 0, 0, 0};
constexpr Board kSouthEmptyNorthWon = {26, 4, 4, 4, 4, 4, 2, 0, 0, 0, 0, 0, 0, 0};

const NodeCase kNodeCases[] = {
    // North's only move f takes A, B and C at the last ply.
    {"CaptureLeaf", kCaptureLeaf, North, 0, 0, 72, 312},
    {"CaptureLeafDeepPly", kCaptureLeaf, North, 4, 4, 72, 312},
    // North's f makes 31 in its store: a win, worth 512 to South's profile and 50 a seed to
    // North's.
    {"WinningLeaf", kWinningLeaf, North, 2, 2, 512, 1550},
    // The loss is scored before any move is tried, and by ply.
    {"LostAtRoot", kNorthHasWon, South, 0, 0, -8000, -8750},
    {"LostAtPlyTwo", kNorthHasWon, South, 2, 5, -7936, -8650},
    {"LostAtPlyThree", kNorthHasWon, South, 3, 3, -7904, -8600},
    {"NoMoveScoresForTheStuckSide", kSouthEmpty, South, 1, 3, 1024, 1024},
    {"NoMoveButAlreadyLost", kSouthEmptyNorthWon, South, 1, 3, -7968, -9250},
};

INSTANTIATE_TEST_SUITE_P(Examples, SearchNodeTest, testing::ValuesIn(kNodeCases),
                         [](const testing::TestParamInfo<NodeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LeafValue, QuietMoveFromTheOpening) {
  Board before = kStartBoard;
  playMove(before, 3);  // North's c
  Board after = before;
  playMove(after, 8);  // South's A
  EXPECT_EQ(evaluation::SouthProfile::leafValue(before, after, South), -5);
  EXPECT_EQ(evaluation::NorthProfile::leafValue(before, after, South), 3);
}

TEST(LeafValue, EmptiedOpponentRowCountsThroughK) {
  const Board before = {10, 4, 4, 4, 4, 4, 3, 11, 1, 2, 1, 0, 0, 0};
  Board after = before;
  playMove(after, 6);
  // An empty row is no loss at the last ply: it costs K = 20 (South) or 40 (North).
  EXPECT_EQ(evaluation::SouthProfile::leafValue(before, after, North), 67);
  EXPECT_EQ(evaluation::NorthProfile::leafValue(before, after, North), 260);
}

TEST(CandidateScore, OpeningMovesAtDepthZeroAreAllFive) {
  for (uint8_t pit = 8; pit <= 13; ++pit) EXPECT_EQ(candidateScore(kStartBoard, pit, 0), 5) << +pit;
}

// Each side's candidates are scored with its own profile (the equivalence test compares
// them with the plain search at large).
TEST(CandidateScore, OpeningMovesAtDepthTwoUnderEachProfile) {
  EXPECT_EQ(candidateScore(kStartBoard, 3, 2), -9);
  EXPECT_EQ(candidateScore(kStartBoard, 10, 2), 3);
}

}  // namespace
