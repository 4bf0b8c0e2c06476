// Token buckets and the count of connections from each address, on a clock the test moves.
#include "quotas.h"

#include <gtest/gtest.h>

namespace {

using relay::Clock;
using std::chrono::milliseconds;

TEST(RelayQuotas, ABucketGivesItsBurstThenItsRate) {
  Clock::time_point t{};
  relay::TokenBucket b(10, 20, t);  // ten a second, twenty at once
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(b.take(1, t)) << i;
  EXPECT_FALSE(b.take(1, t));
  EXPECT_FALSE(b.take(1, t + milliseconds(50)));
  EXPECT_TRUE(b.take(1, t + milliseconds(100)));
  EXPECT_FALSE(b.take(1, t + milliseconds(100)));
  // A refusal takes nothing: what a big request could not have is still there for a small one.
  EXPECT_FALSE(b.take(5, t + milliseconds(300)));
  EXPECT_TRUE(b.take(2, t + milliseconds(300)));
  // A long rest fills it to its burst, no more.
  t += std::chrono::hours(1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(b.take(1, t)) << i;
  EXPECT_FALSE(b.take(1, t));
  // A clock that steps back gives nothing.
  EXPECT_FALSE(b.take(1, t - std::chrono::seconds(5)));
  EXPECT_FALSE(b.take(1, t));
}

TEST(RelayQuotas, ConnectionsFromOneAddressAreCountedToTheirCap) {
  relay::AddressCounts counts(2);
  {
    relay::AddressTicket a = counts.take("192.0.2.1");
    relay::AddressTicket b = counts.take("192.0.2.1");
    ASSERT_TRUE(a.held() && b.held());
    EXPECT_FALSE(counts.take("192.0.2.1").held());
    EXPECT_TRUE(counts.take("192.0.2.2").held());  // another address has its own
    EXPECT_EQ(counts.count("192.0.2.2"), 0);       // and that ticket went at once
    relay::AddressTicket moved = std::move(b);     // a ticket moved counts once
    EXPECT_EQ(counts.count("192.0.2.1"), 2);
    moved.reset();
    EXPECT_EQ(counts.count("192.0.2.1"), 1);
    EXPECT_TRUE(counts.take("192.0.2.1").held());
  }
  EXPECT_EQ(counts.count("192.0.2.1"), 0);
  relay::AddressCounts unlimited(0);
  std::vector<relay::AddressTicket> many;
  for (int i = 0; i < 1000; ++i) {
    many.push_back(unlimited.take("192.0.2.1"));
    ASSERT_TRUE(many.back().held());
  }
}

}  // namespace
