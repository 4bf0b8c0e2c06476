#include "server.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http.h"
#include "peer.h"

namespace relay {

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Shard::Shard(Server& s)
    : server(s),
      rooms(std::chrono::seconds(s.config.hostGraceSeconds), s.config.tokenLifetimeSeconds) {}

void Shard::closeRoom(const std::string& id, uint16_t code, const char* reason) {
  std::unique_ptr<Room> room = rooms.close(id, unixNow());
  if (!room) return;
  --server.roomCount;
  std::vector<PeerPtr> peers = room->spectators;
  if (room->guest) peers.push_back(room->guest);
  if (room->host) peers.push_back(room->host);
  for (auto& p : peers) {
    p->leaveRoomQuietly();
    p->closeWith(code, reason);
  }
}

void Shard::hostLeft(Room& room) {
  rooms.hostLeft(room, Clock::now());
  armGraceTimer();
}

void Shard::hostBack(Room& room) {
  rooms.hostBack(room);
}

// One timer a shard, set for the first room due to close; rooms whose host came back are
// simply no longer due when it rings.
void Shard::armGraceTimer() {
  Clock::time_point next = rooms.nextDeadline();
  if (next >= graceArmed_) return;
  graceArmed_ = next;
  graceTimer_.expires_at(next);
  graceTimer_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // set again for an earlier room
    graceArmed_ = Clock::time_point::max();
    auto now = Clock::now();
    for (std::string id = rooms.takeDue(now); !id.empty(); id = rooms.takeDue(now))
      closeRoom(id, kCloseHostGone, "the host is gone");
    armGraceTimer();
  });
}

void handOff(Server& server, tcp::socket&& socket, http::request<http::string_body>&& req,
             Route route, std::string address, ConnectionTicket&& ticket) {
  Shard& shard = server.shardFor(route.room);
  beast::error_code ec;
  auto protocol = socket.local_endpoint(ec).protocol();
  int fd = socket.release(ec);
  if (ec) return;
  asio::post(shard.io, [&shard, fd, protocol, req = std::move(req), route = std::move(route),
                        address = std::move(address), ticket = std::move(ticket)]() mutable {
    tcp::socket moved(shard.io);
    beast::error_code aec;
    moved.assign(protocol, fd, aec);
    if (aec) {
      ::close(fd);
      return;
    }
    auto peer =
        std::make_shared<Peer>(shard, std::move(moved), std::move(address), std::move(ticket));
    peer->accept(std::move(req), std::move(route));
  });
}

namespace {

void acceptNext(Server& server, tcp::acceptor& acceptor) {
  acceptor.async_accept([&server, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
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

int runRelay(const Config& config) {
  char real[PATH_MAX];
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
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "doviv-relay: cannot listen on %s:%u: %s\n", config.address.c_str(),
                 config.port, ec.message().c_str());
    return 1;
  }
  auto bound = acceptor.local_endpoint();
  std::printf("doviv-relay: listening on %s:%u, serving %s\n", bound.address().to_string().c_str(),
              bound.port(), server.rootReal.c_str());
  std::fflush(stdout);

  int threads = std::max(1, config.threads);
  for (int i = 0; i < threads; ++i) server.shards.push_back(std::make_unique<Shard>(server));
  std::vector<std::thread> workers;
  for (auto& shard : server.shards) {
    workers.emplace_back([&shard] {
      auto work = asio::make_work_guard(shard->io);
      shard->io.run();
    });
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  acceptNext(server, acceptor);
  io.run();
  for (auto& shard : server.shards) shard->io.stop();
  for (auto& w : workers) w.join();
  return 0;
}

}  // namespace relay
