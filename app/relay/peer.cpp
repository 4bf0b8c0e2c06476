#include "peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>

#include "token.h"

namespace relay {

Message makeMessage(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void Peer::accept(http::request<http::string_body>&& request, Route route) {
  route_ = std::move(route);
  websocket::stream_base::timeout timeouts =
      websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = std::chrono::seconds(server_.config.idleSeconds);
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(route_.role == net::Role::kHost ? net::kMaxMessageBytes
                                                       : net::kMaxScreenMessageBytes);
  ws_.binary(true);
  // What the kernel holds for a screen that does not read is bounded too, not left to
  // grow to the system's most; a whole picture still fits twice.
  beast::error_code ec;
  ws_.next_layer().socket().set_option(asio::socket_base::send_buffer_size(512 * 1024), ec);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->join();
  });
}

void Peer::send(const Message& m) {
  if (closing_) return;
  // A backlog, not one big message, is what makes a screen too slow.
  if (!queue_.empty() && queuedBytes_ + m->size() > server_.config.maxQueuedBytes) {
    closeWith(websocket::close_code::policy_error, "too slow");
    return;
  }
  queuedBytes_ += m->size();
  queue_.push_back(m);
  if (!writing_) writeNext();
}

void Peer::closeWith(uint16_t code, const char* reason) {
  if (closing_) return;
  closing_ = true;
  detach();
  // Drop what waits, but not the message being written.
  while (queue_.size() > (writing_ ? 1u : 0u)) queue_.pop_back();
  closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
  if (!writing_) startClose();
}

