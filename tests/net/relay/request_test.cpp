// The room a WebSocket's address names, and whose word the client's address is taken on.
#include "request.h"

#include <gtest/gtest.h>

namespace {

TEST(RelayRequest, TheAddressNamesARoomARoleATokenAndASeat) {
  const std::string room(32, 'a');
  struct Case {
    std::string target;
    bool underWs;
    std::string room;
    net::Role role;
    std::string token, seat;
  };
  const std::string longValue(129, 't');
  const Case cases[] = {
      {"/ws/" + room + "/host?token=1.ab", true, room, net::Role::kHost, "1.ab", ""},
      {"/ws/" + room + "/guest?token=1.cd&seat=ff", true, room, net::Role::kGuest, "1.cd", "ff"},
      {"/ws/" + room + "/guest?seat=ff&x=1&token=2.ef", true, room, net::Role::kGuest, "2.ef",
       "ff"},
      {"/ws/" + room + "/guest", true, room, net::Role::kGuest, "", ""},
      {"/ws/" + room + "/guest?token", true, room, net::Role::kGuest, "", ""},
      // Too long to be ours: dropped, so the token is refused.
      {"/ws/" + room + "/guest?token=" + longValue, true, room, net::Role::kGuest, "", ""},
      // No role, or another: no room, refused once open.
      {"/ws/" + room, true, "", net::Role::kGuest, "", ""},
      {"/ws/" + room + "/king?token=1.ab", true, "", net::Role::kGuest, "1.ab", ""},
      {"/ws/" + room + "/host/more", true, "", net::Role::kGuest, "", ""},
      {"/wsx/" + room + "/host", false, "", net::Role::kGuest, "", ""},
      {"/", false, "", net::Role::kGuest, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    relay::Route r;
    r.token = "stale";
    EXPECT_EQ(relay::parseRoomAddress(c.target, r), c.underWs);
    if (!c.underWs) continue;
    EXPECT_EQ(r.room, c.room);
    if (!c.room.empty()) {
      EXPECT_EQ(r.role, c.role);
    }
    EXPECT_EQ(r.token, c.token);
    EXPECT_EQ(r.seat, c.seat);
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

}  // namespace
