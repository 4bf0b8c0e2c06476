// The ruin transfer on its own: the side to move with no seed left receives the seeds
// still on the opponent's row.
#include <gtest/gtest.h>

#include "rules/board.h"

namespace {

// One position and what applyRuin must make of it for the side to move. emptyPits counts that
// side's row only, and after repeats before when there is no ruin.
struct RuinCase {
  const char* name;
  Board before;
  Side side;
  uint8_t emptyPits;
  bool ruined;
  Board after;
};

class Ruin : public testing::TestWithParam<RuinCase> {};

// Calls applyRuin for the side to move and compares the whole board, so a seed moved by mistake
// shows up in whichever cell it lands. The soundness check also catches a row in the table whose
// seeds do not add up.
TEST_P(Ruin, TransfersOnlyWhenEveryPitIsEmpty) {
  const RuinCase& c = GetParam();
  Board board = c.before;
  EXPECT_EQ(countEmptyPits(board, c.side), c.emptyPits);
  EXPECT_EQ(applyRuin(board, c.side), c.ruined);
  EXPECT_EQ(board, c.after);
  EXPECT_TRUE(boardIsSound(board));
}

// Cells 1 to 6 are North's pits and 8 to 13 South's, with the stores at 0 and 7. In NorthRuined,
// South's six pits of 3 hold 18 seeds, which take North's store from 20 to 38. The last case has
// the same board with South to move: none of its pits is empty, so nothing changes.
INSTANTIATE_TEST_SUITE_P(Cases, Ruin,
                         testing::Values(RuinCase{"NorthRuined",
                                                  {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3},
                                                  North,
                                                  6,
                                                  true,
                                                  {38, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}},
                                         RuinCase{"SouthRuined",
                                                  {10, 2, 2, 2, 2, 2, 2, 26, 0, 0, 0, 0, 0, 0},
                                                  South,
                                                  6,
                                                  true,
                                                  {10, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0}},
                                         RuinCase{"OneSeedLeftIsNoRuin",
                                                  {10, 0, 0, 0, 0, 0, 5, 10, 0, 4, 4, 5, 5, 5},
                                                  North,
                                                  5,
                                                  false,
                                                  {10, 0, 0, 0, 0, 0, 5, 10, 0, 4, 4, 5, 5, 5}},
                                         RuinCase{"TheOpponentsEmptyRowDoesNotCount",
                                                  {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3},
                                                  South,
                                                  0,
                                                  false,
                                                  {20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3}}),
                         [](const testing::TestParamInfo<RuinCase>& info) {
                           // GoogleTest wants these names unique and made of letters, digits and
                           // underscores, so a new case needs a name of that form.
                           return info.param.name;
                         });

}  // namespace
