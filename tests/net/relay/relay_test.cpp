// The relay as a process on the loopback address, driven by WebSocket clients.
#include "relay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "net/merger.h"
#include "net/message.h"
#include "net/screen.h"
#include "relay_harness.h"
#include "token.h"
#include "version.h"

namespace {

using relaytest::Bytes;
using relaytest::Minted;
using relaytest::WsClient;

Bytes inputKey(uint8_t code, uint32_t lastShown = 1) {
  Bytes b;
  net::encodeInput({lastShown, net::InputKind::kKey, code}, b);
  return b;
}
Bytes askPicture() {
  Bytes b;
  net::encodeAskPicture({0}, b);
  return b;
}
Bytes smallUpdate(uint32_t number) {
  // A header and a payload are all the relay reads; any payload of the right length goes.
  Bytes b = {net::kVersion, static_cast<uint8_t>(net::Type::kUpdate), 0, 0, 4, 0, 0, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(number >> (8 * i)));
  return b;
}
Bytes control(net::ControlCode code) {
  Bytes b;
  net::encodeControl({code}, b);
  return b;
}

// A picture as far as the relay reads it: a header and a payload of that length.
Bytes somePicture(uint8_t fill, uint32_t length = 1000) {
  Bytes b = {net::kVersion, static_cast<uint8_t>(net::Type::kPicture), 0, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  b.resize(net::kHeaderBytes + length, fill);
  return b;
}
Bytes addressedTo(const std::vector<uint32_t>& ids, const Bytes& picture) {
  Bytes b;
  net::encodeAddressed(ids, picture, b);
  return b;
}
Bytes pingOf(net::Type type, uint32_t nonce) {
  Bytes b;
  net::encodePing(type, {nonce}, b);
  return b;
}

net::Type typeOf(const std::optional<Bytes>& m) {
  if (!m || m->size() < net::kHeaderBytes) return net::Type{};
  return static_cast<net::Type>((*m)[1]);
}

std::optional<net::Welcome> welcomeOf(WsClient& c) {
  auto m = c.read();
  net::Welcome w;
  if (!m || net::decodeWelcome(*m, w) != net::Error::kNone) return std::nullopt;
  return w;
}

std::optional<net::Peer> peerOf(const std::optional<Bytes>& m) {
  net::Peer p;
  if (!m || m->size() < 2) return std::nullopt;
  if (net::decodePeer(*m, static_cast<net::Type>((*m)[1]), p) != net::Error::kNone)
    return std::nullopt;
  return p;
}

// The asker's id the relay wrote into an ask, or 0.
uint32_t askerOf(const std::optional<Bytes>& m) {
  net::AskPicture ask;
  if (!m || net::decodeAskPicture(*m, ask) != net::Error::kNone) return 0;
  return ask.from;
}

std::string seatOf(const net::Welcome& w) {
  return relay::toHex(w.seat, sizeof w.seat);
}

class RelayTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path + "/web/sub");
    std::ofstream(dir_.path + "/web/index.html") << "<!doctype html><p>DOVIV</p>\n";
    std::ofstream(dir_.path + "/web/doviv.wasm") << "\0asm";
    std::ofstream(dir_.path + "/web/doviv.js") << "let x = 1;\n";
    std::ofstream(dir_.path + "/web/sub/index.html") << "sub\n";
    std::ofstream(dir_.path + "/web/.hidden") << "hidden\n";
    std::ofstream(dir_.path + "/web/CMakeCache.txt") << "CMAKE_HOME_DIRECTORY:INTERNAL=/home\n";
    std::ofstream(dir_.path + "/web/compile_commands.json") << "[]\n";
    std::ofstream(dir_.path + "/outside.txt") << "outside\n";
    std::filesystem::create_symlink(dir_.path + "/outside.txt", dir_.path + "/web/escape.txt");
    std::filesystem::create_symlink(dir_.path, dir_.path + "/web/up");
    std::filesystem::create_symlink(dir_.path + "/web/doviv.js", dir_.path + "/web/inside.js");
  }

  // A relay with the arguments given; the fixture's folder is its root.
  void startRelay(const std::vector<std::string>& extra = {}) {
    relay_ = std::make_unique<relaytest::RelayProcess>();
    ASSERT_TRUE(relay_->start(dir_, dir_.path + "/web", extra));
  }
  int port() const { return relay_->port; }

  Minted mintRoom() {
    Minted m;
    EXPECT_TRUE(relaytest::mint(port(), m));
    return m;
  }

  // A host in its room, and the guest that joined it.
  struct Pair {
    Minted room;
    std::unique_ptr<WsClient> host = std::make_unique<WsClient>();
    std::unique_ptr<WsClient> guest = std::make_unique<WsClient>();
    std::string seat;
    uint32_t guestId = 0;
  };
  Pair openPair() {
    Pair p;
    p.room = mintRoom();
    EXPECT_TRUE(p.host->openRoom(port(), p.room, net::Role::kHost));
    auto hw = welcomeOf(*p.host);
    EXPECT_TRUE(hw && hw->role == net::Role::kHost && !hw->guestPresent);
    EXPECT_TRUE(p.guest->openRoom(port(), p.room, net::Role::kGuest));
    auto gw = welcomeOf(*p.guest);
    EXPECT_TRUE(gw && gw->role == net::Role::kGuest && gw->hostPresent);
    if (gw) {
      p.seat = seatOf(*gw);
      p.guestId = gw->id;
    }
    auto joined = peerOf(p.host->read());
    EXPECT_TRUE(joined && joined->role == net::Role::kGuest);
    return p;
  }

  // The pair still carries messages both ways.
  void expectAlive(Pair& p, uint32_t n) {
    ASSERT_TRUE(p.host->send(smallUpdate(n)));
    EXPECT_EQ(p.guest->read(), smallUpdate(n));
    ASSERT_TRUE(p.guest->send(inputKey('A', n)));
    EXPECT_EQ(p.host->read(), inputKey('A', n));
  }

  int closeCodeFor(const Minted& m, net::Role role, const std::string& seat = "") {
    WsClient c;
    if (!c.openRoom(port(), m, role, seat)) return -2;
    return c.closeCode();
  }

  // What the relay answers a first message at an address with: 0 for a welcome, else the
  // code it closed the connection with.
  int answerTo(const std::string& target, const Bytes& first) {
    WsClient c;
    if (!c.open(port(), target) || !c.send(first)) return -2;
    auto m = c.read();
    net::Welcome w;
    if (m && net::decodeWelcome(*m, w) == net::Error::kNone) return 0;
    return c.closeCode();
  }

  relaytest::TempDir dir_;
  std::unique_ptr<relaytest::RelayProcess> relay_;
};

