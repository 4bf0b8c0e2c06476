// Rooms and their tokens. A token checks itself: it is an HMAC-SHA256 of the room id, the
// role and the time it was issued, under the secret that every relay of one site shares, so
// any relay can mint a room and any relay can check a token without asking another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay {

struct MintedRoom {
  std::string room;   // 32 hex digits: 128 random bits
  std::string host;   // the host's token
  std::string guest;  // the guests' token (the link), shared by the guest and spectators
};

enum class TokenRole { kHost, kGuest };

// 32 bytes of HMAC-SHA256(key, message).
void hmacSha256(std::string_view key, std::string_view message, uint8_t (&out)[32]);
// Fills out with random bytes from the system (getrandom); false if it had none to give.
bool systemRandom(void* out, size_t size);

std::string toHex(const uint8_t* bytes, size_t size);
bool isRoomId(std::string_view s);  // 32 lowercase hex digits

std::string tokenFor(std::string_view secret, std::string_view room, TokenRole role,
                     int64_t issuedAt);
bool mintRoom(std::string_view secret, int64_t now, MintedRoom& out);

// A room's seat key: the first bytes of HMAC-SHA256(secret, "seat\0" + room id). Every relay
// of a site derives the same, so that a guest keeps its seat on whichever relay takes its room
// over.
constexpr size_t kSeatKeyBytes = 16;
void seatKey(std::string_view secret, std::string_view room, uint8_t (&out)[kSeatKeyBytes]);
// Compared in a time that does not depend on where they differ.
bool sameSeat(const uint8_t (&a)[kSeatKeyBytes], const uint8_t (&b)[kSeatKeyBytes]);

enum class TokenCheck { kGood, kForged, kExpired };
// A token is good for its room and role; an expired one is still forged-proof, and whether
// expiry matters is the caller's choice (it does only for a room not yet open).
TokenCheck checkToken(std::string_view secret, std::string_view room, TokenRole role,
                      std::string_view token, int64_t now, int64_t lifetimeSeconds,
                      int64_t* issuedAt = nullptr);

}  // namespace relay
