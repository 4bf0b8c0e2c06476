// The relay: one process that serves the files of a web build and the rooms of two-screen
// games on one port. It reads nothing but the headers of the messages it forwards and keeps
// no game state: a room is a host, its guest and its spectators.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "net/close_codes.h"

namespace relay {

// The close codes are shared with the page (net/close_codes.h); the standard ones say 1008
// policy or rate, 1009 too big, 1003 unsupported, 1002 protocol.
using net::kCloseBadAddress;
using net::kCloseGoingAway;
using net::kCloseHostGone;
using net::kCloseHostReplaced;
using net::kCloseNoRoom;
using net::kClosePolicy;
using net::kCloseReplaced;
using net::kCloseRoomFull;
using net::kCloseTokenRefused;

constexpr int kMostThreads = 64;

// Rooms need no locks across threads, so the relay takes a thread for each core by default.
inline int coreThreads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostThreads);
}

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
  // The host's pictures for some screens only, apart from its other messages: a crowd of
  // joins must not close it for its rate.
  double addressedPerSecond = 4, addressedBurst = 8;
  // Guests and spectators let in (each join costs the host a picture), from one address and
  // into one room; 0: no limit. A guest that shows its seat counts for its address only.
  double joinsPerSecond = 5, joinBurst = 20;
  double roomJoinsPerSecond = 10, roomJoinBurst = 40;
  size_t maxQueuedBytes = 1 << 20;  // a screen that falls this far behind is closed
  // A connection silent this long is closed: pings, sent at half of it, keep a live one. A
  // page has three quarters of it for its hello (between two of those pings, so that the
  // relay's own close is not raced by the silence's).
  int idleSeconds = 10;
  int threads = coreThreads();  // rooms are spread over this many threads
};

// Serves until SIGINT or SIGTERM. Prints the address it listens on, once it does, on stdout.
int runRelay(const Config& config);

}  // namespace relay
