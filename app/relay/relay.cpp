/*
 * Pairs a room's host with its guest and spectators over WebSocket, and serves static files and
 * new room tokens over plain HTTP. The main thread accepts each connection into an HttpSession,
 * which answers requests in turn or, on an upgrade, hands the socket to the Shard that the room id
 * hashes to. There a Peer finishes the handshake, joins its Room, and then loops: each message
 * read is checked, routed by role and queued on the receiving peers. Threads share only the
 * Server's counters, its locked address table and its fixed list of shards. runRelay must build
 * every shard before accepting, and join the workers before the Server goes.
 */
#include "relay.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// After the standard headers: this Asio uses std::exchange without including <utility>.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "net/message.h"
#include "token.h"

namespace relay {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Message = std::shared_ptr<const std::vector<uint8_t>>;

// Wall-clock seconds, for token times only; delays and rates are measured with the steady Clock,
// which does not jump when the system time is set.
int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A token bucket: so many a second, with a burst.
struct Bucket {
  double rate = 0, burst = 0, tokens = 0;
  Clock::time_point last = Clock::now();

  void set(double r, double b) {
    rate = r;
    burst = b;
    // The bucket starts full, so a new connection may spend its whole burst at once.
    tokens = b;
  }
  // Refills for the time gone by, then pays n or refuses without charging. With rate 10 and burst
  // 20, an emptied bucket holds 5 after half a second, so take(5) passes and take(6) fails; after
  // three seconds it holds 20, not 30. An n above the burst can never pass.
  bool take(double n) {
    auto now = Clock::now();
    tokens = std::min(burst, tokens + rate * std::chrono::duration<double>(now - last).count());
    last = now;
    if (tokens < n) return false;
    tokens -= n;
    return true;
  }
};

class Peer;
using PeerPtr = std::shared_ptr<Peer>;

// The room owns its peers through shared pointers while each peer points back with a raw one, so a
// peer's room_ has to be cleared before the room is destroyed: detach does it for one peer,
// closeRoom for all of them.
struct Room {
  std::string id;
  PeerPtr host;
  PeerPtr guest;
  std::vector<PeerPtr> spectators;
  // Random bytes drawn for the first guest and sent to it alone in its welcome; showing them again
  // in hex is how that guest gets its place back.
  uint8_t seat[16] = {};
  // Stays true when the guest leaves, so a newcomer without the seat becomes a spectator and never
  // takes the absent guest's place.
  bool seatClaimed = false;
  // Counts up for every join, reconnections included, so a peer that comes back has a new id.
  uint32_t nextId = 1;
  int64_t issuedAt = 0;
  // Runs only while the room has no host: detach starts it and joinAsHost cancels it.
  asio::steady_timer hostGone;

  Room(asio::io_context& io, std::string roomId, int64_t issued)
      : id(std::move(roomId)), issuedAt(issued), hostGone(io) {}
};

struct Server;

// Rooms live on shards, one thread each, picked by the room id: a room's host, guest and
// spectators are always served by one thread, so rooms need no locks.
struct Shard {
  Server& server;
  // Declared before the rooms, so destroyed after them: their timers and their peers' sockets need
  // a living io_context. The hint of 1 says one thread runs it; other threads may still post to
  // it.
  asio::io_context io{1};
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
  // Rooms closed here, kept until their tokens would have expired, so that their host token
  // cannot open them again.
  std::unordered_map<std::string, int64_t> closedRooms;

  explicit Shard(Server& s) : server(s) {}
  void closeRoom(const std::string& id, uint16_t code, const char* reason);
  void forgetOldClosedRooms();
};

struct Server {
  Config config;
  std::string rootReal;
  // Atomic because connections end, and rooms open and close, on the shard threads while the
  // accepting thread reads or raises the counts.
  std::atomic<int> connections{0};
  std::atomic<size_t> roomCount{0};
  // Guards perAddress, which peers on every shard change when they join and when they are
  // destroyed.
  std::mutex addressLock;
  std::unordered_map<std::string, int> perAddress;
  // Declared last, so destroyed first: what is still pending in them counts itself out of
  // the members above.
  asio::io_context io{1};  // accepts, serves files, mints rooms, upgrades
  std::vector<std::unique_ptr<Shard>> shards;

