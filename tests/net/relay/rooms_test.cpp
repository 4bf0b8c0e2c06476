// The rooms of one shard on a clock the test moves: how long a room waits for its host, and
// what is remembered of a room once closed.
#include "rooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using relay::Clock;
using std::chrono::seconds;

std::string roomId(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

relay::RoomTable makeTable() {
  return relay::RoomTable(seconds(180), seconds(15), 14400, 1000000);
}

TEST(RelayRooms, ARoomWaitsForItsHostThenIsDue) {
  relay::RoomTable table = makeTable();
  Clock::time_point t{};
  relay::Room& a = table.open(roomId(1), 1000);
  relay::Room& b = table.open(roomId(2), 1000);
  a.seatTaken = b.seatTaken = true;  // each had its guest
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
  relay::RoomTable table = makeTable();
  Clock::time_point t{};
  relay::Room& a = table.open(roomId(1), 1000);
  a.seatTaken = true;
  table.hostLeft(a, t);
  std::unique_ptr<relay::Room> closed = table.close(roomId(1), 2000);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->id, roomId(1));
  EXPECT_EQ(table.find(roomId(1)), nullptr);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.nextDeadline(), Clock::time_point::max());  // no longer waiting
  EXPECT_EQ(table.takeDue(t + seconds(1000)), "");
  const relay::ClosedRoom* remembered = table.closedRoom(roomId(1), 2000);
  ASSERT_TRUE(remembered);
  EXPECT_TRUE(remembered->seatTaken);
  EXPECT_FALSE(table.closedRoom(roomId(2), 2000));
  EXPECT_FALSE(table.close(roomId(1), 2000));
}

TEST(RelayRooms, ARoomNoGuestEverCameToWaitsLessForItsHost) {
  relay::RoomTable table = makeTable();
  Clock::time_point t{};
  relay::Room& lone = table.open(roomId(1), 1000);
  relay::Room& played = table.open(roomId(2), 1000);
  played.seatTaken = true;
  table.hostLeft(lone, t);
  table.hostLeft(played, t);
  EXPECT_EQ(table.takeDue(t + seconds(14)), "");
  EXPECT_EQ(table.takeDue(t + seconds(15)), lone.id);
  EXPECT_EQ(table.takeDue(t + seconds(179)), "");
  EXPECT_EQ(table.takeDue(t + seconds(180)), played.id);
  // Closed, it is remembered without a seat taken: its host may open it again.
  table.close(roomId(1), 5000);
  ASSERT_TRUE(table.closedRoom(roomId(1), 5000));
  EXPECT_FALSE(table.closedRoom(roomId(1), 5000)->seatTaken);
  // A grace shorter than the lone one is the shorter for both.
  relay::RoomTable quick(seconds(5), seconds(15), 14400, 100);
  relay::Room& r = quick.open(roomId(3), 1000);
  quick.hostLeft(r, t);
  EXPECT_EQ(quick.nextDeadline(), t + seconds(5));
}

TEST(RelayRooms, ClosedRoomsAreForgottenInTheOrderTheyClosed) {
  relay::ClosedRooms closed(100, 1000);
  closed.remember(roomId(1), true, 1000);
  closed.remember(roomId(2), false, 1050);
  ASSERT_TRUE(closed.find(roomId(1), 1099));
  EXPECT_TRUE(closed.find(roomId(1), 1099)->seatTaken);
  EXPECT_FALSE(closed.find(roomId(2), 1099)->seatTaken);
  EXPECT_FALSE(closed.find(roomId(1), 1100));  // its lifetime is over
  EXPECT_TRUE(closed.find(roomId(2), 1100));
  // Opened again and closed again: remembered anew, its seat still taken once it was, and
  // its first entry, when it goes, forgets nothing of the second.
  closed.remember(roomId(2), true, 1120);
  closed.remember(roomId(2), false, 1130);
  closed.remember(roomId(3), false, 1160);
  EXPECT_EQ(closed.size(), 2u);
  ASSERT_TRUE(closed.find(roomId(2), 1200));
  EXPECT_TRUE(closed.find(roomId(2), 1200)->seatTaken);
  EXPECT_FALSE(closed.find(roomId(2), 1230));
  // Past the most remembered, the oldest go first.
  relay::ClosedRooms small(14400, 3);
  for (int i = 1; i <= 5; ++i) small.remember(roomId(i), true, 1000);
  EXPECT_LE(small.size(), 4u);
  EXPECT_FALSE(small.find(roomId(1), 1000));
  EXPECT_TRUE(small.find(roomId(5), 1000));
}

// What a close costs does not grow with the rooms remembered: with 150,000 of them (which
// once stalled a room's messages for more than a second at each close), and while they are
// forgotten, each close looks at a few entries at most.
TEST(RelayRooms, AClosePaysTheSameWhateverIsRemembered) {
  relay::ClosedRooms closed(14400, 1000000);
  constexpr int kRooms = 150000;
  uint64_t most = 0;
  for (int i = 0; i < kRooms; ++i) {
    uint64_t before = closed.work();
    closed.remember(roomId(i), i % 2 == 0, 1000 + i / 100);
    most = std::max(most, closed.work() - before);
  }
  EXPECT_EQ(closed.size(), static_cast<size_t>(kRooms));
  EXPECT_LE(most, 5u);
  // Hours later all of them have expired; the closes that follow forget them a few at a time.
  for (int i = 0; i < kRooms; ++i) {
    uint64_t before = closed.work();
    closed.remember(roomId(kRooms + i), false, 20000 + i / 100);
    most = std::max(most, closed.work() - before);
  }
  EXPECT_LE(most, 5u);
  EXPECT_LE(closed.size(), static_cast<size_t>(kRooms) + 1);
  EXPECT_FALSE(closed.find(roomId(0), 20000));
  EXPECT_TRUE(closed.find(roomId(2 * kRooms - 1), 20000));
  std::printf("150,000 closed rooms remembered: at most %llu entries looked at by a close\n",
              static_cast<unsigned long long>(most));
}

}  // namespace
