#include "peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>

#include "token.h"

namespace relay {

void Peer::accept(http::request<http::string_body>&& request, Route route) {
  route_ = std::move(route);
  // A silent connection (a network gone without a word) is closed within the idle time: Beast
  // pings at half of it, and a live page's browser answers.
  websocket::stream_base::timeout timeouts =
      websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = std::chrono::seconds(server_.config.idleSeconds);
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  // Nothing before the hello is longer than it.
  ws_.read_message_max(net::kMaxHelloBytes);
  // What the kernel holds for a screen that does not read is bounded too, not left to
  // grow to the system's most; a whole picture still fits twice.
  beast::error_code ec;
  outbox_.socket().set_option(asio::socket_base::send_buffer_size(512 * 1024), ec);
  outbox_.setOwner(weak_from_this());
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->accepted_ = true;
    self->outbox_.upgraded();
    if (self->shard_.stopping) {
      self->closeWith(kCloseGoingAway, "the relay is stopping");
    } else if (!self->counted_.held()) {
      self->closeWith(kClosePolicy, "too many connections from one address");
    } else if (!isRoomId(self->route_.room)) {
      self->closeWith(kCloseBadAddress, "not a room");
    } else {
      self->helloTimer_.expires_after(
          std::chrono::milliseconds(750 * self->server_.config.idleSeconds));
      self->helloTimer_.async_wait([weak = self->weak_from_this()](beast::error_code tec) {
        auto peer = weak.lock();
        if (!tec && peer && !peer->greeted_) peer->closeWith(kClosePolicy, "hello first");
      });
    }
    if (!self->closing_) self->readNext();
  });
}

void Peer::send(const Message& m) {
  if (closing_) return;
  // A backlog, not one big message, is what makes a screen too slow.
  if (!outbox_.push(m)) closeWith(websocket::close_code::policy_error, "too slow");
}

void Peer::closeWith(uint16_t code, const char* reason) {
  if (closing_) return;
  closing_ = true;
  detach();
  // Drop what waits, but not what is being written: the close frame follows that.
  outbox_.dropWaiting();
  ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                  [self = shared_from_this()](beast::error_code) {});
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
  // Read in place: a message forwarded is copied once, into the frame all its screens share.
  std::span<uint8_t> bytes(static_cast<uint8_t*>(buffer_.data().data()), buffer_.size());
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
  if (!greeted_) {
    onHello(header, bytes);
  } else {
    // The host's addressed pictures have a bucket of their own: the joins they answer do not
    // use up its rate.
    auto now = Clock::now();
    bool own = role_ == net::Role::kHost && header.type == net::Type::kAddressed;
    if (own ? !addressed_.take(1, now)
            : !messages_.take(1, now) || !bytes_.take(static_cast<double>(bytes.size()), now)) {
      closeWith(websocket::close_code::policy_error, "rate");
      return;
    }
    route(header, bytes);
  }
  buffer_.consume(buffer_.size());
  // A whole picture grows the buffer; a room should not keep that between pictures.
  if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();
  if (!closing_) readNext();
}

void Peer::onHello(const net::Header& header, std::span<const uint8_t> bytes) {
  if (header.type != net::Type::kHello) {
    closeWith(kClosePolicy, "hello first");
    return;
  }
  net::Hello hello;
  net::Error e = net::decodeHello(bytes, hello);
  if (e != net::Error::kNone) {
    closeWith(websocket::close_code::protocol_error, net::errorName(e));
    return;
  }
  greeted_ = true;
  helloTimer_.cancel();
  const Config& c = server_.config;
  auto now = Clock::now();
  if (route_.role == net::Role::kHost) {
    messages_.set(c.hostMessagesPerSecond, c.hostMessageBurst, now);
    bytes_.set(c.hostBytesPerSecond, c.hostByteBurst, now);
    addressed_.set(c.addressedPerSecond, c.addressedBurst, now);
    ws_.read_message_max(net::kMaxMessageBytes);
    joinAsHost(hello);
  } else {
    messages_.set(c.screenMessagesPerSecond, c.screenMessageBurst, now);
    bytes_.set(c.screenMessagesPerSecond * net::kMaxScreenMessageBytes,
               c.screenMessageBurst * net::kMaxScreenMessageBytes, now);
    ws_.read_message_max(net::kMaxScreenMessageBytes);
    joinAsGuest(hello);
  }
}

void Peer::joinAsHost(const net::Hello& hello) {
  const Config& c = server_.config;
  int64_t now = unixNow();
  int64_t issued = now;
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kHost, hello.token, now,
                                c.tokenLifetimeSeconds, &issued);
  if (check == TokenCheck::kForged) {
    closeWith(kCloseTokenRefused, "token refused");
    return;
  }
  Room* room = shard_.rooms.find(route_.room);
  if (!room) {
    // The host opens its room, and opens it again (here, or on another relay of the site after
    // this one is gone) as long as its token is good.
    if (check == TokenCheck::kExpired) {
      closeWith(kCloseNoRoom, "room expired");
      return;
    }
    if (server_.roomCount >= c.maxRooms) {
      closeWith(websocket::close_code::try_again_later, "too many rooms");
      return;
    }
    const ClosedRoom* closed = shard_.rooms.closedRoom(route_.room, now);
    bool seatTaken = hello.guestSeated || (closed && closed->seatTaken);
    room = &shard_.rooms.open(route_.room, issued);
    ++server_.roomCount;
    seatKey(c.secret, route_.room, room->seat);
    room->seatTaken = seatTaken;
    room->joins.set(c.roomJoinsPerSecond, c.roomJoinBurst, Clock::now());
  }
  // A newer connection of the host takes the room: the older one's network may have gone
  // silently, and it would hold the room until it timed out.
  if (room->host) room->host->closeWith(kCloseHostReplaced, "replaced by a newer connection");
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