  explicit Server(const Config& c) : config(c) {}
  // Gives the same shard for the same id as long as the number of shards stays fixed, and needs no
  // lock because the vector is filled before any thread starts.
  Shard& shardFor(const std::string& room) {
    return *shards[std::hash<std::string>()(room) % shards.size()];
  }
};

// Counts a TCP connection from its accept to its end, through the upgrade.
struct ConnectionTicket {
  Server* server = nullptr;
  explicit ConnectionTicket(Server& s) : server(&s) { ++server->connections; }
  // The moved-from ticket forgets its server, so a connection that passes from HttpSession to Peer
  // is still counted down once.
  ConnectionTicket(ConnectionTicket&& o) noexcept : server(o.server) { o.server = nullptr; }
  ConnectionTicket& operator=(ConnectionTicket&&) = delete;
  ~ConnectionTicket() {
    if (server) --server->connections;
  }
};

// The bytes are const and shared, so one buffer can wait in the queues of the guest and all
// spectators without being copied for each.
Message makeMessage(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// What the upgrade address asked for. The role here is host or guest; whether a guest ends up as a
// spectator is decided in joinAsGuest and kept in Peer::role_.
struct Route {
  std::string room;
  net::Role role = net::Role::kGuest;
  std::string token;
  std::string seat;
};

// One WebSocket connection: a host, a guest or a spectator.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  Peer(Shard& shard, tcp::socket&& socket, std::string address, ConnectionTicket&& ticket)
      : server_(shard.server),
        shard_(shard),
        ws_(std::move(socket)),
        address_(std::move(address)),
        ticket_(std::move(ticket)) {}
  // Only a peer that join counted takes itself off. The entry is erased at zero so the table does
  // not keep every address ever seen.
  ~Peer() {
    if (!counted_) return;
    std::lock_guard lock(server_.addressLock);
    if (--server_.perAddress[address_] <= 0) server_.perAddress.erase(address_);
  }

  // Sets the limits that must hold before the first frame is read, then answers the handshake;
  // join follows on success. On failure nothing holds the peer any more and it is destroyed with
  // its socket.
  void accept(http::request<http::string_body>&& request, Route route) {
    route_ = std::move(route);
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = std::chrono::seconds(server_.config.idleSeconds);
    // Beast pings a quiet connection before the idle limit runs out, so a screen that only watches
    // stays connected while its pongs come back, and a dead one times out.
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // Chosen by the role asked for, since the room has not granted one yet. Only a host may send
    // messages of picture size.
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

  net::Role role() const { return role_; }
  uint32_t id() const { return id_; }
  // For closeRoom: with room_ empty, the detach inside closeWith does nothing, so no departures
  // are announced and no grace timer starts.
  void leaveRoomQuietly() { room_ = nullptr; }

  // Queues a message and starts writing if no write is running. It can close this peer and so
  // change its room: callers must not count on the peer still being there afterwards.
  void send(const Message& m) {
    if (closing_) return;
    // A backlog, not one big message, is what makes a screen too slow.
    if (!queue_.empty() && queuedBytes_ + m->size() > server_.config.maxQueuedBytes) {
      closeWith(websocket::close_code::policy_error, "too slow");
      return;
    }
    // The message being written stays at the front and in this sum until onWrite. With a limit of
    // 1000 and 900 queued, another 200 closes the peer, while 5000 on an empty queue is accepted.
    queuedBytes_ += m->size();
    queue_.push_back(m);
    if (!writing_) writeNext();
  }

  // Ends the connection from our side; later calls do nothing, so the first code and reason stand.
  // A WebSocket close frame has room for 123 bytes of reason, so keep the texts short.
  void closeWith(uint16_t code, const char* reason) {
    if (closing_) return;
    // Set before detach, so that anything sent to this peer from here on is dropped.
    closing_ = true;
    detach();
    // Drop what waits, but not the message being written.
    while (queue_.size() > (writing_ ? 1u : 0u)) queue_.pop_back();
    closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    // With a write in flight, onWrite starts the close once that message is out.
    if (!writing_) startClose();
  }

 private:
  void join();
  void joinAsHost();
  void joinAsGuest();
  void welcome(Room& room);
  void detach();
  void route(const net::Header& header, const Message& message);
  void sendToHost(const Message& m) {
    if (room_ && room_->host) room_->host->send(m);
  }

  // At most one read is outstanding. The handler's shared pointer keeps the peer alive after its
  // room has let go of it.
  void readNext() {
    ws_.async_read(buffer_,
                   [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      // Closed by either side, timed out, or a frame Beast refused (it has sent 1002 or 1009).
      detach();
      return;
    }
    // Once closing, no further read is started here; async_close itself reads on until the other
    // side's close frame.
    if (closing_) return;
    if (!ws_.got_binary()) {
      closeWith(websocket::close_code::unknown_data, "binary messages only");
      return;
    }
    // A view into buffer_, valid only until the consume below, which is why the bytes are copied
    // into a message first.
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
    // Both buckets must pay. Going over either limit ends the connection instead of delaying it.
    if (!messages_.take(1) || !bytes_.take(static_cast<double>(bytes.size()))) {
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

  // Beast allows one write at a time, so writing_ stays set until onWrite. The buffer points into
  // the front message, which must stay queued until then.
  void writeNext() {
    writing_ = true;
    ws_.async_write(
        asio::buffer(*queue_.front()),
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    // The front is the message just written: closeWith trims the queue only behind it.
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

  // Called only when no write is in flight, since clearing the queue could free bytes still being
  // sent.
  void startClose() {
    queue_.clear();
    queuedBytes_ = 0;
    ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
  }

  Server& server_;
  Shard& shard_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::string address_;
  ConnectionTicket ticket_;
  bool counted_ = false;
  Route route_;
  // Null before joining and after leaving; route and detach do nothing then.
  Room* room_ = nullptr;
  // The role the room granted, set while joining. Routing goes by this one, not by route_.role.
  net::Role role_ = net::Role::kSpectator;
  uint32_t id_ = 0;
  std::deque<Message> queue_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  websocket::close_reason closeReason_;
  Bucket messages_, bytes_;
  Clock::time_point lastAsk_{};
};

// Runs once the handshake is done, so each refusal can reach the client as a close code. The
// address count comes first, then the room id, then the rate limits, which have to be set before
// the first read because an unset bucket refuses everything.
void Peer::join() {
  const Config& c = server_.config;
  {
    std::lock_guard lock(server_.addressLock);
    auto count = server_.perAddress.find(address_);
    // A limit of zero means no limit. A refused peer leaves counted_ false and so takes nothing
    // off when it is destroyed.
    if (c.connectionsPerAddress == 0 || count == server_.perAddress.end() ||
        count->second < c.connectionsPerAddress) {
      ++server_.perAddress[address_];
      counted_ = true;
    }
  }
  if (!counted_) {
    closeWith(websocket::close_code::policy_error, "too many connections from one address");
    return;
  }
  if (!isRoomId(route_.room)) {
    closeWith(kCloseBadAddress, "not a room");
    return;
  }
  if (route_.role == net::Role::kHost) {
    messages_.set(c.hostMessagesPerSecond, c.hostMessageBurst);
    bytes_.set(c.hostBytesPerSecond, c.hostByteBurst);
    joinAsHost();
  } else {
    messages_.set(c.screenMessagesPerSecond, c.screenMessageBurst);
    // Sized so that every message allowed by the count may be of the largest size a screen can
    // send. For screens it is therefore the message count that limits in practice.
    bytes_.set(c.screenMessagesPerSecond * net::kMaxScreenMessageBytes,
               c.screenMessageBurst * net::kMaxScreenMessageBytes);
    joinAsGuest();
  }
  if (!closing_) readNext();
}

// Opens the room or returns to it. A forged token is always refused, but an expired one is refused
// only when the room would have to be opened, so a host can reconnect to a room that has outlived
// its token.
void Peer::joinAsHost() {
  const Config& c = server_.config;
  int64_t now = unixNow();
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kHost, route_.token, now,
                                c.tokenLifetimeSeconds);
  if (check == TokenCheck::kForged) {
    closeWith(kCloseTokenRefused, "token refused");
    return;
  }
  auto it = shard_.rooms.find(route_.room);
  if (it == shard_.rooms.end()) {
    // The first connection of its host opens a room, once.
    if (check == TokenCheck::kExpired || shard_.closedRooms.count(route_.room)) {
      closeWith(kCloseNoRoom, "room closed or expired");
      return;
    }
    if (server_.roomCount >= c.maxRooms) {
      closeWith(websocket::close_code::try_again_later, "too many rooms");
      return;
    }
    int64_t issued = now;
    // Asks again for the time of issue, which closeRoom needs to know how long to remember this
    // room.
    checkToken(c.secret, route_.room, TokenRole::kHost, route_.token, now, c.tokenLifetimeSeconds,
               &issued);
    it = shard_.rooms.emplace(route_.room, std::make_unique<Room>(shard_.io, route_.room, issued))
             .first;
    ++server_.roomCount;
  }
  Room& room = *it->second;
  if (room.host) {
    closeWith(kCloseHostPresent, "the room has its host");
    return;
  }
  // The host is back within its grace period, so the pending close is called off.
  room.hostGone.cancel();
  room.host = shared_from_this();
  room_ = &room;
  role_ = net::Role::kHost;
  id_ = room.nextId++;
  // The welcome is queued before anything else can be sent to this peer, and room.host is already
  // set, so it reports the host as present.
  welcome(room);
  std::vector<uint8_t> joined;
  net::encodePeer(net::Type::kPeerJoined, {role_, id_}, joined);
  Message m = makeMessage(std::move(joined));
  if (room.guest) room.guest->send(m);
  for (auto& s : room.spectators) s->send(m);
}

// Seats a screen in one of three ways: with a seat it is the returning guest, without one it is
// the first guest if the place was never claimed, and after that a spectator up to the cap. A
// token that has merely expired still gets into an open room.
void Peer::joinAsGuest() {
  const Config& c = server_.config;
  TokenCheck check = checkToken(c.secret, route_.room, TokenRole::kGuest, route_.token, unixNow(),
                                c.tokenLifetimeSeconds);
  if (check == TokenCheck::kForged) {
    closeWith(kCloseTokenRefused, "token refused");
    return;
  }
  auto it = shard_.rooms.find(route_.room);
  if (it == shard_.rooms.end()) {
    closeWith(kCloseNoRoom, "no such room");
    return;
  }
  Room& room = *it->second;
  if (!route_.seat.empty()) {
    // A guest coming back takes its place again, from whichever connection it had.
    if (!room.seatClaimed || route_.seat != toHex(room.seat, sizeof room.seat)) {
      closeWith(kCloseTokenRefused, "seat refused");
      return;
    }
    // The old connection detaches inside this call, so the host hears that the old id left before
    // it hears that the new one joined.
    if (room.guest) room.guest->closeWith(kCloseReplaced, "replaced by a newer connection");
    role_ = net::Role::kGuest;
  } else if (!room.seatClaimed) {
    if (!systemRandom(room.seat, sizeof room.seat)) {
      closeWith(websocket::close_code::internal_error, "no randomness");
      return;
    }
    // Claimed only after the random bytes are there; on failure the place stays open for the next
    // to come.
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
  // Both flags include the peer being welcomed, as the callers put it in the room first.
  w.hostPresent = room.host != nullptr;
  w.guestPresent = room.guest != nullptr;
  // Spectators are not sent the seat, since whoever shows it replaces the guest.
  if (role_ == net::Role::kGuest) std::memcpy(w.seat, room.seat, sizeof w.seat);
  std::vector<uint8_t> bytes;
  net::encodeWelcome(w, bytes);
  send(makeMessage(std::move(bytes)));
}

// Takes the peer out of its room and tells the others. closeWith and a failed read may both call
// it; room_ is cleared first, so the second call finds nothing to do.
void Peer::detach() {
  if (!room_) return;
  Room& room = *room_;
  room_ = nullptr;
  // Keeps this peer alive while the room drops its own pointer below.
  PeerPtr self = shared_from_this();
  std::vector<uint8_t> left;
  net::encodePeer(net::Type::kPeerLeft, {role_, id_}, left);
  Message m = makeMessage(std::move(left));
  if (room.host == self) {
    room.host.reset();
    if (room.guest) room.guest->send(m);
    for (auto& s : room.spectators) s->send(m);
    // The room waits a while for its host, then closes.
    room.hostGone.expires_after(std::chrono::seconds(server_.config.hostGraceSeconds));
    Shard* shard = &shard_;
    std::string id = room.id;
    // Captures the shard and the id, not the room or this peer, so waiting keeps neither alive. A
    // cancelled wait arrives with an error, but one that had already expired when the host
    // returned does not, hence the second look at the host.
    room.hostGone.async_wait([shard, id](beast::error_code ec) {
      if (ec) return;
      auto it = shard->rooms.find(id);
      if (it != shard->rooms.end() && !it->second->host) {
        shard->closeRoom(id, kCloseHostGone, "the host is gone");
      }
    });
    return;
  }
  if (room.guest == self) {
    room.guest.reset();
  } else {
    auto it = std::find(room.spectators.begin(), room.spectators.end(), self);
    if (it == room.spectators.end()) return;
    room.spectators.erase(it);
  }
  // Only the host hears of screens leaving. A guest's seat stays claimed, so it can come back to
  // it.
  if (room.host) room.host->send(m);
}

// Decides by type and granted role who receives a message, and passes on the same bytes unchanged.
// A return means handled or quietly dropped; a break leads to the close at the end.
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
        // Only a forwarded ask moves lastAsk_. Of asks at 0, 0.4 and 1.1 seconds, the first and
        // last go through; the middle one is dropped and does not push back the next.
        if (now - lastAsk_ >= std::chrono::seconds(1)) {
          lastAsk_ = now;
          sendToHost(m);
        }
        return;
      }
      break;
    // The relay makes some of these itself or has no use for them from a client, so they end the
    // connection whoever sends them.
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

// Takes the room out of the map first, then closes everyone in it with the same code. An unknown
// id is ignored.
void Shard::closeRoom(const std::string& id, uint16_t code, const char* reason) {
  auto it = rooms.find(id);
  if (it == rooms.end()) return;
  // Held here until the function ends, so the room outlives the loop that unhooks its peers.
  std::unique_ptr<Room> room = std::move(it->second);
  rooms.erase(it);
  --server.roomCount;
  forgetOldClosedRooms();
  // A room issued at 1000 with a lifetime of 3600 is remembered until 4600 and swept by the first
  // close after that.
  closedRooms[id] = room->issuedAt + server.config.tokenLifetimeSeconds;
  // A copy of the list, independent of the room.
  std::vector<PeerPtr> peers = room->spectators;
  if (room->guest) peers.push_back(room->guest);
  if (room->host) peers.push_back(room->host);
  for (auto& p : peers) {
    p->leaveRoomQuietly();
    p->closeWith(code, reason);
  }
}

// Run at every close, which keeps the map down to rooms whose tokens could still be valid.
void Shard::forgetOldClosedRooms() {
  int64_t now = unixNow();
  std::erase_if(closedRooms, [now](const auto& entry) { return entry.second < now; });
}

// ---- plain HTTP: the web build's files and the minting of rooms ----

// Only the kinds of file a web page is made of: the build folder beside them also holds
// CMake's cache and compile commands, which name local paths and are nobody's business.
const char* mimeType(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  struct Mime {
    std::string_view ext;
    const char* type;
  };
  static const Mime kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webmanifest", "application/manifest+json"},
  };
  for (const auto& m : kTypes) {
    if (m.ext == ext) return m.type;
  }
  // Null also means the file is not to be served: handle answers it as not found.
  return nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file under the root that a request path names, or an empty string. No segment may be
// "." or "..", or hidden; the real path, links resolved, must still lie under the root.
std::string fileForPath(const std::string& rootReal, std::string_view target) {
  // The query and fragment go before decoding, so an encoded %3F stays part of the file name.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/') return {};
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // An escape needs two more characters: "/%4" is refused, while "/%41" becomes "/A".
      if (i + 2 >= target.size()) return {};
      int hi = hexValue(target[i + 1]), lo = hexValue(target[i + 2]);
      if (hi < 0 || lo < 0) return {};
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0' || c == '\\') return {};
    decoded += c;
  }
  size_t start = 0;
  while (start < decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    // Checked after decoding, so "%2e%2e" is caught like "..". Decoding happens once, so "%252e"
    // stays the literal text "%2e". Empty segments, as in "//", pass.
    if (!segment.empty() && segment[0] == '.') return {};
    start = end + 1;
  }
  std::string path = rootReal + decoded;
  struct stat st;
  // A folder stands for its index page, so "/" serves the root's index.html.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += "/index.html";
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return {};
  std::string resolved = real;
  // The slash after the root matters: with root /srv/web, a link leading to /srv/webold/x would
  // pass a bare prefix test.
  if (resolved.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return {};
  // Only regular files: opening a pipe, for one, could block the thread that serves everyone.
  if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return resolved;
}

template <class Body>
void commonHeaders(http::response<Body>& res) {
  res.set(http::field::server, "doviv-relay");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
}

// One connection while it speaks plain HTTP. It reads, answers and reads again, so requests are
// served one at a time; it lives as long as a pending operation holds it, and ends early when
// upgrade takes its socket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server& server, tcp::socket&& socket)
      : server_(server), stream_(std::move(socket)), ticket_(server) {
    beast::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    // Connections whose address cannot be read share the one "?" entry in the address count.
    address_ = ec ? "?" : endpoint.address().to_string();
  }

  void run() { read(); }

 private:
  void read() {
    // A Beast parser handles a single message, so every request gets a new one.
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(4096);
    // The deadline covers the answer as well as the request, and each new read sets it afresh. An
    // idle kept-alive connection is dropped by it too.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      shutdown();
      return;
    }
    http::request<http::string_body> req = parser_->release();
    std::string address = address_;
    if (server_.config.behindProxy) {
      // The proxy appends the address it saw; anything before it the client wrote itself.
      auto forwarded = req["X-Forwarded-For"];
      if (!forwarded.empty()) {
        size_t comma = forwarded.rfind(',');
        auto last = comma == beast::string_view::npos ? forwarded : forwarded.substr(comma + 1);
        while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
        while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
        if (!last.empty()) address = std::string(last);
      }
    }
    if (websocket::is_upgrade(req)) {
      upgrade(std::move(req), std::move(address));
      return;
    }
    handle(std::move(req));
  }

  // Reads the room, role and tokens out of the address and passes the connection to the room's
  // shard. For "/ws/abc/host?token=t" the room is "abc", the role host and the token "t". Nothing
  // is verified here; Peer::join does that.
  void upgrade(http::request<http::string_body>&& req, std::string address) {
    // /ws/<room>/host?token=... or /ws/<room>/guest?token=...[&seat=...]
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query =
        path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    Route route;
    if (path.substr(0, 4) != "/ws/") {
      send(textResponse(req, http::status::not_found, "Not found\n"));
      return;
    }
    path.remove_prefix(4);
    size_t slash = path.find('/');
    route.room = std::string(path.substr(0, slash));
    std::string_view roleName = slash == std::string_view::npos ? "" : path.substr(slash + 1);
    if (roleName == "host") {
      route.role = net::Role::kHost;
    } else if (roleName == "guest") {
      route.role = net::Role::kGuest;
    } else {
      route.room.clear();  // refused once open, with a close code the page can read
    }
    while (!query.empty()) {
      size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      size_t eq = pair.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
        // A longer value is left out, so the field stays empty as if it had not been given. Values
        // are taken as written, without percent-decoding.
        if (value.size() <= 128) {
          if (key == "token") route.token = std::string(value);
          if (key == "seat") route.seat = std::string(value);
        }
      }
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    stream_.expires_never();
    // The socket moves to its room's thread, with the request it upgrades.
    Shard& shard = server_.shardFor(route.room);
    tcp::socket socket = stream_.release_socket();
    beast::error_code ec;
    auto protocol = socket.local_endpoint(ec).protocol();
    // An Asio socket is bound to its io_context, so the bare descriptor is taken out here and
    // wrapped again on the shard's. The protocol is read beforehand, because assign needs it and
    // the released socket no longer knows it.
    int fd = socket.release(ec);
    if (ec) return;
    // Everything the peer needs moves into the handler, the ticket included, so the connection
    // stays counted on the way, and is counted out even if the handler is destroyed without
    // running.
    asio::post(shard.io, [&shard, fd, protocol, req = std::move(req), route = std::move(route),
                          address = std::move(address), ticket = std::move(ticket_)]() mutable {
      tcp::socket moved(shard.io);
      beast::error_code aec;
      moved.assign(protocol, fd, aec);
      // Until assign succeeds no object owns the descriptor, so it has to be closed by hand.
      if (aec) {
        ::close(fd);
        return;
      }
      auto peer =
          std::make_shared<Peer>(shard, std::move(moved), std::move(address), std::move(ticket));
      peer->accept(std::move(req), std::move(route));
    });
  }

  // Short generated answers. They are marked no-store because one of them carries a room's tokens.
  http::response<http::string_body> textResponse(const http::request<http::string_body>& req,
                                                 http::status status, std::string body,
                                                 const char* type = "text/plain; charset=utf-8") {
    http::response<http::string_body> res{status, req.version()};
    commonHeaders(res);
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  void handle(http::request<http::string_body>&& req) {
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/api/rooms") {
      if (req.method() != http::verb::post) {
        auto res = textResponse(req, http::status::method_not_allowed, "POST only\n");
        res.set(http::field::allow, "POST");
        send(std::move(res));
        return;
      }
      // Minting touches no shard and reserves nothing: the room comes into being when its host
      // first connects.
      MintedRoom room;
      if (!mintRoom(server_.config.secret, unixNow(), room)) {
        send(textResponse(req, http::status::service_unavailable, "No randomness\n"));
        return;
      }
      // The strings go into the JSON without escaping, so a minted id or token must never contain
      // a quote or a backslash.
      send(textResponse(req, http::status::ok,
                        "{\"room\":\"" + room.room + "\",\"host\":\"" + room.host +
                            "\",\"guest\":\"" + room.guest + "\"}\n",
                        "application/json"));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = textResponse(req, http::status::method_not_allowed, "GET or HEAD\n");
      res.set(http::field::allow, "GET, HEAD");
      send(std::move(res));
      return;
    }
    std::string file = fileForPath(server_.rootReal, target);
    // A file of an unlisted kind gets the same answer as a missing one. Past this point
    // mimeType(file) cannot be null.
    if (!file.empty() && !mimeType(file)) file.clear();
    // The path has its links resolved already, so O_NOFOLLOW refuses a last component that has
    // become a link since.
    int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      send(textResponse(req, http::status::not_found, "Not found\n"));
      return;
    }
    beast::file f;
    // The file object now owns the descriptor and closes it on every way out.
    f.native_handle(fd);
    beast::error_code ec;
    uint64_t size = f.size(ec);
    if (ec) {
      send(textResponse(req, http::status::internal_server_error, "Unreadable\n"));
      return;
    }
    if (req.method() == http::verb::head) {
      // HEAD carries the headers and length that GET would, with no body; the file was opened only
      // for its size.
      http::response<http::empty_body> res{http::status::ok, req.version()};
      commonHeaders(res);
      res.set(http::field::content_type, mimeType(file));
      res.set(http::field::cache_control, "no-cache");
      res.content_length(size);
      res.keep_alive(req.keep_alive());
      send(std::move(res));
      return;
    }
    http::response<http::file_body> res{http::status::ok, req.version()};
    commonHeaders(res);
    res.set(http::field::content_type, mimeType(file));
    res.set(http::field::cache_control, "no-cache");
    res.body().reset(std::move(f), ec);
    res.content_length(size);
    res.keep_alive(req.keep_alive());
    send(std::move(res));
  }

  template <class Body>
  void send(http::response<Body>&& res) {
    // async_write works from the response after this function has returned, so the handler holds
    // it until the write is done.
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    bool close = sp->need_eof();
    http::async_write(stream_, *sp,
                      [self = shared_from_this(), sp, close](beast::error_code ec, size_t) {
                        if (ec || close) {
                          self->shutdown();
                        } else {
                          self->read();
                        }
                      });
  }

  // Closes the sending side only; the socket itself closes when the last handler lets go of the
  // session.
  void shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
  ConnectionTicket ticket_;
};

// Each accept starts the next from its handler, so the loop runs without growing the stack, and a
// failed accept does not end it unless it was cancelled.
void acceptNext(Server& server, tcp::acceptor& acceptor) {
  acceptor.async_accept([&server, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      // New tickets are made only on this thread, right after this test, so the count cannot pass
      // the limit.
      if (server.connections >= server.config.maxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        // Small messages that should leave at once: no waiting to fill a segment.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(server, std::move(socket))->run();
      }
    }
    acceptNext(server, acceptor);
  });
}

}  // namespace

// Sets everything up, runs until SIGINT or SIGTERM, then winds down. Returns 1 if the folder,
// address or port cannot be used, and 0 after a stop by signal.
int runRelay(const Config& config) {
  char real[PATH_MAX];
  // The root is resolved once here because fileForPath compares resolved paths against it.
  if (!realpath(config.root.c_str(), real)) {
    std::fprintf(stderr, "doviv-relay: no folder %s to serve\n", config.root.c_str());
    return 1;
  }
  Server server(config);
  server.rootReal = real;
  asio::io_context& io = server.io;

  beast::error_code ec;
  auto address = asio::ip::make_address(config.address, ec);
  if (ec) {
    std::fprintf(stderr, "doviv-relay: bad address %s\n", config.address.c_str());
    return 1;
  }
  tcp::acceptor acceptor(io);
  tcp::endpoint endpoint(address, config.port);
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted relay bind its port while old connections are still in TIME_WAIT. Each step
  // runs only if the one before worked, so ec holds the first failure.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "doviv-relay: cannot listen on %s:%u: %s\n", config.address.c_str(),
                 config.port, ec.message().c_str());
    return 1;
  }
  // Asked of the socket, so that with port 0 the line shows the port the system picked.
  auto bound = acceptor.local_endpoint();
  std::printf("doviv-relay: listening on %s:%u, serving %s\n", bound.address().to_string().c_str(),
              bound.port(), server.rootReal.c_str());
  // Output to a pipe is buffered, and a program waiting for this line would otherwise not see it
  // yet.
  std::fflush(stdout);

  int threads = std::max(1, config.threads);
  for (int i = 0; i < threads; ++i) server.shards.push_back(std::make_unique<Shard>(server));
  std::vector<std::thread> workers;
  for (auto& shard : server.shards) {
    workers.emplace_back([&shard] {
      // Without the guard, run would return at once, as a new shard has nothing to do.
      auto work = asio::make_work_guard(shard->io);
      shard->io.run();
    });
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  acceptNext(server, acceptor);
  io.run();
  // Stopping abandons open connections without a close frame. The workers must be joined before
  // the Server is destroyed, since their peers use it.
  for (auto& shard : server.shards) shard->io.stop();
  for (auto& w : workers) w.join();
  return 0;
}

}  // namespace relay
