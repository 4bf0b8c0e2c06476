#include "engine/levels.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
  char levelChar;
  uint8_t progress;
  int64_t moveNumber;
  uint8_t emptyPitCount;
  uint8_t previousDepth;
  uint8_t depth;
  uint8_t noise;
};

// Every band edge of the table, then the late-game and single-pit rules on top.
const LevelCase kLevelCases[] = {
    {'0', 0, 10, 2, 4, 0, 32},
    {'0', 53, 10, 2, 4, 0, 32},
    {'1', 30, 10, 2, 4, 0, 16},
    {'2', 30, 10, 2, 4, 0, 8},
    {'3', 16, 10, 2, 9, 0, 3},
    {'3', 17, 10, 2, 9, 1, 3},
    {'3', 26, 10, 2, 9, 1, 3},
    {'3', 27, 10, 2, 9, 2, 3},
    {'3', 53, 10, 2, 9, 2, 3},
    {'4', 16, 10, 2, 9, 1, 3},
    {'4', 17, 10, 2, 9, 2, 3},
    {'4', 30, 10, 2, 9, 2, 3},
    {'4', 31, 10, 2, 9, 3, 3},
    {'5', 10, 10, 2, 9, 2, 3},
    {'5', 11, 10, 2, 9, 3, 3},
    {'5', 25, 10, 2, 9, 3, 3},
    {'5', 26, 10, 2, 9, 4, 3},
    {'5', 41, 10, 2, 9, 4, 3},
    {'5', 42, 10, 2, 9, 5, 3},
    {'6', 6, 10, 2, 9, 2, 3},
    {'6', 7, 10, 2, 9, 3, 3},
    {'6', 16, 10, 2, 9, 3, 3},
    {'6', 17, 10, 2, 9, 4, 3},
    {'6', 36, 10, 2, 9, 4, 3},
    {'6', 37, 10, 2, 9, 6, 3},
    {'7', 3, 10, 2, 9, 2, 3},
    {'7', 4, 10, 2, 9, 4, 3},
    {'7', 10, 10, 2, 9, 4, 3},
    {'7', 11, 10, 2, 9, 5, 3},
    {'7', 22, 10, 2, 9, 5, 3},
    {'7', 23, 10, 2, 9, 6, 3},
    {'7', 36, 10, 2, 9, 6, 3},
    {'7', 37, 10, 2, 9, 7, 3},
    {'8', 0, 10, 2, 0, 3, 3},
    {'8', 1, 10, 2, 0, 3, 3},
    {'8', 2, 10, 2, 0, 5, 3},
    {'8', 15, 10, 2, 0, 5, 3},
    {'8', 16, 10, 2, 0, 6, 3},
    {'8', 34, 10, 2, 0, 6, 3},
    {'8', 35, 10, 2, 0, 7, 3},
    {'8', 41, 10, 2, 0, 7, 3},
    {'8', 42, 10, 2, 0, 9, 3},
    {'9', 6, 10, 2, 0, 6, 3},
    {'9', 7, 10, 2, 0, 7, 3},
    {'9', 30, 10, 2, 0, 7, 3},
    {'9', 31, 10, 2, 0, 8, 3},
    {'9', 40, 10, 2, 0, 8, 3},
    {'9', 41, 10, 2, 0, 9, 3},
    {'9', 53, 10, 2, 0, 9, 3},
    // The weak levels search at depth 0 at any progress; beyond the table a strong level's
    // depth stays as it was.
    {'0', 54, 1, 0, 4, 0, 32},
    {'1', 200, 10, 2, 12, 0, 16},
    {'2', 255, 10, 2, 9, 0, 8},
    {'9', 54, 10, 2, 4, 4, 3},
    {'3', 200, 10, 2, 12, 12, 3},
    // A person's side: only the noise is set.
    {'\0', 20, 10, 2, 5, 5, 3},
    {'H', 20, 10, 2, 12, 12, 3},
    {'H', 20, 191, 2, 2, 6, 0},
    // From move 191: at least depth 6 and no noise.
    {'0', 20, 190, 2, 0, 0, 32},
    {'0', 20, 191, 2, 0, 6, 0},
    {'9', 45, 191, 2, 0, 9, 0},
    {'5', 45, 5000, 2, 0, 6, 0},
    // One playable pit: depth 0 last of all, the noise untouched.
    {'9', 45, 10, 5, 7, 0, 3},
    {'0', 45, 10, 5, 7, 0, 32},
    {'9', 45, 191, 5, 7, 0, 0},
    {'9', 45, 10, 6, 7, 9, 3},
};

class LevelSettingsTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelSettingsTest, FollowsTheTable) {
  const LevelCase& c = GetParam();
  const LevelSettings settings = levelSettingsFor(static_cast<uint8_t>(c.levelChar), c.progress,
                                                  c.moveNumber, c.emptyPitCount, c.previousDepth);
  EXPECT_EQ(settings.searchDepth, c.depth);
  EXPECT_EQ(settings.noiseRange, c.noise);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelSettingsTest, testing::ValuesIn(kLevelCases));

}  // namespace
