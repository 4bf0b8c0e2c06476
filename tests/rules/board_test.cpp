#include "rules/board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct MoveCase {
  const char* name;
  Board before;
  uint8_t pit;
  Board after;
};

class PlayMoveTest : public testing::TestWithParam<MoveCase> {};

TEST_P(PlayMoveTest, SowsAndCaptures) {
  const MoveCase& c = GetParam();
  ASSERT_TRUE(boardIsSound(c.before));
  Board board = c.before;
  playMove(board, c.pit);
  EXPECT_EQ(board, c.after);

  // What the move reports is the move: its seeds laid one by one, then its captures, give
  // the same board.
  Board noted = c.before;
  MoveEffect effect;
  playMove(noted, c.pit, effect);
  EXPECT_EQ(noted, c.after);
  Board replayed = c.before;
  ASSERT_EQ(effect.sownCount, c.before[c.pit]);
  for (int i = 0; i < effect.sownCount; ++i) {
    ASSERT_NE(effect.sown[i], c.pit);
    ASSERT_NE(effect.sown[i], kCellOwner[c.pit]) << "a seed in the mover's store";
    ++replayed[effect.sown[i]];
  }
  replayed[c.pit] = 0;
  for (int i = 0; i < effect.capturedCount; ++i) {
    const uint8_t cell = effect.captured[i];
    EXPECT_NE(kCellOwner[cell], kCellOwner[c.pit]);
    EXPECT_EQ(effect.capturedSeeds[i], replayed[cell]);
    replayed[kCellOwner[c.pit]] += replayed[cell];
    replayed[cell] = 0;
  }
  EXPECT_EQ(replayed, c.after);
}

TEST(PlayMove, ReportsTheSeedsInSowingOrderAndTheCapturesWalkingBack) {
  // Twelve seeds from a: round once, over its own pit to b.
  Board board = {0, 12, 0, 0, 0, 0, 0, 12, 4, 4, 4, 4, 4, 4};
  MoveEffect effect;
  playMove(board, 1, effect);
  const std::vector<uint8_t> lap(effect.sown, effect.sown + effect.sownCount);
  EXPECT_EQ(lap, (std::vector<uint8_t>{2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 2}));
  EXPECT_EQ(effect.capturedCount, 0);

  // f's three seeds make 2, 3, 2 on A, B, C: taken C, B, A.
  board = {10, 0, 0, 0, 0, 0, 3, 12, 1, 2, 1, 5, 6, 8};
  playMove(board, 6, effect);
  EXPECT_EQ(std::vector<uint8_t>(effect.sown, effect.sown + effect.sownCount),
            (std::vector<uint8_t>{8, 9, 10}));
  EXPECT_EQ(std::vector<uint8_t>(effect.captured, effect.captured + effect.capturedCount),
            (std::vector<uint8_t>{10, 9, 8}));
  EXPECT_EQ(std::vector<uint8_t>(effect.capturedSeeds, effect.capturedSeeds + effect.capturedCount),
            (std::vector<uint8_t>{2, 3, 2}));
}

