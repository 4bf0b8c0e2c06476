#include "net/host_feed.h"

namespace net {

void HostFeed::link() {
  if (over_) return;
  linked_ = true;
  pictureWanted_ = true;
}

bool HostFeed::playAlone() {
  if (!linked_ || alone_) return false;
  alone_ = true;
  sendControl(ControlCode::kPlayingAlone);
  return true;
}

void HostFeed::sendOut(uint32_t number) {
  if (!outbox_.empty()) send_(outbox_, number);
  outbox_.clear();
}

void HostFeed::sendControl(ControlCode code) {
  encodeControl({code}, outbox_);
  sendOut(0);
}

void HostFeed::sendPicture(const HostScreen& screen, uint32_t timeMs) {
  mergerPicture(merger_, screen.pages, screen.palette, screen.visualPage, timeMs, outbox_);
  sendOut(merger_.lastNumber);
  // A guest that comes back while the host plays alone only watches.
  if (alone_) sendControl(ControlCode::kPlayingAlone);
  markedGeneration_ = sentGeneration_ = screen.generation;
}

uint32_t HostFeed::flush(const HostScreen& screen, uint32_t timeMs, bool force) {
  if (!linked_ || !screen.open) return 0;
  if (pictureWanted_) {
    pictureWanted_ = false;
    sendPicture(screen, timeMs);
  }
  // The merger compares tiles with what the screens hold, so marking everything is cheap
  // enough and never misses a drawing.
  if (screen.generation != markedGeneration_) {
    mergerMarkAll(merger_);
    markedGeneration_ = screen.generation;
  }
  if (markedGeneration_ == sentGeneration_ && merger_.toneCount == 0) return 0;
  const uint32_t since = timeMs - merger_.lastTimeMs;
  if (force) {
    merger_.lastTimeMs = timeMs - kMinUpdateIntervalMs;
  } else if (merger_.lastNumber != 0 && since < kMinUpdateIntervalMs) {
    return kMinUpdateIntervalMs - since;
  }
  mergerFlush(merger_, screen.pages, screen.palette, screen.visualPage, timeMs, outbox_);
  sendOut(merger_.lastNumber);
  sentGeneration_ = markedGeneration_;
  return 0;
}

void HostFeed::noteTone(const HostScreen& screen, uint32_t timeMs, uint16_t hertz) {
  if (!linked_) return;
  if (!mergerNoteTone(merger_, timeMs, hertz)) {
    // A frame holding more tones than an update carries: let it go now.
    flush(screen, timeMs, true);
    mergerNoteTone(merger_, timeMs, hertz);
  }
}

uint32_t HostFeed::mark(const HostScreen& screen, uint32_t timeMs) {
  if (!linked_) return 0;
  flush(screen, timeMs, true);
  return merger_.lastNumber;
}

void HostFeed::end(const HostScreen& screen, uint32_t timeMs) {
  if (!linked_) return;
  flush(screen, timeMs, true);
  sendControl(ControlCode::kGameOver);
  linked_ = false;
  over_ = true;
}

}  // namespace net
