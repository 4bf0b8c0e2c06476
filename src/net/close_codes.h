// The codes a two-screen connection is closed with: the relay closes with them, the pages act
// on them (the page's constants come from here, see tools/netconst).
#pragma once

#include <cstdint>

namespace net {

enum CloseCode : uint16_t {
  // Standard codes.
  kCloseNormal = 1000,
  kCloseGoingAway = 1001,  // the relay is stopping: reconnect at once
  kCloseAbnormal = 1006,   // lost without a close (what a browser reports; never sent)
  kClosePolicy = 1008,     // over a rate, too many joins, or no hello in time
  kCloseInternal = 1011,
  kCloseTryAgainLater = 1013,  // too many rooms
  // Our own.
  kCloseBadAddress = 4000,    // not a room's address
  kCloseNoRoom = 4001,        // no such room here: wrong link, closed or expired
  kCloseRoomFull = 4002,      // the spectators' seats are all taken
  kCloseTokenRefused = 4003,  // a forged token or seat
  kCloseHostGone = 4004,      // the host stayed away too long: the room is closed
  kCloseReplaced = 4005,      // the guest's seat taken by a newer connection
  // 4006 is retired: it refused a second host, where a newer host connection now replaces
  // the older.
  kCloseHostReplaced = 4007,  // a newer connection of the host took the room: stop, for good
};

// As the page's constants name them; nullptr for a code that is not one of these.
constexpr const char* name(CloseCode c) {
  switch (c) {
    case kCloseNormal:
      return "normal";
    case kCloseGoingAway:
      return "goingAway";
    case kCloseAbnormal:
      return "abnormal";
    case kClosePolicy:
      return "policy";
    case kCloseInternal:
      return "internal";
    case kCloseTryAgainLater:
      return "tryAgainLater";
    case kCloseBadAddress:
      return "badAddress";
    case kCloseNoRoom:
      return "noRoom";
    case kCloseRoomFull:
      return "roomFull";
    case kCloseTokenRefused:
      return "tokenRefused";
    case kCloseHostGone:
      return "hostGone";
    case kCloseReplaced:
      return "replaced";
    case kCloseHostReplaced:
      return "hostReplaced";
  }
  return nullptr;
}

}  // namespace net
