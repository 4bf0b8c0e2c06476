// What a watching screen holds of the host's display, and how a host message changes it:
// the guest's terminal and a spectator's apply every update and picture they receive here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/merger.h"
#include "net/message.h"

namespace net {

struct ScreenState {
  Pages pages = {};
  uint8_t palette[kPaletteSize] = {};
  uint8_t visualPage = 0;
  uint32_t lastShown = 0;   // the number of the last update or picture applied
  bool hasPicture = false;  // nothing is shown before the first whole picture
};

enum class Applied : uint8_t {
  kShown,         // an update or picture, applied; its tones were appended
  kNeedPicture,   // an update that does not follow the last one shown: ask for a picture
  kNotForScreen,  // a message of another type (the caller reads those itself)
  kMalformed,     // turned down; the screen is unchanged
};

// Applies a host message to the screen, whole or not at all.
Applied applyHostMessage(ScreenState& screen, std::span<const uint8_t> message,
                         std::vector<ToneEvent>& tones);

}  // namespace net