TEST_F(RelayTest, ServesTheWebBuildSafely) {
  startRelay();
  struct Case {
    const char* target;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html?x=1", 200, "text/html; charset=utf-8"},
      {"/doviv.wasm", 200, "application/wasm"},
      {"/doviv.js", 200, "text/javascript; charset=utf-8"},
      {"/sub/", 200, "text/html; charset=utf-8"},
      {"/inside.js", 200, "text/javascript; charset=utf-8"},
      {"/missing.html", 404, nullptr},
      {"/../outside.txt", 404, nullptr},
      {"/%2e%2e/outside.txt", 404, nullptr},
      {"/sub/%2E%2E/%2E%2E/outside.txt", 404, nullptr},
      {"/escape.txt", 404, nullptr},
      {"/up/outside.txt", 404, nullptr},
      {"/.hidden", 404, nullptr},
      {"/CMakeCache.txt", 404, nullptr},
      {"/compile_commands.json", 404, nullptr},
      {"/index.html%00.js", 404, nullptr},
      {"/%zz", 404, nullptr},
      {"http://example.invalid/index.html", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = relaytest::httpRequest(port(), "GET", c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.type) {
      EXPECT_EQ(r.contentType, c.type);
    }
    EXPECT_EQ(r.body.find("outside"), std::string::npos);
  }
  EXPECT_EQ(relaytest::httpRequest(port(), "HEAD", "/doviv.js").status, 200);
  EXPECT_EQ(relaytest::httpRequest(port(), "DELETE", "/doviv.js").status, 405);
  EXPECT_EQ(relaytest::httpRequest(port(), "GET", "/api/rooms").status, 405);
  auto minted = relaytest::httpRequest(port(), "POST", "/api/rooms");
  EXPECT_EQ(minted.status, 200);
  EXPECT_EQ(minted.contentType, "application/json");
  Minted a = mintRoom(), b = mintRoom();
  EXPECT_NE(a.room, b.room);
  EXPECT_NE(a.host, a.guest);
}

// The build's gzipped copies go to the clients that take gzip, each representation with its own
// tag; a tag the client holds is answered with a 304, also on a kept-alive connection; the
// manifest and the worker with their types.
TEST_F(RelayTest, ServesGzippedCopiesWithTagsThatValidate) {
  const std::string web = dir_.path + "/web";
  const std::string gz = std::string("\x1f\x8b\x08 the copy", 13);
  std::ofstream(web + "/doviv.js.gz", std::ios::binary) << gz;
  std::ofstream(web + "/manifest.webmanifest") << "{}\n";
  std::ofstream(web + "/sw.js") << "self.x = 1;\n";
  startRelay();
  const relaytest::Headers gzip = {{"Accept-Encoding", "gzip, deflate, br"}};

  auto packed = relaytest::httpRequest(port(), "GET", "/doviv.js", gzip);
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.body, gz);
  EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
  EXPECT_EQ(packed.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(packed.header("Vary"), "Accept-Encoding");
  EXPECT_EQ(packed.header("Cache-Control"), "no-cache");
  const std::string packedTag = packed.header("ETag");
  EXPECT_FALSE(packedTag.empty());

  auto plain = relaytest::httpRequest(port(), "GET", "/doviv.js");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "let x = 1;\n");
  EXPECT_EQ(plain.header("Content-Encoding"), "");
  EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");
  const std::string plainTag = plain.header("ETag");
  EXPECT_FALSE(plainTag.empty());
  EXPECT_NE(plainTag, packedTag);
  EXPECT_EQ(
      relaytest::httpRequest(port(), "GET", "/doviv.js", {{"Accept-Encoding", "gzip;q=0"}}).body,
      "let x = 1;\n");

  auto head = relaytest::httpRequest(port(), "HEAD", "/doviv.js", gzip);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(gz.size()));
  EXPECT_EQ(head.header("ETag"), packedTag);

  {
    relaytest::HttpConnection c;
    ASSERT_TRUE(c.open(port()));
    auto again =
        c.request("GET", "/doviv.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", packedTag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.header("ETag"), packedTag);
    EXPECT_EQ(again.header("Cache-Control"), "no-cache");
    EXPECT_EQ(again.header("Vary"), "Accept-Encoding");
    // The plain file's tag is not the copy's: the copy is sent.
    auto other =
        c.request("GET", "/doviv.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", plainTag}});
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, gz);
    auto weak = c.request("GET", "/doviv.js", {{"If-None-Match", "\"x\", W/" + plainTag}});
    EXPECT_EQ(weak.status, 304);
    EXPECT_EQ(c.request("GET", "/index.html").status, 200);  // the connection went on
  }

  // A new build: the file changes, its tag too, and a copy older than it is not sent.
  std::ofstream(web + "/doviv.js") << "let x = 2;\n";
  std::filesystem::last_write_time(
      web + "/doviv.js",
      std::filesystem::last_write_time(web + "/doviv.js.gz") + std::chrono::seconds(5));
  auto changed = relaytest::httpRequest(port(), "GET", "/doviv.js",
                                        {{"Accept-Encoding", "gzip"}, {"If-None-Match", plainTag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "let x = 2;\n");
  EXPECT_EQ(changed.header("Content-Encoding"), "");
  EXPECT_NE(changed.header("ETag"), plainTag);

  struct Case {
    const char* target;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"/manifest.webmanifest", 200, "application/manifest+json"},
      {"/sw.js", 200, "text/javascript; charset=utf-8"},
      {"/doviv.js.gz", 404, nullptr},  // a copy is never sent as a file of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = relaytest::httpRequest(port(), "GET", c.target, gzip);
    EXPECT_EQ(r.status, c.status);
    if (c.type) {
      EXPECT_EQ(r.contentType, c.type);
      EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    }
  }
}

