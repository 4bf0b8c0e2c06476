// A page opened from the host's link: it runs no game. It shows the host's screen, plays the
// host's tones and sends its keys back (a spectator's are not sent). The page holds each
// update until its host time comes round behind a small fixed delay, and schedules its tones
// on the audio clock as soon as it arrives; here each update is applied when it is due.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "net/message.h"
#include "net/screen.h"
#include "platform/web/web_link.h"
#include "platform/web/web_page.h"

// clang-format off
EM_JS(void, jsScreenArrived, (double timeMs, double earliestMs), {
  Doviv.link.arrived(timeMs, earliestMs);
});
EM_JS(void, jsScreenTone, (double timeMs, int hertz), { Doviv.link.tone(timeMs, hertz); });
EM_JS(void, jsScreenControl, (int code), { Doviv.link.control(code); });
EM_JS(void, jsScreenShown, (double number, int whole), { Doviv.link.shown(number, whole); });
EM_ASYNC_JS(int, jsNextDue, (uint8_t* box), { return await Doviv.link.nextDue(box); });
// clang-format on

namespace {

net::ScreenState screen;
uint8_t dueBox[net::kMaxMessageBytes];  // the update being applied
std::vector<uint8_t> outbox;
double askedAtMs = -1;  // when the last picture was asked for, until one comes
constexpr double kAskAgainMs = 2000;

void askForPicture() {
  const double now = emscripten_get_now();
  if (askedAtMs >= 0 && now - askedAtMs < kAskAgainMs) return;
  askedAtMs = now;
  net::encodeAskPicture({screen.lastShown}, outbox);
  linkSend(outbox);
  outbox.clear();
}

}  // namespace

// A message from the relay, copied into linkInbox. 1: an update or a picture that the page
// keeps until it is due (its times told first, then its tones); 0: read here; -1: not well
// formed (the page ends that connection).
extern "C" EMSCRIPTEN_KEEPALIVE int webScreenArrive(int length) {
  const std::span<const uint8_t> message(linkInbox, static_cast<size_t>(length));
  net::Header h;
  if (net::readHeader(message, h) != net::Error::kNone) return -1;
  switch (h.type) {
    case net::Type::kUpdate: {
      net::Update u;
      if (net::decodeUpdate(message, u) != net::Error::kNone) return -1;
      uint32_t earliest = u.timeMs;
      for (const auto& t : u.tones) earliest = std::min(earliest, t.timeMs);
      jsScreenArrived(u.timeMs, earliest);
      for (const auto& t : u.tones) jsScreenTone(t.timeMs, t.hertz);
      return 1;
    }
    case net::Type::kPicture: {
      net::Picture p;
      if (net::decodePicture(message, p) != net::Error::kNone) return -1;
      jsScreenArrived(p.timeMs, p.timeMs);
      return 1;
    }
    case net::Type::kControl: {
      net::Control c;
      if (net::decodeControl(message, c) != net::Error::kNone) return -1;
      jsScreenControl(static_cast<int>(c.code));
      return 0;
    }
    default:
      return linkRelayMessage(message) ? 0 : -1;
  }
}

// A key or a tap of this screen, sent with the number of the last update it shows.
extern "C" EMSCRIPTEN_KEEPALIVE void webScreenInput(int kind, int value) {
  net::Input in;
  in.lastShown = screen.lastShown;
  in.kind = static_cast<net::InputKind>(kind);
  in.value = static_cast<uint8_t>(value);
  net::encodeInput(in, outbox);
  linkSend(outbox);
  outbox.clear();
}

[[noreturn]] void runScreenTerminal() {
  std::vector<net::ToneEvent> tones;  // already scheduled when the update arrived
  for (;;) {
    const int length = jsNextDue(dueBox);
    tones.clear();
    const auto applied =
        net::applyHostMessage(screen, std::span(dueBox, static_cast<size_t>(length)), tones);
    if (applied == net::Applied::kShown) {
      askedAtMs = -1;  // in step with the host again
      webShowPage(screen.pages[screen.visualPage & 1], screen.palette);
      net::Header h;
      const bool whole =
          net::readHeader(std::span(dueBox, static_cast<size_t>(length)), h) == net::Error::kNone &&
          h.type == net::Type::kPicture;
      jsScreenShown(screen.lastShown, whole);
    } else if (applied == net::Applied::kNeedPicture) {
      askForPicture();
    }
  }
}