void Peer::joinAsGuest(const net::Hello& hello) {
  const Config& c = server_.config;
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kGuest, hello.token, unixNow(),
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
  bool showsSeat =
      std::any_of(std::begin(hello.seat), std::end(hello.seat), [](uint8_t b) { return b != 0; });
  if (showsSeat) {
    // A guest coming back takes its place again, from whichever connection it had.
    if (!sameSeat(hello.seat, room.seat)) {
      closeWith(kCloseTokenRefused, "seat refused");
      return;
    }
    role_ = net::Role::kGuest;
  } else if (!room.seatTaken) {
    role_ = net::Role::kGuest;
  } else if (static_cast<int>(room.spectators.size()) < c.spectatorCap) {
    role_ = net::Role::kSpectator;
  } else {
    closeWith(kCloseRoomFull, "room full");
    return;
  }
  if (!takeJoin(room, showsSeat)) {
    closeWith(kClosePolicy, "joins");
    return;
  }
  if (role_ == net::Role::kGuest) {
    if (room.guest) room.guest->closeWith(kCloseReplaced, "replaced by a newer connection");
    room.seatTaken = true;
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

// Each join costs the host a picture: so many from one address, and into one room. The guest
// showing its seat is one connection at most, and must get back in however many others try
// the room: it counts for its address only.
bool Peer::takeJoin(Room& room, bool showsSeat) {
  const Config& c = server_.config;
  auto now = Clock::now();
  bool roomLimited = !showsSeat && c.roomJoinsPerSecond > 0;
  if (roomLimited && room.joins.secondsUntil(1, now) > 0) return false;
  if (!server_.joins.take(address_, now)) return false;
  if (roomLimited) room.joins.take(1, now);
  return true;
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

void Peer::route(const net::Header& header, std::span<uint8_t> bytes) {
  using net::Type;
  if (!room_) return;
  Room& room = *room_;
  bool fromHost = role_ == net::Role::kHost;
  switch (header.type) {
    case Type::kUpdate:
    case Type::kPicture:
    case Type::kControl:
      if (fromHost) {
        Message m = makeMessage(bytes);
        if (room.guest) room.guest->send(m);
        for (auto& s : room.spectators) s->send(m);
        return;
      }
      break;
    case Type::kAddressed:
      if (fromHost) {
        forwardAddressed(bytes);
        return;
      }
      break;
    case Type::kInput:
      if (role_ == net::Role::kGuest) {
        sendToHost(makeMessage(bytes));
        return;
      }
      if (role_ == net::Role::kSpectator) return;  // watchers' keys count for nothing
      break;
    case Type::kAskPicture:
      if (!fromHost) {
        // The host addresses its answer to the asker, whose id the relay writes in.
        net::Error e = net::setAskPictureFrom(bytes, id_);
        if (e != net::Error::kNone) {
          closeWith(websocket::close_code::protocol_error, net::errorName(e));
          return;
        }
        // One a second is plenty; more are dropped, not punished.
        auto now = Clock::now();
        if (now - lastAsk_ >= std::chrono::seconds(1)) {
          lastAsk_ = now;
          sendToHost(makeMessage(bytes));
        }
        return;
      }
      break;
    case Type::kPing: {
      // Answered at once, to this page alone: it tells a live connection from a silent one.
      net::Ping ping;
      net::Error e = net::decodePing(bytes, Type::kPing, ping);
      if (e != net::Error::kNone) {
        closeWith(websocket::close_code::protocol_error, net::errorName(e));
        return;
      }
      std::vector<uint8_t> pong;
      net::encodePing(Type::kPong, ping, pong);
      send(makeMessage(std::move(pong)));
      return;
    }
    case Type::kHello:
    case Type::kPong:
    case Type::kWelcome:
    case Type::kPeerJoined:
    case Type::kPeerLeft:
      break;
  }
  closeWith(websocket::close_code::policy_error, "not a message this role sends");
}

// Only the embedded picture goes on, to those of the screens named that are still here.
void Peer::forwardAddressed(std::span<const uint8_t> bytes) {
  net::Addressed addressed;
  net::Error e = net::decodeAddressed(bytes, addressed);
  if (e != net::Error::kNone) {
    closeWith(websocket::close_code::protocol_error, net::errorName(e));
    return;
  }
  Message m = makeMessage(addressed.message);
  auto named = [&](const PeerPtr& p) {
    return std::find(addressed.ids.begin(), addressed.ids.end(), p->id()) != addressed.ids.end();
  };
  Room& room = *room_;
  if (room.guest && named(room.guest)) room.guest->send(m);
  for (auto& s : room.spectators) {
    if (named(s)) s->send(m);
  }
}

}  // namespace relay
