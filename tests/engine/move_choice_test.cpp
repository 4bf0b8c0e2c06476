// The computer's choice: search, noise and tie-break draws in their fixed order.
#include "engine/move_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/random.h"

namespace {

constexpr Board kMidGame = {5, 0, 3, 1, 6, 2, 0, 7, 4, 0, 9, 2, 6, 3};
constexpr Board kSinglePit = {10, 0, 0, 0, 0, 0, 2, 12, 4, 4, 4, 4, 4, 4};

// Choices worked out once on the game's own random stream; a change in the searches, the
// noise or the order of the draws changes them.
struct ChoiceCase {
  const char* name;
  Board board;
  Side side;
  uint8_t depth, noise;
  uint64_t seed;
  uint8_t pit;
  int16_t best;
  std::vector<int16_t> scores;
};

class MoveChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(MoveChoiceTest, ChoosesAsWorkedOut) {
  const ChoiceCase& c = GetParam();
  seedRandom(c.seed);
  const MoveChoice choice = chooseMove(c.board, c.side, c.depth, c.noise, randomBelow);
  EXPECT_EQ(choice.pit, c.pit);
  EXPECT_EQ(choice.bestScore, c.best);
  EXPECT_EQ(std::vector<int16_t>(choice.scores, choice.scores + choice.candidateCount), c.scores);
  for (int i = 0; i < choice.candidateCount; ++i)
    EXPECT_GT(c.board[choice.pits[i]], 0) << "candidate " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Computer, MoveChoiceTest,
    testing::Values(
        // Every candidate scores 5 at depth 0: the choice rests on the draws alone.
        ChoiceCase{"TieBreaksSeed1", kStartBoard, South, 0, 0, 1, 10, 5, {5, 5, 5, 5, 5, 5}},
        ChoiceCase{"TieBreaksSeed2", kStartBoard, South, 0, 0, 2, 12, 5, {5, 5, 5, 5, 5, 5}},
        ChoiceCase{"TieBreaksSeed4", kStartBoard, South, 0, 0, 4, 9, 5, {5, 5, 5, 5, 5, 5}},
        ChoiceCase{"TieBreaksSeed8", kStartBoard, South, 0, 0, 8, 13, 5, {5, 5, 5, 5, 5, 5}},
        ChoiceCase{"NoiseSeed1", kStartBoard, South, 0, 3, 1, 10, 7, {6, 5, 7, 6, 6, 5}},
        ChoiceCase{"NoiseSeed3", kStartBoard, South, 0, 3, 3, 9, 7, {7, 7, 7, 5, 5, 5}},
        ChoiceCase{
            "LevelZeroNoiseSeed1", kStartBoard, North, 1, 32, 1, 3, 29, {17, 5, 29, 20, 21, 6}},
        ChoiceCase{
            "LevelZeroNoiseSeed4", kStartBoard, North, 1, 32, 4, 4, 34, {-1, 19, 21, 34, 19, 12}},
        ChoiceCase{"MidGameDeeperSeed1", kMidGame, North, 4, 3, 1, 4, -37, {-610, -753, -37, -639}},
        ChoiceCase{"MidGameDeeperSeed2", kMidGame, North, 4, 3, 2, 4, -39, {-610, -752, -39, -640}},
        ChoiceCase{"SinglePit", kSinglePit, North, 2, 3, 3, 6, -486, {-486}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// A random source that hands out given draws and notes what each was asked for.
std::vector<uint16_t> givenDraws;
std::vector<uint16_t> askedBounds;
uint16_t scriptedDraw(uint16_t n) {
  askedBounds.push_back(n);
  const uint16_t value = givenDraws.empty() ? 0 : givenDraws.front();
  if (!givenDraws.empty()) givenDraws.erase(givenDraws.begin());
  return value;
}

// The noise after each candidate's search, then a draw below 3 only for a score equal to
// the best so far; a 0 there prefers the later pit.
TEST(MoveChoiceDraws, NoiseForEachCandidateThenTieBreaksOnEqualScores) {
  // At depth 0 every opening move scores 5: noise 1, 0, 1, 0, 0, 1 gives 6 5 6 5 5 6, so the
  // third and the sixth candidates tie with the best and draw below 3.
  givenDraws = {1, 0, 1, 0 /*tie: taken*/, 0, 0, 1, 2 /*tie: left*/};
  askedBounds.clear();
  const MoveChoice choice = chooseMove(kStartBoard, South, 0, 4, scriptedDraw);
  const std::vector<uint16_t> expected = {4, 4, 4, 3, 4, 4, 4, 3};
  EXPECT_EQ(askedBounds, expected);
  EXPECT_EQ(choice.pit, 10);
  EXPECT_EQ(choice.bestScore, 6);
  EXPECT_EQ(std::vector<int16_t>(choice.scores, choice.scores + 6),
            (std::vector<int16_t>{6, 5, 6, 5, 5, 6}));
}

TEST(MoveChoiceDraws, NoSeedsNoChoiceAndNoDraw) {
  askedBounds.clear();
  const MoveChoice choice =
      chooseMove({20, 0, 0, 0, 0, 0, 0, 10, 3, 3, 3, 3, 3, 3}, North, 3, 3, scriptedDraw);
  EXPECT_EQ(choice.pit, 0);
  EXPECT_EQ(choice.bestScore, kScoreFloor);
  EXPECT_EQ(choice.candidateCount, 0);
  EXPECT_TRUE(askedBounds.empty());
}

}  // namespace
