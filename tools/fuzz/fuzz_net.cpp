// Fuzzes the two-screen message decoder: whatever arrives is either turned down or decodes
// and draws inside the pages of a watching screen. The sanitizers catch what goes wrong.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/message.h"
#include "net/screen.h"

namespace {
net::ScreenState screen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> message(data, size);
  net::checkMessage(message);
  // Updates follow whatever the last picture was: a screen sees them in any order.
  screen.hasPicture = true;
  net::Header h;
  const bool framed = net::readHeader(message, h) == net::Error::kNone;
  if (framed && h.type == net::Type::kUpdate && message.size() >= net::kHeaderBytes + 4) {
    screen.lastShown = (data[8] | data[9] << 8 | data[10] << 16 | uint32_t{data[11]} << 24) - 1;
  }
  std::vector<net::ToneEvent> tones;
  net::applyHostMessage(screen, message, tones);
  // What the relay does: forward an addressed picture alone, sign an ask with its asker.
  if (framed && h.type == net::Type::kAddressed) {
    net::Addressed a;
    if (net::decodeAddressed(message, a) == net::Error::kNone) {
      net::applyHostMessage(screen, a.message, tones);
    }
  }
  if (framed && h.type == net::Type::kAskPicture) {
    std::vector<uint8_t> copy(message.begin(), message.end());
    if (net::setAskPictureFrom(copy, 0x12345678) == net::Error::kNone) {
      net::AskPicture ask;
      if (net::decodeAskPicture(copy, ask) != net::Error::kNone || ask.from != 0x12345678) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