// A request the relay cannot take is answered with the status that says why, and its
// connection closed; the relay serves the next one as before.
TEST_F(RelayTest, BadRequestsAreAnsweredWithTheirStatus) {
  startRelay();
  std::string manyFields = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 1000; ++i) manyFields += "a:b\r\n";
  manyFields += "\r\n";
  std::string clientHello = {
      0x16, 0x03, 0x01, 0x00, static_cast<char>(0xc8), 0x01, 0x00, 0x00, static_cast<char>(0xc4),
      0x03, 0x03};
  clientHello.resize(205, 'x');
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"HeaderOf9KB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
       431},
      {"AThousandFields", manyFields, 431},
      {"RequestLineOf1MB", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       414},
      {"BodyOverTheLimit",
       "POST /api/rooms HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
           std::string(100000, 'b'),
       413},
      {"Chunked",
       "POST /api/rooms HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       400},
      {"ChunkedGet", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"Http09", "GET /\r\n", 400},
      {"TlsClientHello", clientHello, 400},
      {"FieldWithoutColon", "GET / HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400},
      {"TwoLengths",
       "POST /api/rooms HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n"
       "Content-Length: 2\r\n\r\nab",
       400},
      {"BareLineFeeds", "GET / HTTP/1.1\nHost: x\n\n", 400},
      {"LowercaseMethod", "get / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"ControlInTarget", std::string("GET /a\x01 HTTP/1.1\r\nHost: x\r\n\r\n"), 400},
      {"Http20", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"Good", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
      {"GoodWithABody",
       "POST /api/rooms HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab",
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relaytest::RawReply r = relaytest::rawExchange(port(), c.request, std::chrono::seconds(5));
    EXPECT_EQ(r.status(), c.status) << r.received.substr(0, 200);
    EXPECT_TRUE(r.closed);
    std::string head = r.received.substr(0, r.received.find("\r\n\r\n"));
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    EXPECT_NE(head.find("\r\nconnection: close"), std::string::npos) << head;
  }
  // Two requests in one write are both answered, in order.
  relaytest::RawReply two = relaytest::rawExchange(
      port(),
      "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /doviv.js HTTP/1.1\r\nHost: x\r\n"
      "Connection: close\r\n\r\n",
      std::chrono::seconds(5));
  EXPECT_TRUE(two.closed);
  size_t first = two.received.find("HTTP/1.1 200 OK");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(two.received.find("HTTP/1.1 200 OK", first + 1), std::string::npos);
  EXPECT_NE(two.received.find("let x = 1;"), std::string::npos);
  EXPECT_EQ(relaytest::httpRequest(port(), "GET", "/doviv.js").status, 200);
}

TEST_F(RelayTest, RefusesToStartWithoutAGoodSecret) {
  std::string web = dir_.path + "/web";
  std::string relay = DOVIV_RELAY;
  std::string loose = dir_.path + "/loose", shortSecret = dir_.path + "/short";
  std::ofstream(loose) << "a-secret-long-enough-0123456789abcdef\n";
  chmod(loose.c_str(), 0644);
  std::ofstream(shortSecret) << "short\n";
  chmod(shortSecret.c_str(), 0600);
  const std::vector<std::vector<std::string>> cases = {
      {relay, "--listen", "127.0.0.1:0", "--root", web},
      {relay, "--listen", "127.0.0.1:0", "--root", web, "--secret-file", loose},
      {relay, "--listen", "127.0.0.1:0", "--root", web, "--secret-file", shortSecret},
      {relay, "--listen", "127.0.0.1:0", "--root", web, "--secret-file", dir_.path + "/none"},
  };
  for (const auto& argv : cases) {
    relaytest::Process p;
    ASSERT_TRUE(p.start(argv));
    EXPECT_FALSE(p.line(std::chrono::seconds(20)).has_value()) << argv.back();
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << argv.back();
  }
}

TEST_F(RelayTest, AnswersHelpVersionAndBadArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
    bool ok;
  };
  const Case cases[] = {
      {{"--version"}, std::string("doviv-relay ") + DOVIV_VERSION, true},
      {{"--help"},
       "usage: doviv-relay --secret-file FILE [--listen ADDR:PORT] [--root DIR] "
       "[--behind-proxy]",
       true},
      {{"--listen", "nowhere"}, "", false},
      {{"--frobnicate"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {DOVIV_RELAY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    relaytest::Process p;
    ASSERT_TRUE(p.start(argv));
    auto line = p.line(std::chrono::seconds(20));
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 0, c.ok);
    if (c.ok) {
      EXPECT_EQ(line.value_or(""), c.firstLine);
    } else {
      EXPECT_FALSE(line.has_value());  // the complaint goes to standard error
    }
  }
}

// A value out of its option's range is refused in one line that names the option, never cut
// to fit (4294967296 as an int is 0: no cap at all).
TEST_F(RelayTest, OptionValuesOutOfRangeAreRefused) {
  std::string secret = dir_.path + "/secret";
  std::ofstream(secret) << "a-secret-long-enough-0123456789abcdef\n";
  chmod(secret.c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    const char* named;  // in the complaint
  };
  const Case cases[] = {
      {{"--per-address", "4294967296"}, "--per-address"},
      {{"--per-address", "18446744073709551617"}, "--per-address"},
      {{"--per-address", "-1"}, "--per-address"},
      {{"--per-address", "12abc"}, "--per-address"},
      {{"--per-address", ""}, "--per-address"},
      {{"--per-address"}, "--per-address"},
      {{"--max-connections", "0"}, "--max-connections"},
      {{"--max-connections", "4294967297"}, "--max-connections"},
      {{"--spectators", "2147483648"}, "--spectators"},
      {{"--host-grace", "0"}, "--host-grace"},
      {{"--host-grace", "4294967476"}, "--host-grace"},
      {{"--token-lifetime", "99999999999999999999"}, "--token-lifetime"},
      {{"--queue-limit", "1023"}, "--queue-limit"},
      {{"--queue-limit", "18446744073709551615"}, "--queue-limit"},
      {{"--threads", "0"}, "--threads"},
      {{"--threads", "65"}, "--threads"},
      {{"--host-rate", "0"}, "--host-rate"},
      {{"--screen-rate", "4294967296"}, "--screen-rate"},
      {{"--mint-rate", "100001"}, "--mint-rate"},
      {{"--join-rate", "100001"}, "--join-rate"},
      {{"--room-join-rate", "-1"}, "--room-join-rate"},
      {{"--idle-timeout", "1"}, "--idle-timeout"},
      {{"--idle-timeout", "601"}, "--idle-timeout"},
      {{"--listen", "127.0.0.1:65536"}, "--listen"},
      {{"--listen", "127.0.0.1:-1"}, "--listen"},
      {{"--listen", "nowhere"}, "--listen"},
      {{"--frobnicate", "1"}, "--frobnicate"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {DOVIV_RELAY, "--listen",      "127.0.0.1:0", "--root",
                                     dir_.path,   "--secret-file", secret};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv[7] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    relaytest::Finished f = relaytest::runToEnd(argv, std::chrono::seconds(10));
    ASSERT_TRUE(f.exited) << "still running: the value was taken";
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
    EXPECT_NE(f.err.find(c.named), std::string::npos) << f.err;
  }
}

TEST_F(RelayTest, PairsAHostAndItsGuest) {
  startRelay();
  Pair p = openPair();
  EXPECT_EQ(p.seat.size(), 32u);
  EXPECT_NE(p.seat, std::string(32, '0'));
  expectAlive(p, 1);
  // Whatever the host sends reaches the guest as it was sent, in order.
  for (uint32_t n = 2; n < 50; ++n) ASSERT_TRUE(p.host->send(smallUpdate(n)));
  ASSERT_TRUE(p.host->send(control(net::ControlCode::kGameOver)));
  for (uint32_t n = 2; n < 50; ++n) ASSERT_EQ(p.guest->read(), smallUpdate(n));
  EXPECT_EQ(p.guest->read(), control(net::ControlCode::kGameOver));
  // An ask reaches the host with the asker's id written in, for the host to address its
  // answer; a second within the second is dropped.
  ASSERT_TRUE(p.guest->send(askPicture()));
  ASSERT_TRUE(p.guest->send(askPicture()));
  ASSERT_TRUE(p.guest->send(inputKey('B')));
  EXPECT_EQ(askerOf(p.host->read()), p.guestId);
  EXPECT_EQ(p.host->read(), inputKey('B'));
}

TEST_F(RelayTest, SpectatorsWatchUpToTheCapAndTheirKeysCountForNothing) {
  startRelay({"--spectators", "3"});
  Pair p = openPair();
  std::vector<std::unique_ptr<WsClient>> watchers;
  std::vector<uint32_t> watcherIds;
  for (int i = 0; i < 3; ++i) {
    watchers.push_back(std::make_unique<WsClient>());
    ASSERT_TRUE(watchers.back()->openRoom(port(), p.room, net::Role::kGuest));
    auto w = welcomeOf(*watchers.back());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->role, net::Role::kSpectator);
    EXPECT_EQ(seatOf(*w), std::string(32, '0'));
    watcherIds.push_back(w->id);
    auto joined = peerOf(p.host->read());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->role, net::Role::kSpectator);
  }
  EXPECT_EQ(closeCodeFor(p.room, net::Role::kGuest), relay::kCloseRoomFull);
  // A spectator's key is dropped; its request for a picture is not.
  ASSERT_TRUE(watchers[0]->send(inputKey('X')));
  ASSERT_TRUE(watchers[0]->send(askPicture()));
  EXPECT_EQ(askerOf(p.host->read()), watcherIds[0]);
  ASSERT_TRUE(p.host->send(smallUpdate(9)));
  EXPECT_EQ(p.guest->read(), smallUpdate(9));
  for (auto& w : watchers) EXPECT_EQ(w->read(), smallUpdate(9));
  // A seat freed is a seat for the next one.
  watchers.back()->close();
  auto left = peerOf(p.host->read());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kSpectator);
  WsClient again;
  ASSERT_TRUE(again.openRoom(port(), p.room, net::Role::kGuest));
  auto w = welcomeOf(again);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->role, net::Role::kSpectator);
}

// A connection is taken by its hello alone: the first message, whose token and seat are
// checked, whatever the address's query says.
TEST_F(RelayTest, WrongRoomsBadTokensAndBadHellosAreRefused) {
  startRelay();
  Pair p = openPair();
  Minted other = mintRoom();  // minted, its host never came
  std::string forged = p.room.guest;
  forged.back() = forged.back() == '0' ? '1' : '0';
  std::string forgedHost = p.room.host;
  forgedHost.back() = forgedHost.back() == '0' ? '1' : '0';
  Minted stale;  // a well-signed host token, minted two days ago
  stale.room = std::string(32, 'a');
  stale.host = relay::tokenFor(relay_->secret, stale.room, relay::TokenRole::kHost,
                               time(nullptr) - 2 * 86400);
  const std::string host = relaytest::roomTarget(p.room, net::Role::kHost);
  const std::string guest = relaytest::roomTarget(p.room, net::Role::kGuest);
  Bytes badTokenChar = relaytest::hello(p.room.guest);
  badTokenChar[net::kHeaderBytes + 1] = '/';
  Bytes unknownFlag = relaytest::hello(p.room.guest);
  unknownFlag.back() = 2;
  Bytes ping;
  net::encodePing(net::Type::kPing, {7}, ping);
  struct Case {
    const char* name;
    std::string target;
    Bytes first;
    int code;
  };
  const Case cases[] = {
      {"GuestOfAnUnopenedRoom", relaytest::roomTarget(other, net::Role::kGuest),
       relaytest::hello(other.guest), relay::kCloseNoRoom},
      {"NotARoom", "/ws/notaroom/guest", relaytest::hello(p.room.guest), relay::kCloseBadAddress},
      {"NoRole", "/ws/" + p.room.room + "/king", relaytest::hello(p.room.guest),
       relay::kCloseBadAddress},
      {"ForgedGuestToken", guest, relaytest::hello(forged), relay::kCloseTokenRefused},
      {"ForgedHostToken", host, relaytest::hello(forgedHost), relay::kCloseTokenRefused},
      {"GuestTokenAsHost", host, relaytest::hello(p.room.guest), relay::kCloseTokenRefused},
      {"OtherRoomsToken", relaytest::roomTarget(other, net::Role::kHost),
       relaytest::hello(p.room.host), relay::kCloseTokenRefused},
      {"ExpiredHostToken", relaytest::roomTarget(stale, net::Role::kHost),
       relaytest::hello(stale.host), relay::kCloseNoRoom},
      {"ForgedSeat", guest, relaytest::hello(p.room.guest, std::string(32, 'f')),
       relay::kCloseTokenRefused},
      // The query is not read: a good token there and a forged one in the hello is refused.
      {"TokenInTheQuery", guest + "?token=" + p.room.guest, relaytest::hello(forged),
       relay::kCloseTokenRefused},
      {"InputFirst", guest, inputKey('A'), 1008},
      {"PingFirst", guest, ping, 1008},
      {"BadCharacterInTheToken", guest, badTokenChar, 1002},
      {"UnknownFlag", guest, unknownFlag, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answerTo(c.target, c.first), c.code);
  }
  EXPECT_EQ(answerTo(guest + "?token=" + forged, relaytest::hello(p.room.guest)), 0);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);  // it left
  EXPECT_EQ(relaytest::httpRequest(port(), "GET", host).status, 404);
  expectAlive(p, 3);
  // A second hello is no message a page sends.
  ASSERT_TRUE(p.guest->send(relaytest::hello(p.room.guest)));
  EXPECT_EQ(p.guest->closeCode(), 1008);
}

