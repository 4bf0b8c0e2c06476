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
  if (net::readHeader(message, h) == net::Error::kNone && h.type == net::Type::kUpdate &&
      message.size() >= net::kHeaderBytes + 4) {
    screen.lastShown = (data[8] | data[9] << 8 | data[10] << 16 | uint32_t{data[11]} << 24) - 1;
  }
  std::vector<net::ToneEvent> tones;
  net::applyHostMessage(screen, message, tones);
  return 0;
}
