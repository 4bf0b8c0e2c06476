#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Seed 42 gives the 32-bit stream published with the PCG reference code; a bound of
// 65535 keeps the high half of each product, so the draws follow from it directly.
TEST(Random, FollowsThePcgReferenceStream) {
  const uint32_t reference[6] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                 0x83d2f293, 0xbfa4784b, 0xcbed606e};
  seedRandom(42);
  for (uint32_t r : reference)
    EXPECT_EQ(randomBelow(65535), static_cast<uint16_t>((uint64_t{r} * 65535) >> 32));
}

TEST(Random, PinnedDraws) {
  seedRandom(20240101);
  const uint16_t expected[8] = {64, 80, 41, 73, 50, 23, 58, 49};
  for (uint16_t e : expected) EXPECT_EQ(randomBelow(100), e);
  seedRandom(1);
  uint16_t last = 99;
  for (int i = 0; i < 1000; ++i) last = randomBelow(6);
  EXPECT_EQ(last, 0);
}

TEST(Random, ZeroAndOneBoundsGiveZero) {
  seedRandom(7);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(randomBelow(0), 0);
    EXPECT_EQ(randomBelow(1), 0);
  }
}

TEST(Random, DrawsStayBelowTheBoundAndReachEveryValue) {
  seedRandom(3);
  for (uint16_t n : {2, 3, 6, 7, 12, 100}) {
    std::vector<int> seen(n);
    for (int i = 0; i < 200 * n; ++i) {
      uint16_t v = randomBelow(n);
      ASSERT_LT(v, n);
      ++seen[v];
    }
    // Uniform: every value near its share of 200 draws.
    for (uint16_t v = 0; v < n; ++v) EXPECT_NEAR(seen[v], 200, 60) << "n " << n << " value " << v;
  }
  for (int i = 0; i < 1000; ++i) ASSERT_LT(randomBelow(65535), 65535);
}

TEST(Random, ASeedFixesTheSequence) {
  auto draws = [](uint64_t seed) {
    seedRandom(seed);
    std::vector<uint16_t> v;
    for (int i = 0; i < 32; ++i) v.push_back(randomBelow(1000));
    return v;
  };
  EXPECT_EQ(draws(5), draws(5));
  EXPECT_NE(draws(5), draws(6));
}

}  // namespace