// A page has three quarters of the idle time to say its hello, even one that answers the
// relay's pings.
TEST_F(RelayTest, AConnectionWithoutItsHelloIsClosed) {
  startRelay({"--idle-timeout", "2"});
  Minted m = mintRoom();
  WsClient silent;
  ASSERT_TRUE(silent.open(port(), relaytest::roomTarget(m, net::Role::kHost)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.closeCode(std::chrono::seconds(10)), 1008);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("a connection without its hello closed after %.2f s (idle time 2 s)\n", waited);
  EXPECT_GE(waited, 1.2);
}

TEST_F(RelayTest, BadMessagesEndTheirConnectionOnly) {
  startRelay();
  Pair p = openPair();
  Pair bystanders = openPair();
  Bytes tooBig = inputKey('A');
  tooBig.resize(net::kMaxScreenMessageBytes + 1);
  Bytes hostTooBig(net::kMaxMessageBytes + 1, 0);
  Bytes badVersion = inputKey('A');
  badVersion[0] = 9;
  Bytes unknownType = inputKey('A');
  unknownType[1] = 99;
  Bytes lengthWrong = inputKey('A');
  lengthWrong[4] = 5;
  Bytes reserved = inputKey('A');
  reserved[2] = 1;
  Bytes headerOnly(4, 1);
  Bytes guestsUpdate = smallUpdate(1);
  Bytes hostsInput = inputKey('A');
  Bytes relaysWelcome;
  net::encodeWelcome({}, relaysWelcome);
  // An unmasked client frame, which the protocol forbids.
  Bytes unmasked = {0x82, 0x02, 0x01, 0x02};
  struct Case {
    const char* name;
    bool fromHost;
    Bytes message;
    bool raw;
    bool text;
    int code;
  };
  const Case cases[] = {
      {"TooBig", false, tooBig, false, false, 1009},
      {"HostTooBig", true, hostTooBig, false, false, 1009},
      {"Text", false, {}, false, true, 1003},
      {"UnknownType", false, unknownType, false, false, 1003},
      {"BadVersion", false, badVersion, false, false, 1002},
      {"LengthWrong", false, lengthWrong, false, false, 1002},
      {"ReservedSet", false, reserved, false, false, 1002},
      {"HeaderCut", false, headerOnly, false, false, 1002},
      {"GuestSendsAnUpdate", false, guestsUpdate, false, false, 1008},
      {"GuestSendsAWelcome", false, relaysWelcome, false, false, 1008},
      {"HostSendsInput", true, hostsInput, false, false, 1008},
      {"UnmaskedFrame", false, unmasked, true, false, 1002},
  };
  uint32_t n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsClient& bad = c.fromHost ? *p.host : *p.guest;
    WsClient& good = c.fromHost ? *p.guest : *p.host;
    if (c.raw) {
      ASSERT_TRUE(bad.sendRaw(c.message));
    } else if (c.text) {
      ASSERT_TRUE(bad.sendText("hello"));
    } else {
      ASSERT_TRUE(bad.send(c.message));
    }
    EXPECT_EQ(bad.closeCode(), c.code);
    // The other side hears that it left; the room and the other rooms go on.
    auto left = peerOf(good.read());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->role, c.fromHost ? net::Role::kHost : net::Role::kGuest);
    if (c.fromHost) {
      p.host = std::make_unique<WsClient>();
      ASSERT_TRUE(p.host->openRoom(port(), p.room, net::Role::kHost));
      auto w = welcomeOf(*p.host);
      ASSERT_TRUE(w && w->guestPresent);
      EXPECT_EQ(peerOf(p.guest->read())->role, net::Role::kHost);
    } else {
      p.guest = std::make_unique<WsClient>();
      ASSERT_TRUE(p.guest->openRoom(port(), p.room, net::Role::kGuest, p.seat));
      auto w = welcomeOf(*p.guest);
      ASSERT_TRUE(w && w->role == net::Role::kGuest);
      EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);
    }
    expectAlive(p, ++n);
    expectAlive(bystanders, n);
  }
}

TEST_F(RelayTest, AGuestThatRejoinsTakesItsPlaceBack) {
  startRelay();
  Pair p = openPair();
  // Someone else who has the link only watches.
  WsClient visitor;
  ASSERT_TRUE(visitor.openRoom(port(), p.room, net::Role::kGuest));
  EXPECT_EQ(welcomeOf(visitor)->role, net::Role::kSpectator);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  // The guest's page reloads: its connection ends, the host hears it, the seat waits.
  p.guest->close();
  auto left = peerOf(p.host->read());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kGuest);
  WsClient newcomer;
  ASSERT_TRUE(newcomer.openRoom(port(), p.room, net::Role::kGuest));
  EXPECT_EQ(welcomeOf(newcomer)->role, net::Role::kSpectator);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  p.guest = std::make_unique<WsClient>();
  ASSERT_TRUE(p.guest->openRoom(port(), p.room, net::Role::kGuest, p.seat));
  auto w = welcomeOf(*p.guest);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->role, net::Role::kGuest);
  EXPECT_EQ(seatOf(*w), p.seat);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);
  expectAlive(p, 1);
  // Back again while the old connection still hangs on: the newer one wins.
  WsClient second;
  ASSERT_TRUE(second.openRoom(port(), p.room, net::Role::kGuest, p.seat));
  EXPECT_EQ(welcomeOf(second)->role, net::Role::kGuest);
  EXPECT_EQ(p.guest->closeCode(), relay::kCloseReplaced);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);  // the old one left
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);  // the new one joined
  ASSERT_TRUE(second.send(inputKey('Z')));
  EXPECT_EQ(p.host->read(), inputKey('Z'));
}

TEST_F(RelayTest, AHostThatComesBackInTimeKeepsItsRoom) {
  startRelay({"--host-grace", "120"});
  Pair p = openPair();
  p.host->close();
  auto left = peerOf(p.guest->read());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kHost);
  // Meanwhile the guest's keys have nowhere to go, and nothing breaks.
  ASSERT_TRUE(p.guest->send(inputKey('Q')));
  p.host = std::make_unique<WsClient>();
  ASSERT_TRUE(p.host->openRoom(port(), p.room, net::Role::kHost));
  auto w = welcomeOf(*p.host);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->guestPresent);
  EXPECT_EQ(peerOf(p.guest->read())->role, net::Role::kHost);
  expectAlive(p, 5);
}

TEST_F(RelayTest, ARoomWhoseHostStaysAwayCloses) {
  startRelay({"--host-grace", "1"});
  Pair p = openPair();
  Pair other = openPair();
  p.host->close();
  EXPECT_EQ(peerOf(p.guest->read())->role, net::Role::kHost);
  EXPECT_EQ(p.guest->closeCode(std::chrono::seconds(30)), relay::kCloseHostGone);
  // Closed: its link finds no room, until its host opens it again (its token is still good).
  // The relay remembers that the seat was taken: the guest's role goes to its seat alone.
  EXPECT_EQ(closeCodeFor(p.room, net::Role::kGuest), relay::kCloseNoRoom);
  p.host = std::make_unique<WsClient>();
  ASSERT_TRUE(p.host->openRoom(port(), p.room, net::Role::kHost));
  auto hw = welcomeOf(*p.host);
  ASSERT_TRUE(hw);
  EXPECT_FALSE(hw->guestPresent);
  WsClient stranger;
  ASSERT_TRUE(stranger.openRoom(port(), p.room, net::Role::kGuest));
  EXPECT_EQ(welcomeOf(stranger)->role, net::Role::kSpectator);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  p.guest = std::make_unique<WsClient>();
  ASSERT_TRUE(p.guest->openRoom(port(), p.room, net::Role::kGuest, p.seat));
  EXPECT_EQ(welcomeOf(*p.guest)->role, net::Role::kGuest);
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);
  expectAlive(p, 2);
  expectAlive(other, 1);
}

// A host whose guest was seated on another relay (one that has gone) opens its room with the
// seat taken: the seat key, the same on every relay of the site, gets the guest its seat back,
// and the link alone only watches.
TEST_F(RelayTest, ARoomOpenedWithItsGuestSeatedKeepsTheSeatForItsKey) {
  startRelay();
  Minted m = mintRoom();
  uint8_t key[relay::kSeatKeyBytes];
  relay::seatKey(relay_->secret, m.room, key);
  const std::string seat = relay::toHex(key, sizeof key);
  WsClient host, stranger, guest;
  ASSERT_TRUE(
      host.openRoom(port(), m, net::Role::kHost, "", {.forwardedFor = "", .guestSeated = true}));
  ASSERT_TRUE(welcomeOf(host));
  ASSERT_TRUE(stranger.openRoom(port(), m, net::Role::kGuest));
  auto sw = welcomeOf(stranger);
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->role, net::Role::kSpectator);
  EXPECT_EQ(seatOf(*sw), std::string(32, '0'));
  EXPECT_EQ(peerOf(host.read())->role, net::Role::kSpectator);
  ASSERT_TRUE(guest.openRoom(port(), m, net::Role::kGuest, seat));
  auto gw = welcomeOf(guest);
  ASSERT_TRUE(gw);
  EXPECT_EQ(gw->role, net::Role::kGuest);
  EXPECT_EQ(seatOf(*gw), seat);
  EXPECT_EQ(peerOf(host.read())->role, net::Role::kGuest);
  // Without the word, a room's first visitor is its guest, and its seat key is that one too.
  Minted fresh = mintRoom();
  WsClient freshHost, first;
  ASSERT_TRUE(freshHost.openRoom(port(), fresh, net::Role::kHost));
  ASSERT_TRUE(welcomeOf(freshHost));
  ASSERT_TRUE(first.openRoom(port(), fresh, net::Role::kGuest));
  auto fw = welcomeOf(first);
  ASSERT_TRUE(fw);
  EXPECT_EQ(fw->role, net::Role::kGuest);
  relay::seatKey(relay_->secret, fresh.room, key);
  EXPECT_EQ(seatOf(*fw), relay::toHex(key, sizeof key));
}

