// The room a WebSocket's address names, and whose word the client's address is taken on.
#include "request.h"

#include <gtest/gtest.h>

namespace {

// The address names a room and a role, nothing more: a token or a seat in its query is not
// read (the page says them in its hello, out of a proxy's logs).
TEST(RelayRequest, TheAddressNamesARoomAndARoleOnly) {
  // Thirty-two letters make a room name the parser accepts, so the rows below that fail do so over
  // the role or the path, not the name.
  const std::string room(32, 'a');
  struct Case {
    std::string target;
    // The expected return value: true for an address under /ws/ even when it names no usable room,
    // which shows up as an empty room instead.
    bool underWs;
    std::string room;
    net::Role role;
  };
  const Case cases[] = {
      {"/ws/" + room + "/host", true, room, net::Role::kHost},
      {"/ws/" + room + "/guest", true, room, net::Role::kGuest},
      {"/ws/" + room + "/host?token=1.ab", true, room, net::Role::kHost},
      {"/ws/" + room + "/guest?token=1.cd&seat=ff", true, room, net::Role::kGuest},
      {"/ws/" + room + "/guest?", true, room, net::Role::kGuest},
      // No role, or another: no room, refused once open.
      {"/ws/" + room, true, "", net::Role::kGuest},
      {"/ws/" + room + "/king?token=1.ab", true, "", net::Role::kGuest},
      {"/ws/" + room + "/host/more", true, "", net::Role::kGuest},
      {"/ws/" + room + "?/host", true, "", net::Role::kGuest},
      {"/wsx/" + room + "/host", false, "", net::Role::kGuest},
      {"/", false, "", net::Role::kGuest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    relay::Route r;
    // A leftover value proves that the parser itself empties the room when the role is missing or
    // wrong; with a fresh Route those rows would pass even if it wrote nothing.
    r.room = "stale";
    EXPECT_EQ(relay::parseRoomAddress(c.target, r), c.underWs);
    // Outside /ws/ only the return value is checked, so nothing is promised here about what the
    // route then holds.
    if (!c.underWs) continue;
    EXPECT_EQ(r.room, c.room);
    // Without a room the role means nothing, and the kGuest in those rows is only a filler.
    if (!c.room.empty()) {
      EXPECT_EQ(r.role, c.role);
    }
  }
}

TEST(RelayRequest, BehindAProxyTheLastForwardedAddressCounts) {
  struct Case {
    const char* forwarded;
    bool behindProxy;
    const char* address;
  };
  const Case cases[] = {
      {"203.0.113.7", false, "127.0.0.1"},  // on its own the relay believes no header
      {"203.0.113.7", true, "203.0.113.7"},
      {"10.9.9.9, 203.0.113.7", true, "203.0.113.7"},
      {"1.2.3.4,203.0.113.7 ", true, "203.0.113.7"},
      {"2001:db8::1", true, "2001:db8::1"},
      {"", true, "127.0.0.1"},
      {"1.2.3.4, ", true, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forwarded);
    EXPECT_EQ(relay::clientAddress("127.0.0.1", c.forwarded, c.behindProxy), c.address);
  }
}

// Each row is all that has arrived so far. A prefix that can still become a valid line is
// kSoFarGood, and a wrong byte is refused without waiting for the line's end: "HTTP/1" may go on,
// "HTTP/11" has a digit where the dot belongs.
TEST(RelayRequest, TheRequestLineIsJudgedAsItsBytesArrive) {
  using relay::RequestLine;
  struct Case {
    // A std::string rather than a char pointer, so that the row with a zero byte can give its
    // length, 19, and keep what follows the zero.
    std::string bytes;
    RequestLine verdict;
  };
  const Case cases[] = {
      {"", RequestLine::kSoFarGood},
      {"G", RequestLine::kSoFarGood},
      {"GET /index.html HTTP/1", RequestLine::kSoFarGood},
      {"GET /index.html HTTP/1.1\r", RequestLine::kSoFarGood},
      {"GET /index.html HTTP/1.1\r\n", RequestLine::kGood},
      {"POST /api/rooms HTTP/1.0\r\nHost: x\r\n\r\n", RequestLine::kGood},
      {"GET /" + std::string(8170, 'a') + " HTTP/1.1\r\n", RequestLine::kGood},
      {"GET /" + std::string(8200, 'a'), RequestLine::kTooLong},
      {"GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n", RequestLine::kTooLong},
      {"GET / HTTP/2.0\r\n", RequestLine::kBadVersion},
      {"GET / HTTP/1.2\r\n", RequestLine::kBadVersion},
      {"GET /\r\n", RequestLine::kBad},             // HTTP/0.9
      {"\x16\x03\x01\x00\xc8", RequestLine::kBad},  // TLS
      {"get / HTTP/1.1\r\n", RequestLine::kBad},
      {" GET / HTTP/1.1\r\n", RequestLine::kBad},
      {"\r\nGET / HTTP/1.1\r\n", RequestLine::kBad},
      {"GET  / HTTP/1.1\r\n", RequestLine::kBad},
      {"ABCDEFGHIJKLMNOPQ / HTTP/1.1\r\n", RequestLine::kBad},
      {std::string("GET /a\0b HTTP/1.1\r\n", 19), RequestLine::kBad},
      {"GET /\x7f HTTP/1.1\r\n", RequestLine::kBad},
      {"GET /\xc3\xa9 HTTP/1.1\r\n", RequestLine::kBad},
      {"GET / HTTX", RequestLine::kBad},
      {"GET / HTTP/11", RequestLine::kBad},
      {"GET / HTTP/1.1\n", RequestLine::kBad},
      {"GET / HTTP/1.1 \r\n", RequestLine::kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    // With a limit of 8192, the 8170-letter path passes at 8186 bytes, line end included, while
    // 8200 letters are too long whether or not the line has ended.
    EXPECT_EQ(relay::checkRequestLine(c.bytes, 8192), c.verdict);
  }
}

}  // namespace
