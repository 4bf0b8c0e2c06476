// What the relay reads of a request besides what Beast parses: the room a WebSocket's address
// names, and the address the client connects from. Pure.
#pragma once

#include <string>
#include <string_view>

#include "net/message.h"

namespace relay {

struct Route {
  std::string room;  // empty when the address names no role
  net::Role role = net::Role::kGuest;
  std::string token;
  std::string seat;
};

// /ws/ROOM/host?token=... or /ws/ROOM/guest?token=...[&seat=...]. False when the path is not
// under /ws/ at all; a room or role that is wrong is left for the room to refuse, with a close
// code the page can read.
bool parseRoomAddress(std::string_view target, Route& out);

// The client's address: the TCP peer's, or behind a proxy the last X-Forwarded-For entry
// (the proxy appends the address it saw; anything before it the client wrote itself).
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, bool behindProxy);

}  // namespace relay