TEST_F(RelayTest, AFloodEndsItsConnectionOnly) {
  startRelay({"--screen-rate", "20", "--host-rate", "100"});
  Pair p = openPair();
  Pair bystanders = openPair();
  // A guest far above its rate: closed for it, the host keeps its room.
  for (int i = 0; i < 200 && !p.guest->isClosed(); ++i) {
    if (!p.guest->send(inputKey('A'))) break;
  }
  EXPECT_EQ(p.guest->closeCode(), 1008);
  for (;;) {
    auto m = p.host->read();
    ASSERT_TRUE(m);
    if (typeOf(m) == net::Type::kPeerLeft) break;
    ASSERT_EQ(*m, inputKey('A'));
  }
  p.guest = std::make_unique<WsClient>();
  ASSERT_TRUE(p.guest->openRoom(port(), p.room, net::Role::kGuest, p.seat));
  ASSERT_TRUE(welcomeOf(*p.guest));
  EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kGuest);
  // A host flooding likewise.
  for (int i = 0; i < 2000 && !p.host->isClosed(); ++i) {
    if (!p.host->send(smallUpdate(static_cast<uint32_t>(i)))) break;
  }
  EXPECT_EQ(p.host->closeCode(), 1008);
  expectAlive(bystanders, 2);
}

// The host's frames through the merger and the relay: the guest, and a spectator that joins
// midway and gets a whole picture, end with the host's pages, palette and visible page.
TEST_F(RelayTest, ScreensFollowTheHostThroughTheRelay) {
  startRelay();
  struct HostState {
    net::Pages pages = {};
    uint8_t palette[16] = {};
    uint8_t visualPage = 0;
    net::FrameMerger merger;
  };
  struct ScreenState {
    net::ScreenState state;
    std::vector<net::ToneEvent> tones;
    bool apply(const Bytes& m) {
      return net::applyHostMessage(state, m, tones) == net::Applied::kShown;
    }
    bool same(const HostState& h) const {
      return std::memcmp(state.pages, h.pages, sizeof h.pages) == 0 &&
             std::memcmp(state.palette, h.palette, 16) == 0 && state.visualPage == h.visualPage;
    }
  };
  auto host = std::make_unique<HostState>();
  auto guest = std::make_unique<ScreenState>();
  auto watcher = std::make_unique<ScreenState>();
  Pair p = openPair();
  Bytes out, update;
  net::mergerPicture(host->merger, host->pages, host->palette, 0, 0, update, out);
  ASSERT_TRUE(update.empty());
  ASSERT_TRUE(p.host->send(out));
  ASSERT_TRUE(guest->apply(*p.guest->read()));
  std::mt19937 rng(7);
  WsClient spectator;
  for (uint32_t frame = 1; frame <= 120; ++frame) {
    if (frame == 60) {
      // A spectator joins: the host hears of it and sends everyone a whole picture.
      ASSERT_TRUE(spectator.openRoom(port(), p.room, net::Role::kGuest));
      ASSERT_TRUE(welcomeOf(spectator));
      ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
      out.clear();
      update.clear();
      net::mergerPicture(host->merger, host->pages, host->palette, host->visualPage, frame, update,
                         out);
      // Everything drawn was flushed by the frame before: nothing leaves ahead of the picture.
      ASSERT_TRUE(update.empty());
      ASSERT_TRUE(p.host->send(out));
      ASSERT_TRUE(guest->apply(*p.guest->read()));
      ASSERT_TRUE(watcher->apply(*spectator.read()));
    }
    for (int d = 0; d < 3; ++d) {
      int page = static_cast<int>(rng() % 2);
      int x0 = static_cast<int>(rng() % 600), y0 = static_cast<int>(rng() % 320);
      int x1 = x0 + static_cast<int>(rng() % 40), y1 = y0 + static_cast<int>(rng() % 30);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) host->pages[page][y][x] = static_cast<uint8_t>(rng() % 16);
      net::mergerMarkDrawn(host->merger, page, x0, y0, x1, y1);
    }
    if (frame % 7 == 0) host->palette[1] = static_cast<uint8_t>(3 * frame % 16);
    if (frame % 30 == 0) host->visualPage ^= 1;
    out.clear();
    if (!net::mergerFlush(host->merger, host->pages, host->palette, host->visualPage, frame * 16,
                          out))
      continue;
    ASSERT_TRUE(p.host->send(out));
    ASSERT_TRUE(guest->apply(*p.guest->read())) << frame;
    if (frame >= 60) {
      ASSERT_TRUE(watcher->apply(*spectator.read())) << frame;
    }
  }
  EXPECT_TRUE(guest->same(*host));
  EXPECT_TRUE(watcher->same(*host));
}

// A screen that stops reading is dropped once its queue passes the limit; the others go on.
TEST_F(RelayTest, AScreenThatFallsBehindIsDropped) {
  startRelay({"--queue-limit", "600000"});
  Pair p = openPair();
  WsClient sleeper;
  ASSERT_TRUE(sleeper.openRoom(port(), p.room, net::Role::kGuest, "",
                               {.forwardedFor = "", .guestSeated = false, .receiveBuffer = 4096}));
  ASSERT_TRUE(welcomeOf(sleeper));
  ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  // Whole pictures of 200 KB: more than the kernel's buffers hold for the sleeper (the relay
  // bounds its side to about 1 MB) and the relay's queue together, within the host's limits.
  Bytes picture = {net::kVersion, static_cast<uint8_t>(net::Type::kPicture), 0, 0};
  uint32_t length = 200000;
  for (int i = 0; i < 4; ++i) picture.push_back(static_cast<uint8_t>(length >> (8 * i)));
  picture.resize(net::kHeaderBytes + length, 0x5A);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(p.host->send(picture));
    ASSERT_EQ(p.guest->read(), picture) << i;
  }
  auto left = peerOf(p.host->read());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kSpectator);
  EXPECT_EQ(sleeper.closeCode(std::chrono::seconds(30)), 1008);
  expectAlive(p, 1);
}

// A message of the size given whose every byte says where it belongs: its number, then a
// pattern of the number.
Bytes numbered(uint32_t number, size_t size) {
  Bytes b = {net::kVersion, static_cast<uint8_t>(net::Type::kUpdate), 0, 0};
  uint32_t length = static_cast<uint32_t>(size - net::kHeaderBytes);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  for (int i = 0; i < 4 && b.size() < size; ++i)
    b.push_back(static_cast<uint8_t>(number >> (8 * i)));
  while (b.size() < size) b.push_back(static_cast<uint8_t>(number * 131 + b.size() * 7));
  return b;
}

// What waits for a screen leaves in gathered writes, and the frames the relay makes itself
// (pongs here) go through the same queue: a screen that lags behind megabytes, pinging all the
// while, then reads every message whole and in order, and a pong for each ping. A pong
// written into the middle of a message would break the stream.
TEST_F(RelayTest, ALaggingScreenThatPingsGetsEveryMessageWholeAndInOrder) {
  startRelay({"--queue-limit", "16777216"});
  Pair p = openPair();
  WsClient screen;
  ASSERT_TRUE(screen.openRoom(port(), p.room, net::Role::kGuest, "",
                              {.forwardedFor = "", .guestSeated = false, .receiveBuffer = 65536}));
  ASSERT_TRUE(welcomeOf(screen));
  ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  // Around each length a frame's header gives (7, 16 and 64 bits), small and large: some
  // 4 MB, far more than the kernel's buffers hold for the screen.
  const size_t sizes[] = {8, 125, 126, 127, 1000, 65535, 65536, 65537, 200000, 12, 4096};
  std::vector<Bytes> sent;
  std::vector<std::string> pings;
  for (int round = 0; round < 10; ++round) {
    for (size_t size : sizes) {
      sent.push_back(numbered(static_cast<uint32_t>(sent.size()), size));
      ASSERT_TRUE(p.host->send(sent.back()));
    }
    for (int i = 0; i < 3; ++i) {
      pings.push_back("ping " + std::to_string(pings.size()));
      ASSERT_TRUE(screen.ping(pings.back()));
    }
  }
  sent.push_back(smallUpdate(99));  // behind every pong
  ASSERT_TRUE(p.host->send(sent.back()));
  for (size_t i = 0; i < sent.size(); ++i) {
    auto got = screen.read();
    ASSERT_TRUE(got && *got == sent[i]) << "message " << i << " of " << sent.size();
  }
  EXPECT_EQ(screen.pongs(), pings);
  for (size_t i = 0; i < sent.size(); ++i) {
    auto got = p.guest->read();
    ASSERT_TRUE(got && *got == sent[i]) << "the guest's message " << i;
  }
  expectAlive(p, 1);
}