void Peer::readNext() {
  ws_.async_read(buffer_,
                 [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
}

void Peer::onRead(beast::error_code ec) {
  if (ec) {
    // Closed by either side, timed out, or a frame Beast refused (it has sent 1002 or 1009).
    detach();
    return;
  }
  if (closing_) return;
  if (!ws_.got_binary()) {
    closeWith(websocket::close_code::unknown_data, "binary messages only");
    return;
  }
  std::span<const uint8_t> bytes(static_cast<const uint8_t*>(buffer_.data().data()),
                                 buffer_.size());
  net::Header header;
  net::Error e = net::readHeader(bytes, header);
  if (e == net::Error::kUnknownType) {
    closeWith(websocket::close_code::unknown_data, "unknown message type");
    return;
  }
  if (e != net::Error::kNone) {
    closeWith(websocket::close_code::protocol_error, net::errorName(e));
    return;
  }
  auto now = Clock::now();
  if (!messages_.take(1, now) || !bytes_.take(static_cast<double>(bytes.size()), now)) {
    closeWith(websocket::close_code::policy_error, "rate");
    return;
  }
  Message m = makeMessage(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  buffer_.consume(buffer_.size());
  // A whole picture grows the buffer; a room should not keep that between pictures.
  if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();
  route(header, m);
  if (!closing_) readNext();
}

void Peer::writeNext() {
  writing_ = true;
  ws_.async_write(asio::buffer(*queue_.front()),
                  [self = shared_from_this()](beast::error_code ec, size_t) { self->onWrite(ec); });
}

void Peer::onWrite(beast::error_code ec) {
  writing_ = false;
  if (!queue_.empty()) {
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
  }
  if (ec) {
    queue_.clear();
    queuedBytes_ = 0;
    return;  // the read ends too, and detaches
  }
  if (closing_) {
    startClose();
  } else if (!queue_.empty()) {
    writeNext();
  }
}

void Peer::startClose() {
  queue_.clear();
  queuedBytes_ = 0;
  ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
}

void Peer::join() {
  const Config& c = server_.config;
  if (!counted_.held()) {
    closeWith(websocket::close_code::policy_error, "too many connections from one address");
    return;
  }
  if (!isRoomId(route_.room)) {
    closeWith(kCloseBadAddress, "not a room");
    return;
  }
  auto now = Clock::now();
  if (route_.role == net::Role::kHost) {
    messages_.set(c.hostMessagesPerSecond, c.hostMessageBurst, now);
    bytes_.set(c.hostBytesPerSecond, c.hostByteBurst, now);
    joinAsHost();
  } else {
    messages_.set(c.screenMessagesPerSecond, c.screenMessageBurst, now);
    bytes_.set(c.screenMessagesPerSecond * net::kMaxScreenMessageBytes,
               c.screenMessageBurst * net::kMaxScreenMessageBytes, now);
    joinAsGuest();
  }
  if (!closing_) readNext();
}

void Peer::joinAsHost() {
  const Config& c = server_.config;
  int64_t now = unixNow();
  int64_t issued = now;
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kHost, route_.token, now,
                                c.tokenLifetimeSeconds, &issued);
  if (check == TokenCheck::kForged) {
    closeWith(kCloseTokenRefused, "token refused");
    return;
  }
  Room* room = shard_.rooms.find(route_.room);
  if (!room) {
    // The first connection of its host opens a room; a room closed here opens again only
    // if no guest ever had its seat.
    const ClosedRoom* closed = shard_.rooms.closedRoom(route_.room, now);
    if (check == TokenCheck::kExpired || (closed && closed->seatTaken)) {
      closeWith(kCloseNoRoom, "room closed or expired");
      return;
    }
    if (server_.roomCount >= c.maxRooms) {
      closeWith(websocket::close_code::try_again_later, "too many rooms");
      return;
    }
    room = &shard_.rooms.open(route_.room, issued);
    ++server_.roomCount;
  }
  if (room->host) {
    closeWith(kCloseHostPresent, "the room has its host");
    return;
  }
  shard_.hostBack(*room);
  room->host = shared_from_this();
  room_ = room;
  role_ = net::Role::kHost;
  id_ = room->nextId++;
  welcome(*room);
  std::vector<uint8_t> joined;
  net::encodePeer(net::Type::kPeerJoined, {role_, id_}, joined);
  Message m = makeMessage(std::move(joined));
  if (room->guest) room->guest->send(m);
  for (auto& s : room->spectators) s->send(m);
}

void Peer::joinAsGuest() {
  const Config& c = server_.config;
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kGuest, route_.token, unixNow(),
                                c.tokenLifetimeSeconds);
  if (check == TokenCheck::kForged) {
    closeWith(kCloseTokenRefused, "token refused");
    return;
  }
  Room* found = shard_.rooms.find(route_.room);
  if (!found) {
    closeWith(kCloseNoRoom, "no such room");
    return;
  }
  Room& room = *found;
  if (!route_.seat.empty()) {
    // A guest coming back takes its place again, from whichever connection it had.
    if (!room.seatClaimed || route_.seat != toHex(room.seat, sizeof room.seat)) {
      closeWith(kCloseTokenRefused, "seat refused");
      return;
    }
    if (room.guest) room.guest->closeWith(kCloseReplaced, "replaced by a newer connection");
    role_ = net::Role::kGuest;
  } else if (!room.seatClaimed) {
    if (!systemRandom(room.seat, sizeof room.seat)) {
      closeWith(websocket::close_code::internal_error, "no randomness");
      return;
    }
    room.seatClaimed = true;
    role_ = net::Role::kGuest;
  } else if (static_cast<int>(room.spectators.size()) < c.spectatorCap) {
    role_ = net::Role::kSpectator;
  } else {
    closeWith(kCloseRoomFull, "room full");
    return;
  }
  room_ = &room;
  id_ = room.nextId++;
  if (role_ == net::Role::kGuest) {
    room.guest = shared_from_this();
  } else {
    room.spectators.push_back(shared_from_this());
  }
  welcome(room);
  std::vector<uint8_t> joined;
  net::encodePeer(net::Type::kPeerJoined, {role_, id_}, joined);
  sendToHost(makeMessage(std::move(joined)));
}

void Peer::welcome(Room& room) {
  net::Welcome w;
  w.role = role_;
  w.id = id_;
  w.hostPresent = room.host != nullptr;
  w.guestPresent = room.guest != nullptr;
  if (role_ == net::Role::kGuest) std::memcpy(w.seat, room.seat, sizeof w.seat);
  std::vector<uint8_t> bytes;
  net::encodeWelcome(w, bytes);
  send(makeMessage(std::move(bytes)));
}

void Peer::detach() {
  if (!room_) return;
  Room& room = *room_;
  room_ = nullptr;
  PeerPtr self = shared_from_this();
  std::vector<uint8_t> left;
  net::encodePeer(net::Type::kPeerLeft, {role_, id_}, left);
  Message m = makeMessage(std::move(left));
  if (room.host == self) {
    room.host.reset();
    if (room.guest) room.guest->send(m);
    for (auto& s : room.spectators) s->send(m);
    // The room waits a while for its host, then closes.
    shard_.hostLeft(room);
    return;
  }
  if (room.guest == self) {
    room.guest.reset();
  } else {
    auto it = std::find(room.spectators.begin(), room.spectators.end(), self);
    if (it == room.spectators.end()) return;
    room.spectators.erase(it);
  }
  if (room.host) room.host->send(m);
}

void Peer::route(const net::Header& header, const Message& m) {
  using net::Type;
  if (!room_) return;
  Room& room = *room_;
  bool fromHost = role_ == net::Role::kHost;
  switch (header.type) {
    case Type::kUpdate:
    case Type::kPicture:
    case Type::kControl:
      if (fromHost) {
        if (room.guest) room.guest->send(m);
        for (auto& s : room.spectators) s->send(m);
        return;
      }
      break;
    case Type::kInput:
      if (role_ == net::Role::kGuest) {
        sendToHost(m);
        return;
      }
      if (role_ == net::Role::kSpectator) return;  // watchers' keys count for nothing
      break;
    case Type::kAskPicture:
      if (!fromHost) {
        // One a second is plenty; more are dropped, not punished.
        auto now = Clock::now();
        if (now - lastAsk_ >= std::chrono::seconds(1)) {
          lastAsk_ = now;
          sendToHost(m);
        }
        return;
      }
      break;
    case Type::kAddressed:
    case Type::kHello:
    case Type::kPing:
    case Type::kPong:
    case Type::kWelcome:
    case Type::kPeerJoined:
    case Type::kPeerLeft:
      break;
  }
  closeWith(websocket::close_code::policy_error, "not a message this role sends");
}

}  // namespace relay
