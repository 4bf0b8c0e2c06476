/*
 * Mints rooms and checks their tokens without storing any: a token is its issue time and an HMAC
 * over room, role and time, so whoever holds the secret can recompute it. mintRoom() draws a
 * random id and signs one token for each role; checkToken() builds the token that should have come
 * and compares. The seat key comes from the same secret over a differently labelled text, so it
 * never signs the same message as a token.
 */
#include "token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace relay {

void hmacSha256(std::string_view key, std::string_view message, uint8_t (&out)[32]) {
  unsigned int length = sizeof out;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
}

bool systemRandom(void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from where
    // it stopped.
    ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string toHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

bool isRoomId(std::string_view s) {
  // The form mintRoom() gives: 16 bytes as 32 lowercase digits. Capitals are refused, so an id has
  // one spelling.
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

std::string signedText(std::string_view room, TokenRole role, int64_t issuedAt) {
  std::string text = "doviv-room-1\n";
  text += room;
  // The role is part of what is signed, so a guest's token does not pass for the host's.
  text += role == TokenRole::kHost ? "\nhost\n" : "\nguest\n";
  text += std::to_string(issuedAt);
  return text;
}

}  // namespace

std::string tokenFor(std::string_view secret, std::string_view room, TokenRole role,
                     int64_t issuedAt) {
  uint8_t mac[32];
  hmacSha256(secret, signedText(room, role, issuedAt), mac);
  return std::to_string(issuedAt) + "." + toHex(mac, sizeof mac);
}

bool mintRoom(std::string_view secret, int64_t now, MintedRoom& out) {
  uint8_t id[16];
  // Without random bytes no room is minted, and out is left as it was.
  if (!systemRandom(id, sizeof id)) return false;
  out.room = toHex(id, sizeof id);
  out.host = tokenFor(secret, out.room, TokenRole::kHost, now);
  out.guest = tokenFor(secret, out.room, TokenRole::kGuest, now);
  return true;
}

void seatKey(std::string_view secret, std::string_view room, uint8_t (&out)[kSeatKeyBytes]) {
  // The length is given because the constructor would otherwise stop at the zero and drop it.
  std::string text("seat", 5);  // with its terminating zero: "seat\0" + room
  text += room;
  uint8_t mac[32];
  hmacSha256(secret, text, mac);
  std::memcpy(out, mac, kSeatKeyBytes);
}

bool sameSeat(const uint8_t (&a)[kSeatKeyBytes], const uint8_t (&b)[kSeatKeyBytes]) {
  // Takes the same time wherever the bytes differ, so the timing does not tell how much of a key
  // was right.
  return CRYPTO_memcmp(a, b, kSeatKeyBytes) == 0;
}

TokenCheck checkToken(std::string_view secret, std::string_view room, TokenRole role,
                      std::string_view token, int64_t now, int64_t lifetimeSeconds,
                      int64_t* issuedAt) {
  size_t dot = token.find('.');
  // 19 digits are the most an int64_t can have, and 64 are the hex digits of a 32-byte MAC.
  if (dot == std::string_view::npos || dot == 0 || dot > 19 || token.size() - dot - 1 != 64)
    return TokenCheck::kForged;
  int64_t issued = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + dot, issued);
  if (ec != std::errc() || end != token.data() + dot || issued < 0) return TokenCheck::kForged;
  std::string expected = tokenFor(secret, room, role, issued);
  // Comparing the whole text also refuses other spellings of the time: "007" parses as 7, but the
  // expected token begins with "7." and is shorter. The sizes must match first, as the comparison
  // reads that many bytes of both.
  if (expected.size() != token.size() ||
      CRYPTO_memcmp(expected.data(), token.data(), token.size()) != 0)
    return TokenCheck::kForged;
  // Set for an expired token too, but never for a forged one.
  if (issuedAt) *issuedAt = issued;
  // A time up to 60 seconds ahead is accepted. With a lifetime of 14400, a token issued at 1000 is
  // good through 15400 and expired at 15401.
  if (issued > now + 60 || now - issued > lifetimeSeconds) return TokenCheck::kExpired;
  return TokenCheck::kGood;
}

}  // namespace relay