// The relay answers every ping at once, so the pongs a screen does not read count against its
// backlog like anything else it is sent: one that pings and never reads is dropped, not left
// to fill the relay's memory.
TEST_F(RelayTest, AScreenThatPingsAndNeverReadsIsDropped) {
  startRelay({"--queue-limit", "65536"});
  Pair p = openPair();
  WsClient pinger;
  ASSERT_TRUE(pinger.openRoom(port(), p.room, net::Role::kGuest, "",
                              {.forwardedFor = "", .guestSeated = false, .receiveBuffer = 4096}));
  ASSERT_TRUE(welcomeOf(pinger));
  ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  // Pongs of 127 bytes: the kernel's buffers (some 1 MB on the relay's side) and the backlog
  // fill long before the last of these.
  std::string payload(125, 'p');
  int sent = 0;
  while (sent < 40000 && pinger.ping(payload)) ++sent;
  EXPECT_LT(sent, 40000);
  auto left = peerOf(p.host->read());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kSpectator);
  expectAlive(p, 1);
}

// The cap on connections from one address, and whose word the address is taken on.
TEST_F(RelayTest, ConnectionsPerAddressAreCapped) {
  for (bool behindProxy : {false, true}) {
    SCOPED_TRACE(behindProxy ? "behind a proxy" : "on its own");
    std::vector<std::string> args = {"--per-address", "2"};
    if (behindProxy) args.push_back("--behind-proxy");
    startRelay(args);
    Pair p = openPair();  // two connections from 127.0.0.1
    WsClient third, fourth, fifth;
    // On its own the relay believes no header: this is a third from 127.0.0.1, closed as
    // soon as it is accepted.
    if (!behindProxy) {
      EXPECT_FALSE(
          third.openRoom(port(), p.room, net::Role::kGuest, "", {.forwardedFor = "203.0.113.7"}));
      expectAlive(p, 1);
      continue;
    }
    ASSERT_TRUE(
        third.openRoom(port(), p.room, net::Role::kGuest, "", {.forwardedFor = "203.0.113.7"}));
    // Behind a proxy it takes the address the proxy appended, the last one.
    EXPECT_EQ(welcomeOf(third)->role, net::Role::kSpectator);
    ASSERT_TRUE(fourth.openRoom(port(), p.room, net::Role::kGuest, "",
                                {.forwardedFor = "10.9.9.9, 203.0.113.7"}));
    EXPECT_EQ(welcomeOf(fourth)->role, net::Role::kSpectator);
    ASSERT_TRUE(fifth.openRoom(port(), p.room, net::Role::kGuest, "",
                               {.forwardedFor = "1.2.3.4,203.0.113.7"}));
    EXPECT_EQ(fifth.closeCode(), 1008);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
    // One IPv6 client holds a whole /64, so the cap counts the /64; an IPv4 address written
    // as IPv6 is that IPv4 address.
    struct Case {
      const char* from;
      bool admitted;
    };
    const Case cases[] = {
        {"2001:db8:1:2::1", true},       {"2001:db8:1:2:ffff:ffff:ffff:9", true},
        {"2001:db8:1:2::3", false},      {"2001:db8:1:3::1", true},
        {"::ffff:203.0.113.7", false},   {"[2001:db8:1:2::4]", false},
        {"2001:DB8:1:2:0:0:0:5", false}, {"::ffff:198.51.100.1", true},
        {"198.51.100.1", true},          {"0:0:0:0:0:ffff:c633:6401", false},
    };
    std::vector<std::unique_ptr<WsClient>> kept;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.from);
      kept.push_back(std::make_unique<WsClient>());
      ASSERT_TRUE(
          kept.back()->openRoom(port(), p.room, net::Role::kGuest, "", {.forwardedFor = c.from}));
      if (c.admitted) {
        auto w = welcomeOf(*kept.back());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->role, net::Role::kSpectator);
        EXPECT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
      } else {
        EXPECT_EQ(kept.back()->closeCode(), 1008);
      }
    }
    expectAlive(p, 1);
  }
}

// Plain HTTP connections count against the cap too, from their accept to their end, and a
// kept-alive one ends after a bounded number of requests.
TEST_F(RelayTest, HttpConnectionsArePerAddressAndKeptAliveBoundedly) {
  startRelay({"--per-address", "3"});
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(relaytest::openIdle(port()));
    ASSERT_GE(idle.back(), 0);
  }
  int fourth = relaytest::openIdle(port());
  ASSERT_GE(fourth, 0);
  EXPECT_TRUE(relaytest::closedByPeer(fourth, std::chrono::seconds(5)));
  close(fourth);
  EXPECT_EQ(relaytest::httpRequest(port(), "GET", "/").status, 0);
  for (int fd : idle) close(fd);
  // Served again once they are gone (the relay sees them end soon after).
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = relaytest::httpRequest(port(), "GET", "/").status;
    if (status != 200) usleep(100000);
  }
  EXPECT_EQ(status, 200);

  relaytest::HttpConnection c;
  ASSERT_TRUE(c.open(port()));
  for (int i = 1; i <= 100; ++i) {
    SCOPED_TRACE(i);
    relaytest::HttpReply r = c.request("GET", "/doviv.js");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Connection") == "close", i == 100);
  }
  EXPECT_TRUE(c.closedByRelay());
}

TEST_F(RelayTest, BehindAProxyHttpConnectionsCountForTheForwardedAddress) {
  startRelay({"--per-address", "2", "--behind-proxy"});
  const relaytest::Headers from = {{"X-Forwarded-For", "198.51.100.7"}};
  relaytest::HttpConnection a, b;
  ASSERT_TRUE(a.open(port()) && b.open(port()));
  EXPECT_EQ(a.request("GET", "/", from).status, 200);
  EXPECT_EQ(b.request("GET", "/", from).status, 200);
  relaytest::HttpReply third = relaytest::httpRequest(port(), "GET", "/", from);
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.header("Connection"), "close");
  EXPECT_EQ(
      relaytest::httpRequest(port(), "GET", "/", {{"X-Forwarded-For", "198.51.100.8"}}).status,
      200);
  a.close();
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = relaytest::httpRequest(port(), "GET", "/", from).status;
    if (status != 200) usleep(100000);
  }
  EXPECT_EQ(status, 200);
}

// Under a low limit of open files the relay keeps its connections below it: it neither runs
// out of descriptors nor spins on them, and serves again once connections close.
TEST_F(RelayTest, ALowLimitOfOpenFilesLocksNobodyOut) {
  relay_ = std::make_unique<relaytest::RelayProcess>();
  relay_->process.openFiles = 64;
  relay_->process.captureErrors = true;
  // Each thread holds a few files of its own: a fixed count keeps 64 files a small room on
  // every machine.
  ASSERT_TRUE(relay_->start(dir_, dir_.path + "/web", {"--per-address", "0", "--threads", "4"}));
  auto said = relay_->process.errorLine(std::chrono::seconds(5));
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("--max-connections"), std::string::npos) << *said;
  std::vector<int> held;
  for (int i = 0; i < 100; ++i) {
    int fd = relaytest::openIdle(port());
    if (fd >= 0) held.push_back(fd);
  }
  usleep(200000);
  double before = relaytest::cpuSeconds(relay_->process.pid);
  usleep(2000000);
  double used = relaytest::cpuSeconds(relay_->process.pid) - before;
  std::printf("relay's processor time over 2 s with 100 connections at its cap: %.3f s\n", used);
  EXPECT_LT(used, 1.0);  // a spinning accept loop takes the whole 2 s
  for (int fd : held) close(fd);
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = relaytest::httpRequest(port(), "GET", "/").status;
    if (status != 200) usleep(100000);
  }
  EXPECT_EQ(status, 200);
  Pair p = openPair();
  expectAlive(p, 1);
  // Under a limit that leaves no room for connections it does not start.
  std::string secret = dir_.path + "/secret-low";
  std::ofstream(secret) << "a-secret-long-enough-0123456789abcdef\n";
  chmod(secret.c_str(), 0600);
  relaytest::Finished f = relaytest::runToEnd(
      {DOVIV_RELAY, "--listen", "127.0.0.1:0", "--root", dir_.path, "--secret-file", secret},
      std::chrono::seconds(10), 40);
  ASSERT_TRUE(f.exited);
  EXPECT_NE(f.status, 0);
  EXPECT_EQ(f.out, "");
  EXPECT_NE(f.err.find("open files"), std::string::npos) << f.err;
}