const MoveCase kMoveCases[] = {
    {"OpeningC", kStartBoard, 3, {0, 4, 4, 0, 5, 5, 5, 0, 5, 4, 4, 4, 4, 4}},
    // Twelve seeds go round once, skip the origin and end on our own row.
    {"FullLapSkipsOrigin",
     {0, 12, 0, 0, 0, 0, 0, 12, 4, 4, 4, 4, 4, 4},
     1,
     {0, 0, 2, 1, 1, 1, 1, 12, 5, 5, 5, 5, 5, 5}},
    // Twenty-three seeds: two laps past the origin, the last one makes 3 on A.
    {"TwoLapsThenCapture",
     {0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 0, 5, 5, 15},
     6,
     {3, 2, 2, 2, 2, 2, 0, 0, 0, 2, 2, 7, 7, 17}},
    {"CaptureWalksBackThree",
     {10, 0, 0, 0, 0, 0, 3, 12, 1, 2, 1, 5, 6, 8},
     6,
     {17, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 5, 6, 8}},
    {"CaptureStopsAtFive",
     {10, 0, 0, 0, 0, 0, 3, 12, 1, 4, 1, 5, 6, 6},
     6,
     {12, 0, 0, 0, 0, 0, 0, 12, 2, 5, 0, 5, 6, 6}},
    {"LastSeedMakesFour",
     {10, 0, 0, 0, 0, 0, 3, 12, 1, 1, 3, 5, 6, 7},
     6,
     {10, 0, 0, 0, 0, 0, 0, 12, 2, 2, 4, 5, 6, 7}},
    {"LastSeedMakesOne",
     {10, 0, 0, 0, 0, 0, 2, 12, 1, 0, 5, 6, 6, 6},
     6,
     {10, 0, 0, 0, 0, 0, 0, 12, 2, 1, 5, 6, 6, 6}},
    {"TwoOnOwnRowTakesNothing",
     {4, 1, 1, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 6},
     1,
     {4, 0, 2, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 6}},
    // South's walk takes c, b, a and stops before its own F.
    {"SouthCaptureStopsAtRowStart",
     {10, 1, 2, 1, 5, 5, 5, 10, 0, 0, 0, 0, 6, 3},
     13,
     {10, 0, 0, 0, 5, 5, 5, 17, 0, 0, 0, 0, 6, 0}},
    // All six of North's pits, the most one move can take.
    {"CaptureTakesTheWholeRow",
     {0, 1, 2, 1, 2, 1, 1, 10, 5, 5, 5, 5, 4, 6},
     13,
     {0, 0, 0, 0, 0, 0, 0, 24, 5, 5, 5, 5, 4, 0}},
    {"CaptureEmptiesOpponentRow",
     {21, 4, 4, 4, 4, 4, 3, 0, 1, 2, 1, 0, 0, 0},
     6,
     {28, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Rules, PlayMoveTest, testing::ValuesIn(kMoveCases),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PlayMove, RandomGamesKeepEverySeed) {
  std::mt19937 random(12345);
  for (int gameIndex = 0; gameIndex < 300; ++gameIndex) {
    Board board = kStartBoard;
    Side side = South;
    for (int move = 0; move < 400 && board[North] <= 24 && board[South] <= 24; ++move) {
      uint8_t pits[6];
      int count = 0;
      for (uint8_t pit = side + 1; pit <= side + 6; ++pit)
        if (board[pit] != 0) pits[count++] = pit;
      if (count == 0) break;
      const uint8_t pit = pits[random() % count];
      const Board before = board;
      playMove(board, pit);
      ASSERT_TRUE(boardIsSound(board));
      ASSERT_EQ(board[pit], 0);
      // Only the mover's store can grow, and only by what was taken.
      ASSERT_EQ(board[kNextCell[side]], before[kNextCell[side]]);
      ASSERT_GE(board[side], before[side]);
      side = kNextCell[side];
    }
  }
}

// Taking a sowing back gives the board before it, laps included; a cell short of its seed
// refuses and leaves the board as it was.
TEST(UnsowSeeds, UndoesEverySowingOfRandomBoards) {
  std::mt19937 random(777);
  for (int round = 0; round < 2000; ++round) {
    Board before{};
    for (int seed = 0; seed < 48; ++seed) ++before[1 + random() % 13];
    before[South] = 0;
    const uint8_t pit = static_cast<uint8_t>(random() % 2 ? 1 + random() % 6 : 8 + random() % 6);
    if (before[pit] == 0) continue;
    Board after = before;
    sowSeeds(after, pit);
    Board back = after;
    ASSERT_TRUE(unsowSeeds(back, pit, before[pit]));
    ASSERT_EQ(back, before);
  }
  Board board{};
  board[2] = 1;
  board[4] = 1;  // cell 3 is empty: three seeds from pit 1 cannot have been sown
  const Board kept = board;
  EXPECT_FALSE(unsowSeeds(board, 1, 3));
  EXPECT_EQ(board, kept);
  EXPECT_TRUE(unsowSeeds(board, 1, 1));
  EXPECT_EQ(board[1], 1);
  EXPECT_EQ(board[2], 0);
}

TEST(BoardIsSound, RejectsWrongTotalsAndOverfullCells) {
  EXPECT_TRUE(boardIsSound(kStartBoard));
  Board board = kStartBoard;
  board[4] = 5;
  EXPECT_FALSE(boardIsSound(board));
  Board wrapped = {};
  wrapped[0] = 200;  // 200 + 104 wraps to 48 in 8 bits, still unsound
  wrapped[1] = 104;
  EXPECT_FALSE(boardIsSound(wrapped));
}

}  // namespace
