// Two relays behind Debian's nginx, which routes each room by the id in its address: hosts and
// guests of many rooms meet, whichever relay their room lives on, and a room outlives the
// relay it was on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "net/message.h"
#include "relay.h"
#include "relay_harness.h"
#include "token.h"

namespace {

using relaytest::Bytes;
using relaytest::Minted;
using relaytest::WsClient;

const char kNginx[] = "/usr/sbin/nginx";

// A port nobody listens on now (the kernel's pick, released for nginx to take).
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

std::string nginxConfig(const std::string& dir, int port, int relayA, int relayB) {
  std::string c;
  c += "daemon off;\nmaster_process on;\nworker_processes 1;\n";
  if (geteuid() == 0) c += "user root;\n";  // its workers write to this test's folder
  c += "pid " + dir + "/nginx.pid;\nerror_log " + dir + "/error.log warn;\n";
  c += "events { worker_connections 1024; }\n";
  c += "http {\n";
  for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c += std::string("  ") + t + "_temp_path " + dir + "/" + t + ";\n";
  c += R"(
  map $uri $room {
    "~^/ws/(?<id>[0-9a-f]{32})/" $id;
    default $request_id;
  }
  map $http_upgrade $connection_upgrade {
    default upgrade;
    '' close;
  }
  log_format doviv '$remote_addr [$time_local] "$request_method $uri" $status $body_bytes_sent';
  upstream relays {
    hash $room consistent;
)";
  c += "    server 127.0.0.1:" + std::to_string(relayA) + ";\n";
  c += "    server 127.0.0.1:" + std::to_string(relayB) + ";\n";
  c += "  }\n  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
  c += "    access_log " + dir + "/access.log doviv;\n";
  c += R"(    location / {
      proxy_pass http://relays;
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_read_timeout 1h;
    }
  }
}
)";
  return c;
}

// Two relays of one site (the same secret) behind nginx on a free port.
struct Site {
  relaytest::TempDir dir;
  relaytest::RelayProcess a, b;
  relaytest::Process nginx;
  int port = 0;
  // All the rooms come from this one address; none of its limits is under test here.
  const std::vector<std::string> args = {
      "--behind-proxy", "--per-address", "0", "--mint-rate", "0", "--join-rate", "0"};

