// The rooms of one shard: who is in each, how long a room waits for its host, and the rooms
// closed here. Plain data: the peers are only pointers to it, and the time is passed in.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quotas.h"
#include "token.h"

namespace relay {

class Peer;
using PeerPtr = std::shared_ptr<Peer>;

struct Room {
  Room(std::string roomId, int64_t issued) : id(std::move(roomId)), issuedAt(issued) {}

  std::string id;
  PeerPtr host;
  PeerPtr guest;
  std::vector<PeerPtr> spectators;
  uint8_t seat[kSeatKeyBytes] = {};  // its seat key, the same on every relay of the site
  // The guest role goes only to a connection that shows the seat key: a guest came here, or
  // to the relay that held the room before (its host said so), or before it closed here.
  bool seatTaken = false;
  TokenBucket joins;  // guests and spectators let in
  uint32_t nextId = 1;
  int64_t issuedAt = 0;  // when its tokens were minted (Unix seconds)

 private:
  friend class RoomTable;
  using Deadlines = std::multimap<Clock::time_point, Room*>;
  bool waiting_ = false;  // for its host, until deadline_
  Deadlines::iterator deadline_;
};

// What is remembered of a room closed here.
struct ClosedRoom {
  bool seatTaken = false;  // a guest had its seat
};

// Rooms closed here, remembered as long as their tokens could still be good. The lifetime is
// one constant, so the rooms are forgotten in the order they closed: a queue beside the
// table, and what each close costs does not grow with the number remembered.
class ClosedRooms {
 public:
  ClosedRooms(int64_t lifetimeSeconds, size_t most) : lifetime_(lifetimeSeconds), most_(most) {}
  // A seat once taken stays taken, through a reopening and a close again.
  void remember(const std::string& id, bool seatTaken, int64_t now);
  // What is remembered of a room, or nullptr.
  const ClosedRoom* find(const std::string& id, int64_t now) const;
  size_t size() const { return rooms_.size(); }
  // The entries looked at so far, for the tests to count.
  uint64_t work() const { return work_; }

 private:
  struct Entry {
    std::string id;
    int64_t forgetAt;
    uint64_t serial;  // an older entry of a room closed again forgets nothing
  };
  struct Remembered {
    ClosedRoom room;
    int64_t forgetAt;
    uint64_t serial;
  };
  int64_t lifetime_;
  size_t most_;
  std::deque<Entry> queue_;
  std::unordered_map<std::string, Remembered> rooms_;
  uint64_t serial_ = 0, work_ = 0;
};

class RoomTable {
 public:
  // A room waits hostGrace for its host, loneHostGrace if no guest ever came.
  RoomTable(Clock::duration hostGrace, Clock::duration loneHostGrace, int64_t tokenLifetimeSeconds,
            size_t mostClosed)
      : hostGrace_(hostGrace),
        loneHostGrace_(std::min(hostGrace, loneHostGrace)),
        closed_(tokenLifetimeSeconds, mostClosed) {}
  RoomTable(const RoomTable&) = delete;
  RoomTable& operator=(const RoomTable&) = delete;

  Room* find(const std::string& id);
  Room& open(const std::string& id, int64_t issuedAt);
  const ClosedRoom* closedRoom(const std::string& id, int64_t unixNow) const {
    return closed_.find(id, unixNow);
  }
  const ClosedRooms& closed() const { return closed_; }
  size_t size() const { return rooms_.size(); }
  std::vector<std::string> ids() const;

  // The host left: the room waits for it so long, then is due to close.
  void hostLeft(Room& room, Clock::time_point now);
  // The host is back: the room no longer waits.
  void hostBack(Room& room);
  // When the first room waiting for its host is due; Clock::time_point::max() if none waits.
  Clock::time_point nextDeadline() const;
  // A room whose host stayed away past its deadline, no longer waiting; empty if none.
  std::string takeDue(Clock::time_point now);

  // Closes a room: it leaves the table (its peers with it, for the caller to close) and is
  // remembered as closed.
  std::unique_ptr<Room> close(const std::string& id, int64_t unixNow);

 private:
  void stopWaiting(Room& room);

  Clock::duration hostGrace_, loneHostGrace_;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
  Room::Deadlines deadlines_;
  ClosedRooms closed_;
};

}  // namespace relay
