/*
 * Three parsers that keep no state and touch no socket. One judges a request line from whatever
 * bytes have come, one splits a WebSocket's target into room and role, and one picks the client's
 * address. Results are values or owned strings, so none points into the caller's buffer.
 */
#include "request.h"

namespace relay {

// Starts again from the first byte at each call, so the caller passes all that has arrived, not
// just the newest part.
RequestLine checkRequestLine(std::string_view bytes, size_t maxLength) {
  constexpr size_t kLongestMethod = 16;
  size_t i = 0;
  auto soFar = [&] { return i > maxLength ? RequestLine::kTooLong : RequestLine::kSoFarGood; };
  // The method.
  for (; i < bytes.size() && bytes[i] != ' '; ++i) {
    if (bytes[i] < 'A' || bytes[i] > 'Z' || i >= kLongestMethod) return RequestLine::kBad;
  }
  if (i == bytes.size()) return soFar();
  if (i == 0) return RequestLine::kBad;
  // The target.
  size_t start = ++i;
  for (; i < bytes.size() && bytes[i] != ' '; ++i) {
    if (i > maxLength) return RequestLine::kTooLong;
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c <= 0x20 || c >= 0x7f) return RequestLine::kBad;  // CR here: HTTP/0.9
  }
  if (i == bytes.size()) return soFar();
  if (i == start) return RequestLine::kBad;
  // The version, then the line's end.
  std::string_view rest = bytes.substr(i + 1);
  std::string_view expected = "HTTP/D.D\r\n";
  for (size_t k = 0; k < rest.size() && k < expected.size(); ++k) {
    bool digit = rest[k] >= '0' && rest[k] <= '9';
    if (expected[k] == 'D' ? !digit : rest[k] != expected[k]) return RequestLine::kBad;
  }
  if (rest.size() < expected.size()) return soFar();
  // The line's end is not counted: for "GET / HTTP/1.1" i is 5, and 5 + 1 + 10 - 2 = 14.
  if (i + 1 + expected.size() - 2 > maxLength) return RequestLine::kTooLong;
  if (rest.substr(0, 7) != "HTTP/1." || (rest[7] != '0' && rest[7] != '1'))
    return RequestLine::kBadVersion;
  return RequestLine::kGood;
}

bool parseRoomAddress(std::string_view target, Route& route) {
  std::string_view path = target.substr(0, target.find('?'));
  route = Route();
  if (path.substr(0, 4) != "/ws/") return false;
  path.remove_prefix(4);
  size_t slash = path.find('/');
  route.room = std::string(path.substr(0, slash));
  std::string_view roleName = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  if (roleName == "host") {
    route.role = net::Role::kHost;
  } else if (roleName == "guest") {
    route.role = net::Role::kGuest;
  } else {
    // The role is everything past the first slash, so /ws/abc, /ws/abc/other and /ws/abc/host/x
    // all end here with no room.
    route.room.clear();
  }
  return true;
}

std::string clientAddress(std::string_view peer, std::string_view forwarded, bool behindProxy) {
  if (behindProxy && !forwarded.empty()) {
    size_t comma = forwarded.rfind(',');
    auto last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    // "a, b" gives "b"; an entry of nothing but spaces falls back to the peer.
    if (!last.empty()) return std::string(last);
  }
  return std::string(peer);
}

}  // namespace relay
