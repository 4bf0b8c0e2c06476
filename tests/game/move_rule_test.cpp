// The moves the screen shows are the rule's: whole games between computers, each board drawn
// after a move checked against playMove of the board before it.
#include <gtest/gtest.h>

#include "harness.h"
#include "replay/replay_summary.h"

namespace {

TEST(MoveRule, WholeGamesDrawEveryMoveAsPlayMovePlaysIt) {
  struct Demo {
    uint64_t seed;
    const char* levels;  // South's, North's, who starts
  };
  // Low levels keep the games quick; between them they sow round the board and take
  // several pits at once.
  const Demo demos[] = {{1, "0 0 S"}, {2, "1 0 N"}, {7, "2 1 S"}, {12, "0 3 N"}, {21, "3 3 S"}};
  MovesSeen most;
  for (const Demo& demo : demos) {
    RunOptions options;
    options.seed = demo.seed;
    options.maxMs = 3000000;
    const GameRun run =
        runGame(std::string(kPastRules) + " " + demo.levels + " @2900000 Space q Space", options);
    std::istringstream trace(run.trace);
    MovesSeen seen;
    for (const std::string& fault : movesBreakingTheRule(summarizeTrace(trace), &seen))
      ADD_FAILURE() << "seed " << demo.seed << ", levels " << demo.levels << ": " << fault;
    EXPECT_GT(seen.moves, 20) << "seed " << demo.seed;
    most.moves += seen.moves;
    most.mostSown = std::max(most.mostSown, seen.mostSown);
    most.mostCaptured = std::max(most.mostCaptured, seen.mostCaptured);
  }
  EXPECT_GE(most.mostSown, 12) << "no move went round the board";
  EXPECT_GE(most.mostCaptured, 2) << "no move took more than one pit";
}

// The check itself: a move drawn with a seed in the wrong pit is named, and so is the next
// move, played from that board.
TEST(MoveRule, TheCheckNamesAMoveDrawnOtherwise) {
  const std::vector<std::string> summary = {
      "board   N  0 | a-f  4  4  4  4  4  4 | S  0 | A-F  4  4  4  4  4  4",
      "move 1 South E   N  0 | a-f  5  5  5  4  4  4 | S  0 | A-F  4  4  4  4  0  5",
      "move 2 North c   N  0 | a-f  5  5  0  5  5  6 | S  0 | A-F  4  5  4  4  0  5",
      "move 3 South F   N  0 | a-f  6  6  1  6  6  5 | S  0 | A-F  5  5  4  4  0  0"};
  const std::vector<std::string> faults = movesBreakingTheRule(summary);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].rfind("move 2 North c", 0), 0u) << faults[0];
  EXPECT_NE(
      faults[0].find("playMove gives N  0 | a-f  5  5  0  5  5  5 | S  0 | A-F  5  5  4  4  0  5"),
      std::string::npos)
      << faults[0];
  EXPECT_EQ(faults[1].rfind("move 3 South F", 0), 0u) << faults[1];
  EXPECT_TRUE(movesBreakingTheRule({summary[0], summary[1]}).empty());
  // Counts that do not make 48 seeds are named, not played.
  const std::vector<std::string> lost = movesBreakingTheRule(
      {"board   N  0 | a-f  4  4  4  4  4  4 | S  0 | A-F  4  4  4  4  3  4", summary[1]});
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_NE(lost[0].find("follows an unsound board"), std::string::npos) << lost[0];
}

}  // namespace
