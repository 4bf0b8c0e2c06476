// The host's page in a two-screen game: what the game draws leaves for the other screens
// through the host feed (net/host_feed.h, which the headless driver runs too), flushed from the
// blocking calls and the page's timer, with the tones stamped on the game's own schedule; the
// guest's keys come back into the one keyboard buffer, marked as the guest's.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "net/host_feed.h"
#include "net/message.h"
#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/web/web_link.h"

// clang-format off
EM_JS(void, jsLinkSend, (const uint8_t* bytes, int length), {
  Doviv.link.send(HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, jsLinkRetry, (int ms), { Doviv.link.retry(ms); });
EM_JS(void, jsLinkWelcome, (int role, int hostPresent, int guestPresent, const uint8_t* seat), {
  Doviv.link.welcome(role, hostPresent, guestPresent, HEAPU8.slice(seat, seat + NetConst.seatBytes));
});
EM_JS(void, jsLinkPeer, (int joined, int role), { Doviv.link.peer(joined, role); });
EM_JS(void, jsPushGuest, (int entry, double shown), { Doviv.keyboard.pushGuest(entry, shown); });
EM_JS(void, jsLinkEnded, (), { Doviv.link.ended(); });
// clang-format on

uint8_t linkInbox[net::kMaxMessageBytes];

namespace {

void sendToRelay(std::span<const uint8_t> message, uint32_t) {
  jsLinkSend(message.data(), static_cast<int>(message.size()));
}

// What the game draws and sounds, merged and numbered (net/host_feed.h).
net::HostFeed feed(sendToRelay);

net::HostScreen hostScreen() {
  return {graphics.initialized, graphics.pages, graphics.palette,
          static_cast<uint8_t>(graphics.visualPage & 1), graphics.generation};
}

// The host's schedule, in whole milliseconds: what the game's delays add up to, so that a
// tone's stop minus its start is exactly the delays between them. It is brought to the real
// clock when the game fell behind it (a wait for a key, a long search), never while a tone
// sounds.
constexpr double kSlackMs = 50;
double schedule = 0;
bool toneOn = false;
enum class Wait : uint8_t { kNone, kKey, kDelay };
Wait waiting = Wait::kNone;
double delayFrom = 0;  // during a delay: where it started on the schedule and on the clock
double delayClock = 0;

double clockMs() {
  return std::floor(emscripten_get_now());
}

void catchUp(double slack) {
  const double now = clockMs();
  if (schedule < now - slack) schedule = now;
}

// The host time of what is drawn now. A page timer may flush in the middle of a delay: the
// picture drawn before it then leaves stamped with the time that has passed of it. A stamp
// far behind the clock would hold the screens that far behind for good.
uint32_t stampNow() {
  if (waiting == Wait::kDelay) {
    return static_cast<uint32_t>(
        std::min(schedule, delayFrom + std::max(0.0, clockMs() - delayClock)));
  }
  if (waiting == Wait::kKey) {
    catchUp(0);
  } else if (!toneOn) {
    catchUp(kSlackMs);
  }
  return static_cast<uint32_t>(schedule);
}

// Sends what was drawn; what the frame interval held back leaves from the page's timer.
void flushAndRetry(uint32_t timeMs) {
  const uint32_t retry = feed.flush(hostScreen(), timeMs);
  if (retry > 0) jsLinkRetry(static_cast<int>(retry));
}

}  // namespace

void linkSend(const std::vector<uint8_t>& message) {
  sendToRelay(message, 0);
}

bool linkRelayMessage(std::span<const uint8_t> message) {
  net::Header h;
  if (net::readHeader(message, h) != net::Error::kNone) return false;
  if (h.type == net::Type::kWelcome) {
    net::Welcome w;
    if (net::decodeWelcome(message, w) != net::Error::kNone) return false;
    jsLinkWelcome(static_cast<int>(w.role), w.hostPresent, w.guestPresent, w.seat);
    return true;
  }
  if (h.type == net::Type::kPeerJoined || h.type == net::Type::kPeerLeft) {
    net::Peer p;
    if (net::decodePeer(message, h.type, p) != net::Error::kNone) return false;
    jsLinkPeer(h.type == net::Type::kPeerJoined, static_cast<int>(p.role));
    return true;
  }
  if (h.type == net::Type::kPong) {
    // Only a sign of life, which the page already took.
    net::Ping pong;
    return net::decodePing(message, h.type, pong) == net::Error::kNone;
  }
  return false;
}

// A page that resumed its game reopens its room: until the relay welcomes it (or says the room
// is gone), North's prompts stay the guest's, as they were when the page went away.
namespace {
bool reopening = false;
}  // namespace

// "Continuer seul": North's prompts are the host's for the rest of the game.
extern "C" EMSCRIPTEN_KEEPALIVE void webHostAlone() {
  feed.playAlone();
}

extern "C" EMSCRIPTEN_KEEPALIVE void webHostReopening(bool on) {
  reopening = on;
}

// What the page's timer calls while the game waits, so that the last change always leaves.
extern "C" EMSCRIPTEN_KEEPALIVE void webHostFlush() {
  flushAndRetry(stampNow());
}

extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* webLinkInbox() {
  return linkInbox;
}

// A message from the relay, copied into linkInbox: false when it is not well formed (the page
// then ends that connection).
extern "C" EMSCRIPTEN_KEEPALIVE bool webHostReceive(int length) {
  const std::span<const uint8_t> message(linkInbox, static_cast<size_t>(length));
  net::Header h;
  if (net::readHeader(message, h) != net::Error::kNone) return false;
  switch (h.type) {
    case net::Type::kInput: {
      if (!feed.linked()) return true;
      net::Input in;
      if (net::decodeInput(message, in) != net::Error::kNone) return false;
      if (in.kind == net::InputKind::kTap) {
        jsPushGuest(256 + in.value, in.lastShown);
      } else {
        if (in.kind == net::InputKind::kExtended) jsPushGuest(0, in.lastShown);
        jsPushGuest(in.value, in.lastShown);
      }
      return true;
    }
    case net::Type::kAskPicture: {
      net::AskPicture ask;
      if (net::decodeAskPicture(message, ask) != net::Error::kNone) return false;
      // The relay names the asker; a picture for everyone should one come unnamed.
      if (ask.from != 0) {
        feed.wantPicture(ask.from);
      } else {
        feed.wantPicture();
      }
      flushAndRetry(stampNow());
      return true;
    }
    case net::Type::kWelcome: {
      if (!linkRelayMessage(message)) return false;
      // The welcome opens the room: from now on the screens get what is drawn, and North's
      // prompts wait for the guest. The host's own welcome after a lost connection sends
      // every screen a whole picture: they may have missed updates meanwhile.
      feed.link();
      reopening = false;
      flushAndRetry(stampNow());
      return true;
    }
    case net::Type::kPeerJoined: {
      if (!linkRelayMessage(message)) return false;
      // Whoever came in gets a whole picture, addressed to it.
      net::Peer p;
      if (net::decodePeer(message, h.type, p) != net::Error::kNone) return false;
      if (p.role != net::Role::kHost) feed.wantPicture(p.id);
      flushAndRetry(stampNow());
      return true;
    }
    case net::Type::kPeerLeft: {
      if (!linkRelayMessage(message)) return false;
      net::Peer p;
      if (net::decodePeer(message, h.type, p) != net::Error::kNone) return false;
      if (p.role != net::Role::kHost) feed.screenLeft(p.id);
      return true;
    }
    case net::Type::kPong:
      return linkRelayMessage(message);
    default:
      return false;
  }
}

void hostLinkFlush() {
  flushAndRetry(stampNow());
}

void hostLinkKeyWait(bool starting) {
  waiting = starting ? Wait::kKey : Wait::kNone;
  if (starting) flushAndRetry(stampNow());
}

void hostLinkDelay(uint32_t ms) {
  flushAndRetry(stampNow());
  delayFrom = schedule;
  delayClock = clockMs();
  schedule += ms;
  waiting = Wait::kDelay;
}

void hostLinkDelayDone() {
  waiting = Wait::kNone;
}

void hostLinkTone(uint16_t hertz) {
  if (hertz == 0 && !toneOn) return;
  // Taken while the tone still sounds, for a stop: the schedule catches up only in silence.
  const uint32_t at = stampNow();
  toneOn = hertz > 0;
  feed.noteTone(hostScreen(), at, hertz);
}

void hostLinkEnd() {
  if (!feed.linked()) return;
  feed.end(hostScreen(), stampNow());
  jsLinkEnded();
}

uint8_t hostNorthScreen() {
  return reopening || (feed.linked() && !feed.alone()) ? kFromGuest : kFromHost;
}

uint32_t hostUpdateMark() {
  if (!feed.linked()) return 0;
  return feed.mark(hostScreen(), stampNow());
}
