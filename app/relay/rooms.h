// The rooms of one shard: who is in each, how long a room waits for its host, and the rooms
// closed here. Plain data: the peers are only pointers to it, and the time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace relay {

using Clock = std::chrono::steady_clock;

class Peer;
using PeerPtr = std::shared_ptr<Peer>;

struct Room {
  Room(std::string roomId, int64_t issued) : id(std::move(roomId)), issuedAt(issued) {}

  std::string id;
  PeerPtr host;
  PeerPtr guest;
  std::vector<PeerPtr> spectators;
  uint8_t seat[16] = {};
  bool seatClaimed = false;
  uint32_t nextId = 1;
  int64_t issuedAt = 0;  // when its tokens were minted (Unix seconds)

 private:
  friend class RoomTable;
  using Deadlines = std::multimap<Clock::time_point, Room*>;
  bool waiting_ = false;  // for its host, until deadline_
  Deadlines::iterator deadline_;
};

// Rooms closed here, kept until their tokens would have expired, so that their host token
// cannot open them again.
class ClosedRooms {
 public:
  explicit ClosedRooms(int64_t tokenLifetimeSeconds) : lifetime_(tokenLifetimeSeconds) {}
  void remember(const std::string& id, int64_t issuedAt, int64_t now);
  bool contains(const std::string& id) const { return expiry_.count(id) != 0; }
  size_t size() const { return expiry_.size(); }

 private:
  int64_t lifetime_;
  std::unordered_map<std::string, int64_t> expiry_;
};

class RoomTable {
 public:
  RoomTable(Clock::duration hostGrace, int64_t tokenLifetimeSeconds)
      : hostGrace_(hostGrace), closed_(tokenLifetimeSeconds) {}
  RoomTable(const RoomTable&) = delete;
  RoomTable& operator=(const RoomTable&) = delete;

  Room* find(const std::string& id);
  Room& open(const std::string& id, int64_t issuedAt);
  bool wasClosed(const std::string& id) const { return closed_.contains(id); }
  size_t size() const { return rooms_.size(); }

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

  Clock::duration hostGrace_;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
  Room::Deadlines deadlines_;
  ClosedRooms closed_;
};

}  // namespace relay
