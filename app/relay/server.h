// The relay's threads and what they share: the acceptor's thread serves files, mints rooms and
// upgrades; each shard's thread owns the rooms whose ids hash to it, so rooms need no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// After the standard headers: this Asio uses std::exchange without including <utility>.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "quotas.h"
#include "relay.h"
#include "request.h"
#include "rooms.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

int64_t unixNow();

struct Server;
class Peer;

struct Shard {
  Server& server;
  // Every WebSocket of this shard, in a room or not yet: what a stop closes. Declared before
  // io, so that the peers its handlers still hold leave it when they go.
  std::unordered_set<Peer*> peers;
  bool stopping = false;  // a peer that comes now is closed at once
  asio::io_context io{1};
  RoomTable rooms;

  explicit Shard(Server& s);
  void closeRoom(const std::string& id, uint16_t code, const char* reason);
  // The relay stops: every WebSocket here is closed with 1001, so that its page reconnects at
  // once (to another relay of the site, or to this one started again).
  void goAway();
  // The room's host left, or came back: its wait, and the timer that ends it.
  void hostLeft(Room& room);
  void hostBack(Room& room);

 private:
  void armGraceTimer();
  asio::steady_timer graceTimer_{io};
  Clock::time_point graceArmed_ = Clock::time_point::max();
};

struct Server {
  Config config;
  std::string rootReal;
  std::atomic<int> connections{0};
  std::atomic<size_t> roomCount{0};
  std::atomic<int> peersOpen{0};  // WebSockets, until they end
  AddressCounts perAddress;
  SharedAddressBuckets joins;  // guests and spectators let in, by address
  int fileSlots = 0;           // files being served at once, within the limit of open files
  // The acceptor's thread's alone:
  int filesOpen = 0;
  AddressBuckets mints;
  // Declared last, so destroyed first: what is still pending in them counts itself out of
  // the members above.
  asio::io_context io{1};  // accepts, serves files, mints rooms, upgrades
  std::vector<std::unique_ptr<Shard>> shards;

  explicit Server(const Config& c)
      : config(c),
        perAddress(c.connectionsPerAddress),
        joins(c.joinsPerSecond, c.joinBurst),
        mints(c.mintsPerMinute / 60, c.mintBurst) {}
  Shard& shardFor(const std::string& room) {
    return *shards[std::hash<std::string>()(room) % shards.size()];
  }
};

// Counts a TCP connection from its accept to its end, through the upgrade.
class ConnectionTicket {
 public:
  explicit ConnectionTicket(Server& s) : server_(&s) { ++server_->connections; }
  ConnectionTicket(ConnectionTicket&& o) noexcept : server_(std::exchange(o.server_, nullptr)) {}
  ConnectionTicket& operator=(ConnectionTicket&&) = delete;
  ~ConnectionTicket() {
    if (server_) --server_->connections;
  }

 private:
  Server* server_;
};

// A file being served, counted until its answer is sent.
class FileSlot {
 public:
  explicit FileSlot(Server& s) : server_(s) { ++server_.filesOpen; }
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  ~FileSlot() { --server_.filesOpen; }

 private:
  Server& server_;
};

// Moves an upgraded connection, with the request it upgrades, to its room's thread, where the
// WebSocket is accepted. The tickets count it there until it ends.
void handOff(Server& server, tcp::socket&& socket, http::request<http::string_body>&& request,
             Route route, std::string address, ConnectionTicket&& ticket, AddressTicket&& counted);

// Fits --max-connections under the limit of open files, raising the limit as far as allowed
// first; says so on stderr when it lowers it. False when no useful number fits.
bool fitDescriptors(Config& config, int& fileSlots);

}  // namespace relay
