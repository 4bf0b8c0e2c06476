// The computer's choice: search, noise and tie-break draws in their fixed order.
#include "engine/move_choice.h"

#include <gtest/gtest.h>

#include "engine/search.h"
#include "game_test_support.h"
#include "platform/random.h"

namespace {

struct Expected {
  MoveCode move = kAbandon;
  int16_t best = kScoreFloor;
  std::string scoreLine;
};

// The documented order of the draws: the noise after each candidate's search, then a
// tie-break draw only when the score equals the best so far.
Expected replay(uint64_t seed, const Board& board, Side side, uint8_t depth, uint8_t noise) {
  seedRandom(seed);
  Expected e;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    const int16_t score =
        static_cast<int16_t>(randomBelow(noise) + candidateScore(board, pit, depth));
    if (score == e.best && randomBelow(3) == 0) --e.best;
    if (score > e.best) {
      e.best = score;
      e.move = pit;
    }
    char field[16];
    std::snprintf(field, sizeof field, "%7d", score);
    e.scoreLine += field;
  }
  return e;
}

struct ChoiceCase {
  const char* name;
  Board board;
  Side side;
  uint8_t depth, noise;
};

class MoveChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(MoveChoice, DrawsInOrderAndShowsTheScores) {
  const ChoiceCase& c = GetParam();
  for (uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
    const Expected expected = replay(seed, c.board, c.side, c.depth, c.noise);
    InProcessGame run("Space");
    game.board = c.board;
    game.sideToMove = c.side;
    game.otherSide = nextCell[c.side];
    game.searchDepth = c.depth;
    game.noiseRange = c.noise;
    game.showScores = true;
    game.moveNumber = 12;
    seedRandom(seed);
    MoveCode move = 0;
    chooseComputerMove(move);
    EXPECT_EQ(move, expected.move) << "seed " << seed;
    EXPECT_EQ(game.bestScore, expected.best) << "seed " << seed;
    const std::vector<std::string> m = run.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0],
              c.side == North ? "Coup 12  -  Recherche  NORD" : "Coup 12  -  Recherche   SUD");
    EXPECT_EQ(m[1], expected.scoreLine);
    // The chosen pit is marked on its own row, in the side's colour.
    EXPECT_TRUE(run.traced(c.side == North ? "\"color\":11" : "\"color\":13"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Computer, MoveChoice,
    testing::Values(
        // Every candidate scores 5 at depth 0: the choice rests on the draws alone.
        ChoiceCase{"StartAllAlikeWithNoise", startBoard, South, 0, 3},
        ChoiceCase{"StartAllAlikeTieBreaksOnly", startBoard, South, 0, 0},
        ChoiceCase{"LevelZeroNoise", startBoard, North, 1, 32},
        ChoiceCase{"MidGameDeeper", {5, 0, 3, 1, 6, 2, 0, 7, 4, 0, 9, 2, 6, 3}, North, 4, 3},
        ChoiceCase{"SinglePit", {10, 0, 0, 0, 0, 0, 2, 12, 4, 4, 4, 4, 4, 4}, North, 2, 3}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(MoveChoiceNoSeeds, AbandonsWithNoMarker) {
  InProcessGame run("Space");
  game.board = {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3};
  game.sideToMove = North;
  game.otherSide = South;
  game.showScores = true;
  MoveCode move = 0;
  chooseComputerMove(move);
  EXPECT_EQ(move, kAbandon);
  EXPECT_EQ(game.bestScore, kScoreFloor);
  EXPECT_FALSE(run.traced("σ"));
  EXPECT_EQ(run.messages().back(), "");
}

}  // namespace
