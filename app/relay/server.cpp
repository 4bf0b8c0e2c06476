/*
 * Runs the relay: one thread accepts connections, and each shard's thread runs the rooms that hash
 * to it. A connection passes through admit() to an HttpSession; handOff() moves an upgraded one to
 * its room's shard, where a Peer takes over. Shard state is touched only through work posted to
 * that shard's io_context, while the counters shared between threads are atomic. On a signal the
 * acceptor closes first, then each shard is told to close its peers, and the main loop waits
 * briefly before all threads are stopped and joined.
 */
#include "server.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
      rooms(std::chrono::seconds(s.config.hostGraceSeconds),
            std::chrono::seconds(s.config.loneHostGraceSeconds), s.config.tokenLifetimeSeconds,
            s.config.maxClosedRooms / std::max<size_t>(1, s.config.threads)) {}

void Shard::closeRoom(const std::string& id, uint16_t code, const char* reason) {
  std::unique_ptr<Room> room = rooms.close(id, unixNow());
  if (!room) return;
  --server.roomCount;
  // Copies of the pointers keep every peer alive through the loop, whatever leaving and closing
  // let go of.
  std::vector<PeerPtr> peers = room->spectators;
  if (room->guest) peers.push_back(room->guest);
  if (room->host) peers.push_back(room->host);
  for (auto& p : peers) {
    // The room is already out of the table, so each peer is detached from it before its own close
    // begins.
    p->leaveRoomQuietly();
    p->closeWith(code, reason);
  }
}

void Shard::goAway() {
  // Set before anything is closed, so that a peer arriving later on this thread finds the shard
  // stopping.
  stopping = true;
  // ids() returns a copy, so closing rooms does not disturb the loop.
  for (const std::string& id : rooms.ids()) closeRoom(id, kCloseGoingAway, "the relay is stopping");
  // Those that have not said their hello yet; one whose upgrade is still being answered is
  // closed once it is (Peer::accept).
  std::vector<PeerPtr> rest;
  for (Peer* p : peers) {
    // The set holds bare pointers. The lock gives nothing for a peer already being destroyed, and
    // holding the others lets the set change while they are closed below.
    PeerPtr held = p->weak_from_this().lock();
    if (held && held->accepted()) rest.push_back(std::move(held));
  }
  for (auto& p : rest) p->closeWith(kCloseGoingAway, "the relay is stopping");
}

void Shard::hostLeft(Room& room) {
  // The deadline must be filed before the timer is armed, since arming looks for the earliest one.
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
  // Nothing to do if the timer already rings as early as needed. With no room waiting, next is
  // max(), which ends here too.
  if (next >= graceArmed_) return;
  graceArmed_ = next;
  // Setting a new time cancels the wait in progress, whose handler then runs with an error and
  // returns. So graceArmed_ is set by the newer call and the old handler must not touch it.
  graceTimer_.expires_at(next);
  graceTimer_.async_wait([this](beast::error_code ec) {
    if (ec) return;  // set again for an earlier room
    // The timer is spent; without this reset the call to arm it again would take it for still set.
    graceArmed_ = Clock::time_point::max();
    auto now = Clock::now();
    for (std::string id = rooms.takeDue(now); !id.empty(); id = rooms.takeDue(now))
      closeRoom(id, kCloseHostGone, "the host is gone");
    armGraceTimer();
  });
}

void handOff(Server& server, tcp::socket&& socket, http::request<http::string_body>&& req,
             Route route, std::string address, ConnectionTicket&& ticket, AddressTicket&& counted) {
  Shard& shard = server.shardFor(route.room);
  beast::error_code ec;
  // Read before the release, after which the socket no longer has a descriptor to ask. The new
  // socket needs the protocol to take the descriptor over.
  auto protocol = socket.local_endpoint(ec).protocol();
  // An Asio socket is tied to its io_context, so only the bare descriptor travels, and a new
  // socket is built around it on the shard's thread.
  int fd = socket.release(ec);
  if (ec) return;
  asio::post(shard.io, [&shard, fd, protocol, req = std::move(req), route = std::move(route),
                        address = std::move(address), ticket = std::move(ticket),
                        counted = std::move(counted)]() mutable {
    Socket moved(shard.io);
    beast::error_code aec;
    moved.assign(protocol, fd, aec);
    if (aec) {
      ::close(fd);
      return;
    }
    auto peer = std::make_shared<Peer>(shard, std::move(moved), std::move(address),
                                       std::move(ticket), std::move(counted));
    peer->accept(std::move(req), std::move(route));
  });
}

