#include "rooms.h"

namespace relay {

void ClosedRooms::remember(const std::string& id, int64_t issuedAt, int64_t now) {
  std::erase_if(expiry_, [now](const auto& entry) { return entry.second < now; });
  expiry_[id] = issuedAt + lifetime_;
}

Room* RoomTable::find(const std::string& id) {
  auto it = rooms_.find(id);
  return it == rooms_.end() ? nullptr : it->second.get();
}

Room& RoomTable::open(const std::string& id, int64_t issuedAt) {
  auto& slot = rooms_[id];
  if (!slot) slot = std::make_unique<Room>(id, issuedAt);
  return *slot;
}

void RoomTable::stopWaiting(Room& room) {
  if (!room.waiting_) return;
  deadlines_.erase(room.deadline_);
  room.waiting_ = false;
}

void RoomTable::hostLeft(Room& room, Clock::time_point now) {
  stopWaiting(room);
  room.deadline_ = deadlines_.emplace(now + hostGrace_, &room);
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
  closed_.remember(id, room->issuedAt, unixNow);
  return room;
}

}  // namespace relay
