// The same seed and key script give the same trace, byte for byte.
#include <gtest/gtest.h>

#include "harness.h"

TEST(Determinism, SameSeedAndKeysSameTrace) {
  // A demonstration game at two levels, opened on the parameters screen along the way.
  const std::string keys = std::string(kPastRules) + " 6 2 N @60000 p ² Space @61000 Space";
  RunOptions options;
  options.seed = 5;
  options.maxMs = 400000;
  const GameRun first = runGame(keys, options);
  const GameRun second = runGame(keys, options);
  ASSERT_GT(first.events.size(), 1000u);
  EXPECT_EQ(first.trace, second.trace);
  options.seed = 6;
  const GameRun other = runGame(keys, options);
  EXPECT_NE(first.trace, other.trace);
}