// Minting is limited for each address (an IPv6 client by its /64): a burst, then a rate,
// and a refusal says when to try again.
TEST_F(RelayTest, MintingIsLimitedForEachAddress) {
  startRelay({"--behind-proxy"});
  auto mintFrom = [&](const std::string& address) {
    return relaytest::httpRequest(port(), "POST", "/api/rooms", {{"X-Forwarded-For", address}});
  };
  for (const char* first : {"198.51.100.1", "2001:db8:5:6::1"}) {
    SCOPED_TRACE(first);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(mintFrom(first).status, 200) << i;
    relaytest::HttpReply refused = mintFrom(first);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.header("Connection"), "close");
    int retryAfter = atoi(refused.header("Retry-After").c_str());
    EXPECT_GE(retryAfter, 1);
    EXPECT_LE(retryAfter, 6);  // one room comes back every 6 s
  }
  EXPECT_EQ(mintFrom("2001:db8:5:6:ffff::2").status, 429);  // the same /64
  EXPECT_EQ(mintFrom("::ffff:198.51.100.1").status, 429);   // the same IPv4 address
  EXPECT_EQ(mintFrom("198.51.100.2").status, 200);
  EXPECT_EQ(mintFrom("2001:db8:5:7::1").status, 200);
  // Files are not minting: still served.
  EXPECT_EQ(
      relaytest::httpRequest(port(), "GET", "/", {{"X-Forwarded-For", "198.51.100.1"}}).status,
      200);
}

// A room whose host left before any guest came closes soon, and its host may open it again,
// its seat still free.
TEST_F(RelayTest, ARoomThatNeverHadAGuestClosesAndItsHostMayOpenItAgain) {
  startRelay({"--host-grace", "1"});
  Minted m = mintRoom();
  WsClient host;
  ASSERT_TRUE(host.openRoom(port(), m, net::Role::kHost));
  ASSERT_TRUE(welcomeOf(host));
  host.close();
  // Asked with a wrong seat, which takes none: refused while the room is open, then no room.
  int code = 0;
  for (int i = 0; i < 40 && code != relay::kCloseNoRoom; ++i) {
    usleep(250000);
    code = closeCodeFor(m, net::Role::kGuest, std::string(32, 'f'));
  }
  ASSERT_EQ(code, relay::kCloseNoRoom);  // closed
  WsClient again;
  ASSERT_TRUE(again.openRoom(port(), m, net::Role::kHost));
  auto w = welcomeOf(again);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->role, net::Role::kHost);
  WsClient guest;
  ASSERT_TRUE(guest.openRoom(port(), m, net::Role::kGuest));
  auto gw = welcomeOf(guest);
  ASSERT_TRUE(gw);
  EXPECT_EQ(gw->role, net::Role::kGuest);
}

// A host's page whose network dropped comes back on a new connection while the relay still
// holds the old one: the newer takes the room, the older is told to stop for good.
TEST_F(RelayTest, AHostsNewerConnectionTakesTheRoom) {
  startRelay();
  Pair p = openPair();
  // A forged token takes nothing.
  Minted forged = p.room;
  forged.host.back() = forged.host.back() == '0' ? '1' : '0';
  EXPECT_EQ(closeCodeFor(forged, net::Role::kHost), relay::kCloseTokenRefused);
  auto newer = std::make_unique<WsClient>();
  ASSERT_TRUE(newer->openRoom(port(), p.room, net::Role::kHost, "",
                              {.forwardedFor = "", .guestSeated = true}));
  auto w = welcomeOf(*newer);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->role, net::Role::kHost);
  EXPECT_TRUE(w->guestPresent);
  EXPECT_EQ(p.host->closeCode(), relay::kCloseHostReplaced);
  // The guest sees its host leave and come back, and keeps its seat.
  auto left = p.guest->read();
  EXPECT_EQ(typeOf(left), net::Type::kPeerLeft);
  ASSERT_TRUE(peerOf(left));
  EXPECT_EQ(peerOf(left)->role, net::Role::kHost);
  auto back = p.guest->read();
  EXPECT_EQ(typeOf(back), net::Type::kPeerJoined);
  ASSERT_TRUE(peerOf(back));
  EXPECT_EQ(peerOf(back)->id, w->id);
  p.host = std::move(newer);
  expectAlive(p, 1);
}

// A peer that went silent (it neither reads nor answers the relay's pings) is closed within
// the idle time, while one that says nothing but answers the pings, as a browser does, stays.
TEST_F(RelayTest, ASilentPeerIsClosedWithinTheIdleTime) {
  startRelay({"--idle-timeout", "2"});
  Pair p = openPair();
  relaytest::LiveClient watcher;
  ASSERT_TRUE(watcher.openRoom(port(), p.room, net::Role::kGuest));
  ASSERT_TRUE(watcher.next());  // its welcome
  ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  // The guest's client reads no more from here on: nothing of it answers a ping.
  auto start = std::chrono::steady_clock::now();
  auto left = peerOf(p.host->read(std::chrono::seconds(10)));  // the host answers its own
  double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->role, net::Role::kGuest);
  std::printf("a silent guest closed after %.2f s (idle time 2 s)\n", after);
  EXPECT_GE(after, 1.0);
  EXPECT_LE(after, 5.0);
  // The watcher, silent as long but answering, is still there.
  ASSERT_TRUE(p.host->send(smallUpdate(7)));
  EXPECT_EQ(watcher.next(), smallUpdate(7));
  EXPECT_FALSE(watcher.ended());
}

// A page's ping is answered at once with its nonce, to that page alone, and goes no further.
TEST_F(RelayTest, APingIsAnsweredToItsSenderAlone) {
  startRelay();
  Pair p = openPair();
  WsClient watcher;
  ASSERT_TRUE(watcher.openRoom(port(), p.room, net::Role::kGuest));
  ASSERT_TRUE(welcomeOf(watcher));
  ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  ASSERT_TRUE(p.guest->send(pingOf(net::Type::kPing, 77)));
  ASSERT_TRUE(watcher.send(pingOf(net::Type::kPing, 0xFFFFFFFF)));
  ASSERT_TRUE(p.host->send(pingOf(net::Type::kPing, 5)));
  EXPECT_EQ(p.guest->read(), pingOf(net::Type::kPong, 77));
  EXPECT_EQ(watcher.read(), pingOf(net::Type::kPong, 0xFFFFFFFF));
  EXPECT_EQ(p.host->read(), pingOf(net::Type::kPong, 5));
  // Nothing else came of them: the next each hears is the next message of the game.
  ASSERT_TRUE(p.host->send(smallUpdate(3)));
  EXPECT_EQ(p.guest->read(), smallUpdate(3));
  EXPECT_EQ(watcher.read(), smallUpdate(3));
  ASSERT_TRUE(p.guest->send(inputKey('C')));
  EXPECT_EQ(p.host->read(), inputKey('C'));
  // A pong is the relay's to send; a ping cut short is malformed.
  ASSERT_TRUE(watcher.send(pingOf(net::Type::kPong, 1)));
  EXPECT_EQ(watcher.closeCode(), 1008);
  Bytes cut = pingOf(net::Type::kPing, 1);
  cut.pop_back();
  cut[4] = 3;
  ASSERT_TRUE(p.guest->send(cut));
  EXPECT_EQ(p.guest->closeCode(), 1002);
}

