/*
 * Sets up boards by hand, calls applyRuinRule directly and checks what it does to the stores, the
 * pits, the message and the result text. The tests first create an InProcessGame, then fill in the
 * shared game state, because no move is played that would do it. The table covers boards where the
 * side to move has no seeds left; the last test covers the opposite, a side with one filled pit,
 * where only the count of empty pits may change.
 */
#include "game/ruin_rule.h"

#include <gtest/gtest.h>

#include "game/program.h"
#include "game_test_support.h"

namespace {

// A board has 14 cells: North's store at 0 and its pits at 1 to 6, South's store at 7 and its pits
// at 8 to 13. The two stores given here are those expected after the rule; the name becomes part
// of the test's name.
struct RuinCase {
  const char* name;
  Board before;
  Side toMove;
  uint8_t northStore, southStore;
  const char* result;
};

class RuinRule : public testing::TestWithParam<RuinCase> {};

// North to move with every pit empty: it receives what is left on South's row.
TEST_P(RuinRule, RuinedSideReceivesTheSeeds) {
  const RuinCase& c = GetParam();
  InProcessGame run("a");  // A at the prompt must not turn the end into an abandon
  game.board = c.before;
  game.sideToMove = c.toMove;
  // The opponent is derived from the side to move, so a case cannot give two sides that disagree.
  game.otherSide = kNextCell[c.toMove];
  applyRuinRule();
  EXPECT_EQ(game.emptyPitCount, 6);
  EXPECT_EQ(game.currentMove, kGameStopped);
  EXPECT_EQ(game.board[North], c.northStore);
  EXPECT_EQ(game.board[South], c.southStore);
  // Both rows must be empty afterwards; cell 7 is skipped because it is South's store.
  for (int pit = 1; pit <= 13; ++pit)
    if (pit != 7) {
      EXPECT_EQ(game.board[pit], 0) << pit;
    }
  EXPECT_TRUE(boardIsSound(game.board));
  EXPECT_EQ(run.messages().back(), "LE JOUEUR RUINE RECOIT LES GRAINS DE L'ADVERSAIRE");
  EXPECT_TRUE(run.traced("\"ev\":\"tone\",\"hz\":440"));
  EXPECT_TRUE(run.traced("\"ev\":\"delay\",\"ms\":200"));
  EXPECT_EQ(resultText().view(), c.result);
}

// Each board holds 48 seeds. In the first, South's row has 6 * 3 = 18 seeds, so North goes from 20
// to 38. In the second, 4 seeds bring North to 24 against 24, a draw. In the third, North's 22
// cannot catch up with 26. The last turns the sides round: South gets 12 and ends with 38.
INSTANTIATE_TEST_SUITE_P(Results, RuinRule,
                         testing::Values(RuinCase{"RuinedSideWins",
                                                  {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3},
                                                  North,
                                                  38,
                                                  10,
                                                  "LA PARTIE EST GAGNEE PAR NORD"},
                                         RuinCase{"BothAt24IsADraw",
                                                  {20, 0, 0, 0, 0, 0, 0, 24, 1, 1, 1, 0, 0, 1},
                                                  North,
                                                  24,
                                                  24,
                                                  "PLUS ASSEZ DE GRAINES : MATCH NUL"},
                                         RuinCase{"OpponentAlreadyWon",
                                                  {20, 0, 0, 0, 0, 0, 0, 26, 0, 1, 0, 0, 1, 0},
                                                  North,
                                                  22,
                                                  26,
                                                  "LA PARTIE EST GAGNEE PAR SUD"},
                                         RuinCase{"SouthRuined",
                                                  {10, 2, 2, 2, 2, 2, 2, 26, 0, 0, 0, 0, 0, 0},
                                                  South,
                                                  10,
                                                  38,
                                                  "LA PARTIE EST GAGNEE PAR SUD"}),
                         [](const testing::TestParamInfo<RuinCase>& info) {
                           return info.param.name;
                         });

TEST(RuinRuleCount, CountsEmptyPitsAndOtherwiseChangesNothing) {
  InProcessGame run("");
  // North keeps 5 seeds in its last pit, so five of its pits are empty, one short of ruin. South's
  // empty pit at cell 8 must not be counted.
  game.board = {10, 0, 0, 0, 0, 0, 5, 10, 0, 4, 4, 5, 5, 5};
  game.sideToMove = North;
  game.otherSide = South;
  const Board before = game.board;
  applyRuinRule();
  EXPECT_EQ(game.emptyPitCount, 5);
  EXPECT_EQ(game.board, before);
  EXPECT_EQ(game.currentMove, 0);
  EXPECT_TRUE(run.messages().empty());
}

}  // namespace
