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

TEST(RelayQuotas, AnIPv6ClientCountsByItsSlash64) {
  struct Case {
    const char* address;
    const char* key;
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"::FFFF:c000:0201", "192.0.2.1"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::7", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:0:0:0:8", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::9]", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"::1", "::/64"},
      {"::192.0.2.1", "::/64"},  // not a mapped address: an IPv6 one
      {"?", "?"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(relay::addressKey(c.address), c.key);
  }
  relay::AddressCounts counts(2);
  relay::AddressTicket a = counts.take("2001:db8:1:2::1");
  relay::AddressTicket b = counts.take("2001:db8:1:2:ffff:ffff:ffff:ffff");
  EXPECT_FALSE(counts.take("2001:db8:1:2::3").held());
  EXPECT_TRUE(counts.take("2001:db8:1:3::3").held());
  relay::AddressTicket c = counts.take("::ffff:192.0.2.1");
  relay::AddressTicket d = counts.take("192.0.2.1");
  EXPECT_FALSE(counts.take("192.0.2.1").held());
}

TEST(RelayQuotas, ConnectionsFitUnderTheLimitOfOpenFiles) {
  struct Case {
    uint64_t openFiles;
    int threads;
    int connections, files;
  };
  const Case cases[] = {
      {0, 4, 0, 0},     {36, 4, 0, 0},      {64, 4, 24, 4},
      {64, 1, 36, 4},   {1024, 4, 927, 61}, {1 << 20, 4, (1 << 20) - 36 - 256, 256},
      {300, 64, 20, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.openFiles) + " files, " + std::to_string(c.threads));
    relay::DescriptorBudget b = relay::descriptorBudget(c.openFiles, c.threads);
    EXPECT_EQ(b.connections, c.connections);
    EXPECT_EQ(b.files, c.files);
  }
  // The limit asked for holds what was wanted, and never more than the limit.
  for (int threads : {1, 4, 64}) {
    for (int connections : {1, 100, 20000, 1000000}) {
      uint64_t limit = relay::descriptorsFor(connections, threads);
      relay::DescriptorBudget b = relay::descriptorBudget(limit, threads);
      EXPECT_GE(b.connections, connections);
      EXPECT_LE(static_cast<uint64_t>(b.connections + b.files) + 16 + 4 * (threads + 1), limit);
    }
  }
}

}  // namespace
