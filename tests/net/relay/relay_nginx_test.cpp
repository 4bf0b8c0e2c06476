// Two relays behind Debian's nginx, which routes each room by the id in its address: hosts and
// guests of many rooms meet, whichever relay their room lives on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "net/message.h"
#include "relay.h"
#include "relay_harness.h"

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
  c += "http {\n  access_log off;\n";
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
  upstream relays {
    hash $room consistent;
)";
  c += "    server 127.0.0.1:" + std::to_string(relayA) + ";\n";
  c += "    server 127.0.0.1:" + std::to_string(relayB) + ";\n";
  c += "  }\n  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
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

// The relay's Welcome, or the close code it answered with.
int joinDirectly(int port, const Minted& room) {
  WsClient c;
  if (!c.open(port, relaytest::guestTarget(room))) return -2;
  auto m = c.read();
  net::Welcome w;
  if (m && net::decodeWelcome(*m, w) == net::Error::kNone) return 0;
  return c.closeCode();
}

TEST(RelayBehindNginx, RoomsMeetOnWhicheverRelayTheyRouteTo) {
  if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "no nginx";
  relaytest::TempDir dir;
  std::filesystem::create_directories(dir.path + "/web");
  std::ofstream(dir.path + "/web/index.html") << "<p>DOVIV</p>\n";
  // Two relays of one site: the same secret.
  relaytest::RelayProcess a, b;
  // All the rooms come from this one address; none of its limits is under test here.
  const std::vector<std::string> args = {"--behind-proxy", "--per-address", "0", "--mint-rate",
                                         "0"};
  ASSERT_TRUE(a.start(dir, dir.path + "/web", args));
  b.secret = a.secret;
  ASSERT_TRUE(b.start(dir, dir.path + "/web", args));

  // nginx on a free port; should another process take that port first, on another one.
  relaytest::Process nginx;
  int port = 0;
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

  constexpr int kRooms = 40;
  struct Game {
    Minted room;
    WsClient host, guest;
  };
  std::vector<std::unique_ptr<Game>> games;
  for (int i = 0; i < kRooms; ++i) {
    auto g = std::make_unique<Game>();
    ASSERT_TRUE(relaytest::mint(port, g->room));  // any relay mints for any other
    ASSERT_TRUE(g->host.open(port, relaytest::hostTarget(g->room)));
    ASSERT_TRUE(g->host.read());  // welcome
    games.push_back(std::move(g));
  }
  for (auto& g : games) {
    ASSERT_TRUE(g->guest.open(port, relaytest::guestTarget(g->room)));
    auto w = g->guest.read();
    net::Welcome welcome;
    ASSERT_TRUE(w && net::decodeWelcome(*w, welcome) == net::Error::kNone);
    EXPECT_EQ(welcome.role, net::Role::kGuest);
    ASSERT_TRUE(g->host.read());  // the guest joined
  }
  for (int i = 0; i < kRooms; ++i) {
    Bytes update = {net::kVersion, 1, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(i)};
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

}  // namespace
