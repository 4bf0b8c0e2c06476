/*
 * Checks a keyed hash against published vectors, then what a site secret yields: the host and
 * guest tokens of a minted room, and the room's seat key. One room minted at time 1000 serves the
 * whole token test, which alters the time, role, key or text and expects the matching verdict. The
 * seat key test changes one input at a time and compares the results with sameSeat.
 */
#include "token.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RelayToken, HmacSha256MatchesKnownVectors) {
  // RFC 4231, test cases 1 and 2.
  uint8_t mac[32];
  relay::hmacSha256(std::string(20, '\x0b'), "Hi There", mac);
  EXPECT_EQ(relay::toHex(mac, 32),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  relay::hmacSha256("Jefe", "what do ya want for nothing?", mac);
  EXPECT_EQ(relay::toHex(mac, 32),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(RelayToken, TokensCheckThemselves) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  relay::MintedRoom room;
  ASSERT_TRUE(relay::mintRoom(secret, 1000, room));
  EXPECT_TRUE(relay::isRoomId(room.room));
  using relay::TokenCheck;
  using relay::TokenRole;
  // Tokens last 600 here, so one minted at 1000 is good at 1599 and expired at 1601; 1600 itself
  // is not tried.
  auto check = [&](TokenRole role, const std::string& token, int64_t now,
                   const std::string& key = "0123456789abcdef0123456789abcdef") {
    return relay::checkToken(key, room.room, role, token, now, 600);
  };
  EXPECT_EQ(check(TokenRole::kHost, room.host, 1000), TokenCheck::kGood);
  EXPECT_EQ(check(TokenRole::kGuest, room.guest, 1599), TokenCheck::kGood);
  EXPECT_EQ(check(TokenRole::kGuest, room.guest, 1601), TokenCheck::kExpired);
  EXPECT_EQ(check(TokenRole::kGuest, room.host, 1000), TokenCheck::kForged);
  EXPECT_EQ(check(TokenRole::kHost, room.host, 1000, secret + "x"), TokenCheck::kForged);
  // The time is signed too: moving it forges the token.
  EXPECT_EQ(check(TokenRole::kHost, "1001" + room.host.substr(4), 1000), TokenCheck::kForged);
  // "01000" has the same value as "1000" but is another text, and is refused: a token has one
  // spelling.
  EXPECT_EQ(check(TokenRole::kHost, "01000" + room.host.substr(4), 1000), TokenCheck::kForged);
  for (const char* bad : {"", ".", "1000.", "x.ab", "1000.zz", "-1.00"}) {
    EXPECT_EQ(check(TokenRole::kHost, bad, 1000), TokenCheck::kForged) << bad;
  }
  relay::MintedRoom other;
  // The same secret and time must still give another room id.
  ASSERT_TRUE(relay::mintRoom(secret, 1000, other));
  EXPECT_NE(other.room, room.room);
  EXPECT_FALSE(relay::isRoomId(room.room.substr(1)));
  EXPECT_FALSE(relay::isRoomId(std::string(32, 'A')));
}

// Every relay of a site derives one room's seat key alike, and no other room's or site's.
TEST(RelayToken, ASeatKeyIsTheRoomsOnEveryRelayOfItsSite) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  const std::string room(32, 'a');
  uint8_t a[relay::kSeatKeyBytes], b[relay::kSeatKeyBytes];
  relay::seatKey(secret, room, a);
  relay::seatKey(std::string(secret), std::string(room), b);
  EXPECT_TRUE(relay::sameSeat(a, b));
  // The zero between the label and the room is part of what is signed.
  uint8_t mac[32];
  // The length 5 keeps the zero byte; without it the string would stop at "seat".
  relay::hmacSha256(secret, std::string("seat\0", 5) + room, mac);
  EXPECT_EQ(relay::toHex(a, sizeof a), relay::toHex(mac, sizeof a));
  relay::seatKey(secret, std::string(31, 'a') + "b", b);
  EXPECT_FALSE(relay::sameSeat(a, b));
  relay::seatKey(secret + "x", room, b);
  EXPECT_FALSE(relay::sameSeat(a, b));
  std::memcpy(b, a, sizeof b);
  // One bit changed in the last byte: the comparison has to reach the end of the key.
  b[relay::kSeatKeyBytes - 1] ^= 1;
  EXPECT_FALSE(relay::sameSeat(a, b));
}

}  // namespace
