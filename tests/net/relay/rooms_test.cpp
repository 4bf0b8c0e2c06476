// The rooms of one shard on a clock the test moves: how long a room waits for its host, and
// what is remembered of a room once closed.
#include "rooms.h"

#include <gtest/gtest.h>

namespace {

using relay::Clock;
using std::chrono::seconds;

std::string roomId(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

TEST(RelayRooms, ARoomWaitsForItsHostThenIsDue) {
  relay::RoomTable table(seconds(180), 14400);
  Clock::time_point t{};
  relay::Room& a = table.open(roomId(1), 1000);
  relay::Room& b = table.open(roomId(2), 1000);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.nextDeadline(), Clock::time_point::max());
  table.hostLeft(a, t);
  table.hostLeft(b, t + seconds(10));
  EXPECT_EQ(table.nextDeadline(), t + seconds(180));
  EXPECT_EQ(table.takeDue(t + seconds(179)), "");
  EXPECT_EQ(table.takeDue(t + seconds(180)), a.id);
  EXPECT_EQ(table.takeDue(t + seconds(180)), "");  // taken once
  // A host that comes back stops the wait; leaving again starts a new one.
  table.hostBack(b);
  EXPECT_EQ(table.takeDue(t + seconds(1000)), "");
  table.hostLeft(b, t + seconds(1000));
  table.hostLeft(b, t + seconds(1100));  // left twice: the later counts
  EXPECT_EQ(table.takeDue(t + seconds(1180)), "");
  EXPECT_EQ(table.nextDeadline(), t + seconds(1280));
  EXPECT_EQ(table.takeDue(t + seconds(1280)), b.id);
}

TEST(RelayRooms, AClosedRoomLeavesTheTableAndIsRemembered) {
  relay::RoomTable table(seconds(180), 14400);
  Clock::time_point t{};
  relay::Room& a = table.open(roomId(1), 1000);
  a.seatClaimed = true;
  table.hostLeft(a, t);
  std::unique_ptr<relay::Room> closed = table.close(roomId(1), 2000);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->id, roomId(1));
  EXPECT_EQ(table.find(roomId(1)), nullptr);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.nextDeadline(), Clock::time_point::max());  // no longer waiting
  EXPECT_EQ(table.takeDue(t + seconds(1000)), "");
  EXPECT_TRUE(table.wasClosed(roomId(1)));
  EXPECT_FALSE(table.wasClosed(roomId(2)));
  EXPECT_FALSE(table.close(roomId(1), 2000));
}

}  // namespace
