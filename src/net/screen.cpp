/*
 * Applies one host message to a screen: the header picks the decoder, which checks the whole
 * message before any pixel, palette entry or number is written, so a refusal changes nothing.
 */
#include "net/screen.h"

#include <cstring>

namespace net {

Applied applyHostMessage(ScreenState& screen, std::span<const uint8_t> message,
                         std::vector<ToneEvent>& tones) {
  Header h;
  if (readHeader(message, h) != Error::kNone) return Applied::kMalformed;
  if (h.type == Type::kPicture) {
    Picture p;
    if (decodePicture(message, p) != Error::kNone) return Applied::kMalformed;
    for (const auto& r : p.pages) drawRect(r, screen.pages[r.page]);
    std::memcpy(screen.palette, p.palette, sizeof screen.palette);
    screen.visualPage = p.visualPage;
    // A picture is taken whatever its number and restarts the sequence: after picture 40, update
    // 41 is next.
    screen.lastShown = p.number;
    screen.hasPicture = true;
    return Applied::kShown;
  }
  if (h.type != Type::kUpdate) return Applied::kNotForScreen;
  Update u;
  if (decodeUpdate(message, u) != Error::kNone) return Applied::kMalformed;
  // A missing update would leave the screen wrong until the next picture.
  if (!screen.hasPicture || u.number != screen.lastShown + 1) return Applied::kNeedPicture;
  for (const auto& r : u.rects) drawRect(r, screen.pages[r.page]);
  for (const auto& c : u.palette) screen.palette[c.entry] = c.value;
  if (u.visualPage != kNoPage) screen.visualPage = u.visualPage;
  // Added at the end, so tones left from earlier messages keep their order.
  tones.insert(tones.end(), u.tones.begin(), u.tones.end());
  screen.lastShown = u.number;
  return Applied::kShown;
}

}  // namespace net