  std::string web() const { return dir.path + "/web"; }
  void start() {
    std::filesystem::create_directories(web());
    std::ofstream(web() + "/index.html") << "<p>DOVIV</p>\n";
    ASSERT_TRUE(a.start(dir, web(), args));
    b.secret = a.secret;
    ASSERT_TRUE(b.start(dir, web(), args));
    // Should another process take the port first, on another one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nginx did not start";
      int candidate = freePort();
      std::ofstream(dir.path + "/nginx.conf") << nginxConfig(dir.path, candidate, a.port, b.port);
      ASSERT_TRUE(nginx.start(
          {kNginx, "-e", dir.path + "/error.log", "-p", dir.path, "-c", dir.path + "/nginx.conf"}));
      // Ready when it answers; gone when it could not listen.
      for (;;) {
        if (relaytest::httpRequest(candidate, "GET", "/").status == 200) {
          port = candidate;
          break;
        }
        int status = 0;
        if (waitpid(nginx.pid, &status, WNOHANG) != 0) {
          nginx.pid = -1;
          nginx.stop();
          break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nginx did not answer";
        usleep(50000);
      }
    }
  }
  // Killed without a chance to close anything, as a machine that fails.
  static void kill9(relaytest::RelayProcess& r) {
    kill(r.process.pid, SIGKILL);
    waitpid(r.process.pid, nullptr, 0);
    r.process.pid = -1;
    r.process.stop();
  }
  // Started again on the port it had.
  void restart(relaytest::RelayProcess& r) {
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--listen", "127.0.0.1:" + std::to_string(r.port)});
    int before = r.port;
    ASSERT_TRUE(r.start(dir, web(), again));
    ASSERT_EQ(r.port, before);
  }
  std::string log(const char* name) const {
    std::ifstream in(dir.path + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The relay's Welcome, or the close code it answered with.
int joinDirectly(int port, const Minted& room) {
  WsClient c;
  if (!c.openRoom(port, room, net::Role::kGuest)) return -2;
  auto m = c.read();
  net::Welcome w;
  if (m && net::decodeWelcome(*m, w) == net::Error::kNone) return 0;
  return c.closeCode();
}

// Whether a relay holds the room, asked without joining it: a wrong seat is refused (4003) by
// the relay that has the room, and answered "no room" (4001) by the others.
bool holds(int port, const Minted& room) {
  WsClient c;
  return c.openRoom(port, room, net::Role::kGuest, std::string(32, 'f')) &&
         c.closeCode() == relay::kCloseTokenRefused;
}

std::optional<net::Welcome> welcomeOf(WsClient& c) {
  auto m = c.read();
  net::Welcome w;
  if (!m || net::decodeWelcome(*m, w) != net::Error::kNone) return std::nullopt;
  return w;
}

std::optional<net::Peer> peerOf(WsClient& c) {
  auto m = c.read();
  net::Peer p;
  if (!m || m->size() < 2 ||
      net::decodePeer(*m, static_cast<net::Type>((*m)[1]), p) != net::Error::kNone)
    return std::nullopt;
  return p;
}

Bytes updateOf(uint8_t n) {
  return {net::kVersion, 1, 0, 0, 1, 0, 0, 0, n};
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(RelayBehindNginx, RoomsMeetOnWhicheverRelayTheyRouteTo) {
  if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "no nginx";
  Site site;
  ASSERT_NO_FATAL_FAILURE(site.start());
  int port = site.port;
  relaytest::RelayProcess &a = site.a, &b = site.b;

  constexpr int kRooms = 40;
  struct Game {
    Minted room;
    WsClient host, guest;
  };
  std::vector<std::unique_ptr<Game>> games;
  for (int i = 0; i < kRooms; ++i) {
    auto g = std::make_unique<Game>();
    ASSERT_TRUE(relaytest::mint(port, g->room));  // any relay mints for any other
    ASSERT_TRUE(g->host.openRoom(port, g->room, net::Role::kHost));
    ASSERT_TRUE(g->host.read());  // welcome
    games.push_back(std::move(g));
  }
  for (auto& g : games) {
    ASSERT_TRUE(g->guest.openRoom(port, g->room, net::Role::kGuest));
    auto welcome = welcomeOf(g->guest);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->role, net::Role::kGuest);
    ASSERT_TRUE(g->host.read());  // the guest joined
  }
  for (int i = 0; i < kRooms; ++i) {
    Bytes update = updateOf(static_cast<uint8_t>(i));
    ASSERT_TRUE(games[i]->host.send(update));
    EXPECT_EQ(games[i]->guest.read(), update);
    Bytes key;
    net::encodeInput({1, net::InputKind::kKey, static_cast<uint8_t>('A' + i % 26)}, key);
    ASSERT_TRUE(games[i]->guest.send(key));
    EXPECT_EQ(games[i]->host.read(), key);
  }
  // Each room lives on exactly one relay, and both relays have some.
  int onA = 0, onB = 0;
  for (auto& g : games) {
    int ra = joinDirectly(a.port, g->room), rb = joinDirectly(b.port, g->room);
    EXPECT_TRUE((ra == 0 && rb == relay::kCloseNoRoom) || (rb == 0 && ra == relay::kCloseNoRoom))
        << ra << " " << rb;
    onA += ra == 0;
    onB += rb == 0;
  }
  EXPECT_GT(onA, 0);
  EXPECT_GT(onB, 0);
  EXPECT_EQ(onA + onB, kRooms);
}

// The relay that holds a room dies. The pages reconnect through nginx to the other relay: the
// guest first is told "no room" until its host has opened the room there, saying it had a
// guest seated; then the guest's seat key, the same on every relay, gets it its seat, while
// the link alone only watches. The dead relay started again, nginx sends the room back to it
// once it tries it again: pages that reconnect then meet there, the guest in its seat. And no
// log of nginx's holds a token or a seat key.
TEST(RelayBehindNginx, ARoomSurvivesTheDeathOfItsRelay) {
  if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "no nginx";
  Site site;
  ASSERT_NO_FATAL_FAILURE(site.start());
  int port = site.port;
  Minted m;
  ASSERT_TRUE(relaytest::mint(port, m));
  auto host = std::make_unique<WsClient>(), guest = std::make_unique<WsClient>();
  ASSERT_TRUE(host->openRoom(port, m, net::Role::kHost));
  ASSERT_TRUE(welcomeOf(*host));
  ASSERT_TRUE(guest->openRoom(port, m, net::Role::kGuest));
  auto gw = welcomeOf(*guest);
  ASSERT_TRUE(gw);
  ASSERT_EQ(gw->role, net::Role::kGuest);
  const std::string seat = relay::toHex(gw->seat, sizeof gw->seat);
  ASSERT_EQ(peerOf(*host)->role, net::Role::kGuest);
  bool onA = holds(site.a.port, m);
  ASSERT_NE(onA, holds(site.b.port, m));
  relaytest::RelayProcess& dead = onA ? site.a : site.b;
  relaytest::RelayProcess& survivor = onA ? site.b : site.a;

  Site::kill9(dead);
  auto died = std::chrono::steady_clock::now();
  EXPECT_GE(host->closeCode(), 0);  // ended, without a close frame
  EXPECT_GE(guest->closeCode(), 0);
  // The guest comes back first: no room yet, which its page retries.
  guest = std::make_unique<WsClient>();
  ASSERT_TRUE(guest->openRoom(port, m, net::Role::kGuest, seat));
  EXPECT_EQ(guest->closeCode(), relay::kCloseNoRoom);
  host = std::make_unique<WsClient>();
  ASSERT_TRUE(
      host->openRoom(port, m, net::Role::kHost, "", {.forwardedFor = "", .guestSeated = true}));
  auto hw = welcomeOf(*host);
  ASSERT_TRUE(hw);
  EXPECT_EQ(hw->role, net::Role::kHost);
  EXPECT_TRUE(holds(survivor.port, m));
  std::printf("the host had its room again on the other relay %.2f s after its relay died\n",
              secondsSince(died));
  WsClient stranger;
  ASSERT_TRUE(stranger.openRoom(port, m, net::Role::kGuest));
  auto sw = welcomeOf(stranger);
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->role, net::Role::kSpectator);
  EXPECT_EQ(peerOf(*host)->role, net::Role::kSpectator);
  guest = std::make_unique<WsClient>();
  ASSERT_TRUE(guest->openRoom(port, m, net::Role::kGuest, seat));
  gw = welcomeOf(*guest);
  ASSERT_TRUE(gw);
  EXPECT_EQ(gw->role, net::Role::kGuest);
  EXPECT_EQ(relay::toHex(gw->seat, sizeof gw->seat), seat);
  EXPECT_EQ(peerOf(*host)->role, net::Role::kGuest);
  ASSERT_TRUE(host->send(updateOf(1)));
  EXPECT_EQ(guest->read(), updateOf(1));
  stranger.close();
  EXPECT_EQ(peerOf(*host)->role, net::Role::kSpectator);

  // Back on its port. nginx tries it again once its failure is old enough; until then a host
  // reconnecting lands on the survivor, where it takes its own room over.
  ASSERT_NO_FATAL_FAILURE(site.restart(dead));
  auto restarted = std::chrono::steady_clock::now();
  bool back = false;
  while (!back && secondsSince(restarted) < 40) {
    usleep(500000);
    host->close();
    host = std::make_unique<WsClient>();
    ASSERT_TRUE(
        host->openRoom(port, m, net::Role::kHost, "", {.forwardedFor = "", .guestSeated = true}));
    ASSERT_TRUE(welcomeOf(*host));
    back = holds(dead.port, m);
  }
  ASSERT_TRUE(back) << "nginx never sent the room back";
  std::printf("nginx sent the room back to the restarted relay %.2f s after it started\n",
              secondsSince(restarted));
  // nginx lets one connection try a relay it had seen fail, and sends it the others again
  // only once that one ends well: the guest may land on the survivor, its host not there. Each
  // page whose peer is absent reconnects, as the pages do, until they meet, the guest in its
  // seat.
  auto meeting = std::chrono::steady_clock::now();
  bool met = false;
  for (int round = 0; !met && round < 20; ++round) {
    guest->close();
    guest = std::make_unique<WsClient>();
    ASSERT_TRUE(guest->openRoom(port, m, net::Role::kGuest, seat));
    gw = welcomeOf(*guest);
    ASSERT_TRUE(gw);
    EXPECT_EQ(gw->role, net::Role::kGuest);
    met = gw->hostPresent;
    if (met) break;
    host->close();
    host = std::make_unique<WsClient>();
    ASSERT_TRUE(
        host->openRoom(port, m, net::Role::kHost, "", {.forwardedFor = "", .guestSeated = true}));
    auto w = welcomeOf(*host);
    ASSERT_TRUE(w);
    met = w->guestPresent;
    usleep(200000);
  }
  ASSERT_TRUE(met);
  std::printf("host and guest met again %.2f s later\n", secondsSince(meeting));
  EXPECT_TRUE(holds(dead.port, m));
  EXPECT_EQ(peerOf(*host)->role, net::Role::kGuest);
  ASSERT_TRUE(host->send(updateOf(2)));
  EXPECT_EQ(guest->read(), updateOf(2));
  Bytes key;
  net::encodeInput({2, net::InputKind::kKey, 'K'}, key);
  ASSERT_TRUE(guest->send(key));
  EXPECT_EQ(host->read(), key);

  // Both relays down: nginx logs the failed request, and no secret of the room with it.
  Site::kill9(site.a);
  Site::kill9(site.b);
  WsClient lost;
  EXPECT_FALSE(lost.openRoom(port, m, net::Role::kHost));
  site.nginx.stop();  // its logs written whole
  std::string errors = site.log("error.log"), access = site.log("access.log");
  EXPECT_NE(errors.find("/ws/" + m.room + "/host"), std::string::npos) << errors;
  EXPECT_NE(access.find("/ws/" + m.room + "/guest"), std::string::npos) << access;
  for (const std::string& secret : {m.host, m.guest, m.host.substr(m.host.find('.') + 1),
                                    m.guest.substr(m.guest.find('.') + 1), seat}) {
    EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
    EXPECT_EQ(access.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
