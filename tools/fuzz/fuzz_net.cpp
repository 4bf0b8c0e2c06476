// Fuzzes the two-screen message decoder: whatever arrives is either turned down or decodes
// to rectangles that draw inside the pages. The sanitizers catch what goes wrong.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/message.h"

namespace {
uint8_t page[net::kPageHeight][net::kPageWidth];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> message(data, size);
  net::Header h;
  if (net::readHeader(message, h) != net::Error::kNone) return 0;
  if (h.type == net::Type::kUpdate) {
    net::Update u;
    if (net::decodeUpdate(message, u) == net::Error::kNone) {
      for (const auto& r : u.rects) net::drawRect(r, page);
    }
  } else if (h.type == net::Type::kPicture) {
    net::Picture p;
    if (net::decodePicture(message, p) == net::Error::kNone) {
      for (const auto& r : p.pages) net::drawRect(r, page);
    }
  } else {
    net::checkMessage(message);
  }
  return 0;
}