// An addressed picture goes, alone, to the screens named that are still in the room, and its
// bucket is its own: a host at the end of its rate still answers its joins.
TEST_F(RelayTest, AnAddressedPictureReachesItsAddresseesOnly) {
  startRelay({"--host-rate", "1"});  // two messages at once, then one a second
  Pair p = openPair();
  WsClient a, b;
  uint32_t ids[2] = {};
  for (WsClient* c : {&a, &b}) {
    ASSERT_TRUE(c->openRoom(port(), p.room, net::Role::kGuest));
    auto w = welcomeOf(*c);
    ASSERT_TRUE(w);
    ids[c == &b] = w->id;
    ASSERT_EQ(peerOf(p.host->read())->role, net::Role::kSpectator);
  }
  const Bytes toA = somePicture(0xA1), toGuestAndB = somePicture(0xB2);
  // One to a and to a screen gone; then one to the guest and b, b named twice.
  ASSERT_TRUE(p.host->send(addressedTo({ids[0], 999}, toA)));
  ASSERT_TRUE(p.host->send(addressedTo({p.guestId, ids[1], ids[1]}, toGuestAndB)));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(p.host->send(addressedTo({ids[0]}, toA)));
  // Eight addressed pictures and two updates: more than the host's own rate lets through.
  ASSERT_TRUE(p.host->send(smallUpdate(1)));
  ASSERT_TRUE(p.host->send(smallUpdate(2)));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a.read(), toA) << i;
  EXPECT_EQ(a.read(), smallUpdate(1));
  EXPECT_EQ(b.read(), toGuestAndB);
  EXPECT_EQ(b.read(), smallUpdate(1));
  EXPECT_EQ(p.guest->read(), toGuestAndB);
  EXPECT_EQ(p.guest->read(), smallUpdate(1));
  EXPECT_EQ(p.guest->read(), smallUpdate(2));
  // A screen may not address anyone; a host's addressed message must embed a picture.
  ASSERT_TRUE(b.send(addressedTo({ids[0]}, somePicture(0x11, 100))));
  EXPECT_EQ(b.closeCode(), 1008);
  Bytes notAPicture = addressedTo({ids[0]}, toA);
  notAPicture[net::kHeaderBytes + 1 + 4 + 1] = static_cast<uint8_t>(net::Type::kUpdate);
  usleep(400000);  // its bucket has one again
  ASSERT_TRUE(p.host->send(notAPicture));
  EXPECT_EQ(p.host->closeCode(), 1002);
  // And its own bucket has an end too.
  p.host = std::make_unique<WsClient>();
  ASSERT_TRUE(p.host->openRoom(port(), p.room, net::Role::kHost));
  ASSERT_TRUE(welcomeOf(*p.host));
  for (int i = 0; i < 40 && !p.host->isClosed(); ++i) {
    if (!p.host->send(addressedTo({ids[0]}, toA))) break;
  }
  EXPECT_EQ(p.host->closeCode(), 1008);
}

// A spectator's link opened and closed 150 times a second, from one address and then from
// many behind a proxy: the joins let in are limited for the address and for the room, and
// the game goes on, its host never closed for its rate nor its guest as too slow.
TEST_F(RelayTest, SpectatorChurnLeavesTheGameAlone) {
  for (bool behindProxy : {false, true}) {
    SCOPED_TRACE(behindProxy ? "many addresses behind a proxy" : "one address");
    std::vector<std::string> args = {"--per-address", "0"};
    if (behindProxy) args.push_back("--behind-proxy");
    startRelay(args);
    Minted m = mintRoom();
    relaytest::LiveClient host, guest;
    ASSERT_TRUE(host.openRoom(port(), m, net::Role::kHost, "", {.forwardedFor = "192.0.2.1"}));
    ASSERT_TRUE(host.next());
    ASSERT_TRUE(guest.openRoom(port(), m, net::Role::kGuest, "", {.forwardedFor = "192.0.2.2"}));
    ASSERT_TRUE(guest.next());
    ASSERT_TRUE(peerOf(host.next()));
    constexpr double kSeconds = 3;
    std::atomic<int> admitted{0}, refused{0}, other{0};
    std::atomic<bool> churning{true};
    double took = 0;  // the churner's, read once it is done
    std::thread churner([&] {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 150 * kSeconds; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / 150));
        WsClient c;
        std::string from = behindProxy ? "198.51.100." + std::to_string(1 + i % 8) : "";
        if (!c.openRoom(port(), m, net::Role::kGuest, "", {.forwardedFor = from})) {
          ++other;
          continue;
        }
        auto w = c.read();
        net::Welcome welcome;
        if (w && net::decodeWelcome(*w, welcome) == net::Error::kNone) {
          ++admitted;
        } else if (c.closeCode() == 1008) {
          ++refused;
        } else {
          ++other;
        }
      }
      took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      churning = false;
    });
    // The host as its page is: an update at 30 a second, and one addressed picture a second
    // for the screens that joined since the last.
    std::vector<uint32_t> joined;
    uint32_t number = 0;
    auto lastUpdate = std::chrono::steady_clock::now(), lastPicture = lastUpdate;
    int pictures = 0;
    while (churning) {
      if (auto msg = host.next(std::chrono::milliseconds(5))) {
        auto peer = peerOf(msg);
        if (typeOf(msg) == net::Type::kPeerJoined && peer) joined.push_back(peer->id);
      }
      auto now = std::chrono::steady_clock::now();
      if (now - lastUpdate >= std::chrono::milliseconds(33)) {
        lastUpdate = now;
        ASSERT_TRUE(host.send(smallUpdate(++number)));
      }
      if (!joined.empty() && now - lastPicture >= std::chrono::seconds(1)) {
        lastPicture = now;
        if (joined.size() > net::kMaxAddressees) joined.resize(net::kMaxAddressees);
        ASSERT_TRUE(host.send(addressedTo(joined, somePicture(0x33, 200000))));
        joined.clear();
        ++pictures;
      }
    }
    churner.join();
    std::printf("%s: %d joins let in, %d refused, %d other in %.1f s; %d addressed pictures\n",
                behindProxy ? "8 addresses" : "1 address", admitted.load(), refused.load(),
                other.load(), took, pictures);
    // A room lets in 40 at once and 10 a second, an address 20 and 5.
    double most = behindProxy ? 40 + 10 * took : 20 + 5 * took;
    EXPECT_LE(admitted, most + 2);
    EXPECT_GE(admitted, 10);
    EXPECT_GE(admitted + refused, 150 * kSeconds - 1);
    EXPECT_EQ(other, 0);
    // The guest had every update in order and none of the pictures addressed to others.
    ASSERT_TRUE(host.send(smallUpdate(++number)));
    for (uint32_t n = 1; n <= number; ++n) {
      auto msg = guest.next();
      ASSERT_TRUE(msg) << n;
      ASSERT_EQ(*msg, smallUpdate(n));
    }
    EXPECT_FALSE(host.ended());
    EXPECT_FALSE(guest.ended());
  }
}

// Stopping, the relay closes every WebSocket with 1001 (going away), so that the pages
// reconnect at once, then exits with 0.
TEST_F(RelayTest, StoppingClosesEveryConnectionWithGoingAway) {
  startRelay();
  Pair p = openPair();
  WsClient early;  // not yet past its hello
  ASSERT_TRUE(early.open(port(), relaytest::roomTarget(p.room, net::Role::kGuest)));
  usleep(100000);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(relay_->process.pid, SIGTERM), 0);
  EXPECT_EQ(p.host->closeCode(), relay::kCloseGoingAway);
  EXPECT_EQ(p.guest->closeCode(), relay::kCloseGoingAway);
  EXPECT_EQ(early.closeCode(), relay::kCloseGoingAway);
  int status = -1;
  while (waitpid(relay_->process.pid, &status, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    usleep(10000);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  relay_->process.pid = -1;
  std::printf("the relay stopped %.2f s after SIGTERM\n", took);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// systemd hands a credential over with an ACL for the service's user, which shows as a group
// bit: a secret inside $CREDENTIALS_DIRECTORY is systemd's to guard. Elsewhere a secret others
// may read is still refused, through a link from that folder too.
TEST_F(RelayTest, ASecretFromSystemdsCredentialsIsTaken) {
  std::string creds = dir_.path + "/credentials", web = dir_.path + "/web";
  std::filesystem::create_directories(creds);
  for (const std::string& f : {creds + "/relay-secret", dir_.path + "/loose-secret"}) {
    std::ofstream(f) << "a-secret-long-enough-0123456789abcdef\n";
    chmod(f.c_str(), 0440);
  }
  std::filesystem::create_symlink(dir_.path + "/loose-secret", creds + "/link");
  struct Case {
    const char* name;
    std::string file;
    bool withCredentials;
    bool starts;
  };
  const Case cases[] = {
      {"Credential", creds + "/relay-secret", true, true},
      {"CredentialWithoutSystemd", creds + "/relay-secret", false, false},
      {"Elsewhere", dir_.path + "/loose-secret", true, false},
      {"LinkOutOfTheCredentials", creds + "/link", true, false},
      {"ThroughDotDot", creds + "/../loose-secret", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relaytest::Process p;
    if (c.withCredentials) p.env = {"CREDENTIALS_DIRECTORY=" + creds};
    ASSERT_TRUE(
        p.start({DOVIV_RELAY, "--listen", "127.0.0.1:0", "--root", web, "--secret-file", c.file}));
    auto line = p.line(std::chrono::seconds(20));
    EXPECT_EQ(line.has_value() && line->find("listening on") != std::string::npos, c.starts);
  }
}

}  // namespace
