/*
 * Keeps the open rooms by id, the deadlines of those whose host is away, and a bounded memory of
 * the closed ones. A host's leaving files a deadline, its return removes it, and a room found due
 * is only named: the caller must then close it. Closing moves the room out of the table and into
 * that memory. Deadlines hold bare pointers to rooms, so a room must lose its deadline before it
 * is destroyed.
 */
#include "rooms.h"

namespace relay {

void ClosedRooms::remember(const std::string& id, bool seatTaken, int64_t now) {
  // A few of the oldest go each time, so that no close pays for many; more come than go only
  // while the rooms closing are remembered for their whole lifetime.
  for (int i = 0; i < 4 && !queue_.empty(); ++i) {
    const Entry& oldest = queue_.front();
    if (oldest.forgetAt > now && queue_.size() < most_) break;
    ++work_;
    auto it = rooms_.find(oldest.id);
    // A room closed twice has two entries in the queue; only the one with the latest serial may
    // erase what the table holds.
    if (it != rooms_.end() && it->second.serial == oldest.serial) rooms_.erase(it);
    queue_.pop_front();
  }
  ++work_;
  // The queue stays in order even if the clock steps back.
  int64_t forgetAt = now + lifetime_;
  // With a lifetime of 100, a close at 50 is kept until 150; if the clock then says 40, the next
  // is kept until 150 too, not 140.
  if (!queue_.empty()) forgetAt = std::max(forgetAt, queue_.back().forgetAt);
  Remembered& r = rooms_[id];
  r.room.seatTaken = r.room.seatTaken || seatTaken;
  r.forgetAt = forgetAt;
  r.serial = ++serial_;
  queue_.push_back({id, forgetAt, r.serial});
}

const ClosedRoom* ClosedRooms::find(const std::string& id, int64_t now) const {
  auto it = rooms_.find(id);
  // An entry past its time may still be in the table, as only remember() erases, so its age is
  // checked here.
  if (it == rooms_.end() || it->second.forgetAt <= now) return nullptr;
  return &it->second.room;
}

Room* RoomTable::find(const std::string& id) {
  auto it = rooms_.find(id);
  return it == rooms_.end() ? nullptr : it->second.get();
}

Room& RoomTable::open(const std::string& id, int64_t issuedAt) {
  auto& slot = rooms_[id];
  // A room already open keeps its own issuedAt; the one passed in is ignored.
  if (!slot) slot = std::make_unique<Room>(id, issuedAt);
  return *slot;
}

std::vector<std::string> RoomTable::ids() const {
  std::vector<std::string> ids;
  ids.reserve(rooms_.size());
  for (const auto& [id, room] : rooms_) ids.push_back(id);
  return ids;
}

void RoomTable::stopWaiting(Room& room) {
  if (!room.waiting_) return;
  deadlines_.erase(room.deadline_);
  room.waiting_ = false;
}

void RoomTable::hostLeft(Room& room, Clock::time_point now) {
  // Leaves a room at most one deadline, even if its host is reported gone twice.
  stopWaiting(room);
  room.deadline_ = deadlines_.emplace(now + (room.seatTaken ? hostGrace_ : loneHostGrace_), &room);
  room.waiting_ = true;
}

void RoomTable::hostBack(Room& room) {
  stopWaiting(room);
}

Clock::time_point RoomTable::nextDeadline() const {
  return deadlines_.empty() ? Clock::time_point::max() : deadlines_.begin()->first;
}

std::string RoomTable::takeDue(Clock::time_point now) {
  if (deadlines_.empty() || deadlines_.begin()->first > now) return {};
  Room& room = *deadlines_.begin()->second;
  stopWaiting(room);
  return room.id;
}

std::unique_ptr<Room> RoomTable::close(const std::string& id, int64_t unixNow) {
  auto it = rooms_.find(id);
  if (it == rooms_.end()) return nullptr;
  std::unique_ptr<Room> room = std::move(it->second);
  rooms_.erase(it);
  stopWaiting(*room);
  // The table's own key is gone by now, so id must not be a reference to it; the room's id still
  // lives in room.
  closed_.remember(id, room->seatTaken, unixNow);
  return room;
}

}  // namespace relay
