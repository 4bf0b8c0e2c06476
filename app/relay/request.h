// What the relay reads of a request besides what Beast parses: the request line as it
// arrives, the room a WebSocket's address names, and the address the client connects from.
// Pure.
#pragma once

#include <string>
#include <string_view>

#include "net/message.h"

namespace relay {

// The request line so far: METHOD SP TARGET SP HTTP/1.x CRLF, the method in capitals, the
// target printable ASCII. Checked as its bytes arrive, so that what is no HTTP/1 request
// (TLS, HTTP/0.9, a line without end) is answered at once instead of waited for.
enum class RequestLine {
  kSoFarGood,   // a prefix of a good line, no more
  kGood,        // a whole good line
  kBad,         // 400
  kTooLong,     // longer than allowed with no end yet: 414
  kBadVersion,  // well formed, but not HTTP/1.0 or 1.1: 505
};
RequestLine checkRequestLine(std::string_view bytes, size_t maxLength);

struct Route {
  std::string room;  // empty when the address names no role
  net::Role role = net::Role::kGuest;
};

// /ws/ROOM/host or /ws/ROOM/guest; a query is ignored (the token and the seat come in the
// page's hello, never in an address that a proxy logs). False when the path is not under /ws/
// at all; a room or role that is wrong is left for the room to refuse, with a close code the
// page can read.
bool parseRoomAddress(std::string_view target, Route& out);

// The client's address: the TCP peer's, or behind a proxy the last X-Forwarded-For entry
// (the proxy appends the address it saw; anything before it the client wrote itself).
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, bool behindProxy);

}  // namespace relay