bool fitDescriptors(Config& config, int& fileSlots) {
  int threads = std::max(1, config.threads);
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return true;
  uint64_t wanted = descriptorsFor(config.maxConnections, threads);
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < wanted) {
    rlimit raised = lim;
    // Only the soft limit is raised, and no higher than the hard one: with 1024 soft, 4096 hard
    // and 30000 wanted, it becomes 4096. If the call fails, the old limit is what the budget is
    // drawn from.
    raised.rlim_cur =
        lim.rlim_max == RLIM_INFINITY ? wanted : std::min<uint64_t>(lim.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  // No limit at all is treated as exactly what was wanted.
  uint64_t limit = lim.rlim_cur == RLIM_INFINITY ? wanted : lim.rlim_cur;
  DescriptorBudget budget = descriptorBudget(limit, threads);
  constexpr int kFewest = 8;
  if (budget.connections < kFewest) {
    std::fprintf(stderr,
                 "doviv-relay: a limit of %llu open files leaves no room for connections "
                 "(ulimit -n)\n",
                 static_cast<unsigned long long>(limit));
    return false;
  }
  // The cap is only ever lowered here; a budget with room to spare leaves it as configured.
  if (budget.connections < config.maxConnections) {
    std::fprintf(stderr,
                 "doviv-relay: --max-connections %d does not fit under the limit of %llu open "
                 "files: %d\n",
                 config.maxConnections, static_cast<unsigned long long>(limit), budget.connections);
    config.maxConnections = budget.connections;
  }
  fileSlots = budget.files;
  return true;
}

namespace {

// Takes a connection in, or closes it at once: over the cap in all, or (unless the address
// will come from the proxy's header) over its address's cap.
void admit(Server& server, tcp::socket&& socket) {
  beast::error_code ec;
  if (server.connections >= server.config.maxConnections) {
    socket.close(ec);
    return;
  }
  AddressTicket counted;
  if (!server.config.behindProxy) {
    auto endpoint = socket.remote_endpoint(ec);
    // Peers whose address cannot be read, having perhaps gone already, share one count under "?".
    counted = server.perAddress.take(ec ? "?" : endpoint.address().to_string());
    if (!counted.held()) {
      socket.close(ec);
      return;
    }
  }
  // Small messages that should leave at once: no waiting to fill a segment.
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<HttpSession>(server, std::move(socket), std::move(counted))->run();
}

// Keeps one accept pending at a time: each handler ends by asking for the next, except while
// pausing or once the acceptor is closed. The acceptor and the timer are held by reference, so
// both must outlive the loop that runs the handlers.
void acceptNext(Server& server, tcp::acceptor& acceptor, asio::steady_timer& pause) {
  acceptor.async_accept([&server, &acceptor, &pause](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory ||
        ec == beast::errc::make_error_code(beast::errc::too_many_files_open_in_system)) {
      // The connection waits in the backlog; asking again at once would only spin.
      pause.expires_after(std::chrono::milliseconds(100));
      pause.async_wait([&server, &acceptor, &pause](beast::error_code wec) {
        if (!wec) acceptNext(server, acceptor, pause);
      });
      return;
    }
    // Other errors concern a single connection, so it is skipped and accepting goes on.
    if (!ec) admit(server, std::move(socket));
    acceptNext(server, acceptor, pause);
  });
}

}  // namespace

int runRelay(const Config& config) {
  char real[PATH_MAX];
  if (!realpath(config.root.c_str(), real)) {
    std::fprintf(stderr, "doviv-relay: no folder %s to serve\n", config.root.c_str());
    return 1;
  }
  Config fitted = config;
  int fileSlots = 0;
  if (!fitDescriptors(fitted, fileSlots)) return 1;
  Server server(fitted);
  server.rootReal = real;
  server.fileSlots = fileSlots;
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
  // Lets a restarted relay bind its port while connections of the last run linger in TIME_WAIT.
  // Each step runs only if the one before succeeded, so ec still holds the first error when it is
  // printed.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "doviv-relay: cannot listen on %s:%u: %s\n", config.address.c_str(),
                 config.port, ec.message().c_str());
    return 1;
  }
  // Asked of the socket, not taken from the config: with port 0 the system picks the port.
  auto bound = acceptor.local_endpoint();
  std::printf("doviv-relay: listening on %s:%u, serving %s\n", bound.address().to_string().c_str(),
              bound.port(), server.rootReal.c_str());
  // Stdout is buffered when it is a pipe, and whoever waits for this line would otherwise not see
  // it.
  std::fflush(stdout);

  int threads = std::max(1, config.threads);
  // All shards exist before the first thread starts and before anything is accepted, so the vector
  // is never changed while other threads read it.
  for (int i = 0; i < threads; ++i) server.shards.push_back(std::make_unique<Shard>(server));
  std::vector<std::thread> workers;
  for (auto& shard : server.shards) {
    workers.emplace_back([&shard] {
      // Without the guard run() would return at once, as a new shard has nothing to do yet.
      auto work = asio::make_work_guard(shard->io);
      shard->io.run();
    });
  }
  asio::steady_timer pause(io), stop(io);
  // On a signal: no more connections; every WebSocket is closed with 1001, and the relay waits
  // a little for those closes to leave before it exits.
  Clock::time_point giveUpAt;
  std::function<void()> waitForCloses = [&] {
    // Looks every 20 ms for up to 2 seconds, about 100 times, instead of blocking, so that this
    // thread's other handlers keep running.
    if (server.peersOpen == 0 || Clock::now() >= giveUpAt) {
      io.stop();
      return;
    }
    stop.expires_after(std::chrono::milliseconds(20));
    stop.async_wait([&](beast::error_code) { waitForCloses(); });
  };
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    beast::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    // Posted, because rooms and peers may be touched only on their shard's thread.
    for (auto& shard : server.shards) asio::post(shard->io, [&s = *shard] { s.goAway(); });
    giveUpAt = Clock::now() + std::chrono::seconds(2);
    waitForCloses();
  });
  acceptNext(server, acceptor, pause);
  io.run();
  // The guards keep the shards running until they are stopped here, so the joins below would
  // otherwise never return.
  for (auto& shard : server.shards) shard->io.stop();
  for (auto& w : workers) w.join();
  return 0;
}

}  // namespace relay
