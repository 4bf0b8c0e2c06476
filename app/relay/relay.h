// The relay: one process that serves the files of a web build and the rooms of two-screen
// games on one port. It reads nothing but the headers of the messages it forwards and keeps
// no game state: a room is a host, its guest and its spectators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/close_codes.h"

namespace relay {

// The close codes are shared with the page (net/close_codes.h); the standard ones say 1008
// policy or rate, 1009 too big, 1003 unsupported, 1002 protocol.
using net::kCloseBadAddress;
using net::kCloseHostGone;
using net::kCloseNoRoom;
using net::kCloseReplaced;
using net::kCloseRoomFull;
using net::kCloseTokenRefused;
// A second host for one room: refused until a newer host connection replaces the older.
constexpr uint16_t kCloseHostPresent = 4006;

struct Config {
  std::string address = "127.0.0.1";
  uint16_t port = 8080;
  std::string root = "build-web";
  std::string secret;
  bool behindProxy = false;    // trust the last X-Forwarded-For address
  int hostGraceSeconds = 180;  // a room whose host is gone this long is closed
  // ... and sooner (this, or the grace if shorter) a room no guest ever came to: its host may
  // open it again with its token.
  int loneHostGraceSeconds = 15;
  // A room must be opened this soon after it is minted; a game needs far less. A closed
  // room is remembered this long.
  int64_t tokenLifetimeSeconds = 14400;
  double mintsPerMinute = 10, mintBurst = 20;  // rooms minted for one address; 0: no limit
  size_t maxClosedRooms = 1000000;             // remembered; past that the oldest are forgotten
  int spectatorCap = 32;
  int connectionsPerAddress = 64;  // connections from one address (HTTP or WebSocket); 0: no cap
  int maxConnections = 20000;      // TCP connections in all
  size_t maxRooms = 100000;
  double hostMessagesPerSecond = 120, hostMessageBurst = 240;
  double hostBytesPerSecond = 4 << 20, hostByteBurst = 8 << 20;
  double screenMessagesPerSecond = 50, screenMessageBurst = 100;
  size_t maxQueuedBytes = 1 << 20;  // a screen that falls this far behind is closed
  int idleSeconds = 20;             // pings keep a live connection; a dead one ends then
  int threads = 4;                  // rooms are spread over this many threads
};

// Serves until SIGINT or SIGTERM. Prints the address it listens on, once it does, on stdout.
int runRelay(const Config& config);

}  // namespace relay
