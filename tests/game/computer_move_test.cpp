// A computer's turn on screen: the search message, the marker on the chosen pit and the
// score line, over the engine's choice.
#include "game/computer_move.h"

#include <gtest/gtest.h>

#include "game_test_support.h"
#include "platform/random.h"

namespace {

// The two cases repeat the engine test's NoiseSeed1 and LevelZeroNoiseSeed1, so the pit, best
// score and scores here must change together with those.
struct TurnCase {
  const char* name;
  Board board;
  Side side;
  uint8_t depth, noise;
  MoveCode move;
  int16_t best;
  const char* heading;
  const char* scoreLine;
  const char* markerColor;
};

class ComputerMove : public testing::TestWithParam<TurnCase> {};

TEST_P(ComputerMove, ShowsTheSearchTheMarkerAndTheScores) {
  const TurnCase& c = GetParam();
  InProcessGame run("Space");
  game.board = c.board;
  game.sideToMove = c.side;
  game.otherSide = kNextCell[c.side];
  game.noiseRange = c.noise;
  game.showScores = true;
  game.moveNumber = 12;
  // Seeding comes last, so that nothing in the setup can shift the draws: the expected scores
  // belong to a stream that starts here.
  seedRandom(1);
  MoveCode move = 0;
  chooseComputerMove(move, c.depth);
  EXPECT_EQ(move, c.move);
  EXPECT_EQ(game.bestScore, c.best);
  const std::vector<std::string> m = run.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], c.heading);
  EXPECT_EQ(m[1], c.scoreLine);
  // The chosen pit is marked on its own row, in the side's colour, with the 523 Hz tone.
  EXPECT_TRUE(run.traced(c.markerColor));
  EXPECT_TRUE(run.traced("\"ev\":\"tone\",\"hz\":523"));
}

// The score line gives each pit's score seven characters, in pit order: South's best, 7, stands
// third, for pit 10, the third from pit 8.
INSTANTIATE_TEST_SUITE_P(
    Turns, ComputerMove,
    testing::Values(TurnCase{"South", kStartBoard, South, 0, 3, 10, 7,
                             "Coup 12  -  Recherche   SUD",
                             "      6      5      7      6      6      5", "\"color\":13"},
                    TurnCase{"North", kStartBoard, North, 1, 32, 3, 29,
                             "Coup 12  -  Recherche  NORD",
                             "     17      5     29     20     21      6", "\"color\":11"}),
    [](const testing::TestParamInfo<TurnCase>& info) { return info.param.name; });

// North's row is empty, so there is no candidate: the move must come back as kAbandon and the best
// score as the floor.
TEST(ComputerMoveNoSeeds, AbandonsWithNoMarker) {
  InProcessGame run("Space");
  game.board = {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3};
  game.sideToMove = North;
  game.otherSide = South;
  game.showScores = true;
  MoveCode move = 0;
  chooseComputerMove(move, 3);
  EXPECT_EQ(move, kAbandon);
  EXPECT_EQ(game.bestScore, kScoreFloor);
  EXPECT_FALSE(run.traced("σ"));
  // There are no scores to list, so even with showScores on the last message must be blank.
  EXPECT_EQ(run.messages().back(), "");
}

}  // namespace
