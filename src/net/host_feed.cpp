/*
 * Turns the host's changing screen into numbered messages. Picture requests only set a flag or
 * queue an id; flush serves them first, then sends the merged change if the generation moved or
 * tones wait. The steps share outbox_, which sendOut empties, so each message must go out before
 * the next is encoded. Nothing leaves before link, and after end a new link is ignored.
 */
#include "net/host_feed.h"

#include <algorithm>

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
  // An empty outbox sends nothing, so a merge that produced no bytes costs no message.
  if (!outbox_.empty()) send_(outbox_, number);
  outbox_.clear();
}

void HostFeed::sendControl(ControlCode code) {
  encodeControl({code}, outbox_);
  sendOut(0);
}

void HostFeed::wantPicture(uint32_t screenId) {
  // A screen that asks twice keeps its place in the queue and gets one picture.
  if (std::find(waiting_.begin(), waiting_.end(), screenId) == waiting_.end())
    waiting_.push_back(screenId);
}

void HostFeed::screenLeft(uint32_t screenId) {
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), screenId), waiting_.end());
}

void HostFeed::sendPicture(const HostScreen& screen, uint32_t timeMs,
                           std::span<const uint32_t> ids) {
  picture_.clear();
  mergerPicture(merger_, screen.pages, screen.palette, screen.visualPage, timeMs, outbox_,
                picture_);
  sendOut(merger_.lastNumber);  // the change, to every screen
  if (ids.empty()) {
    send_(picture_, merger_.lastNumber);
  } else {
    encodeAddressed(ids, picture_, outbox_);
    sendOut(merger_.lastNumber);
  }
  // A guest that comes back while the host plays alone only watches.
  if (alone_) sendControl(ControlCode::kPlayingAlone);
  // The picture already carries this generation; marking it as sent keeps flush from merging the
  // same change again.
  markedGeneration_ = sentGeneration_ = screen.generation;
}

uint32_t HostFeed::flush(const HostScreen& screen, uint32_t timeMs, bool force) {
  if (!linked_ || !screen.open) return 0;
  if (pictureWanted_) {
    pictureWanted_ = false;
    waiting_.clear();  // they get this one
    sendPicture(screen, timeMs, {});
  }
  uint32_t pictureWait = 0;
  if (!waiting_.empty()) {
    if (!addressedSent_ || timeMs - addressedAtMs_ >= kAddressedIntervalMs) {
      const size_t count = std::min(waiting_.size(), kMaxAddressees);
      sendPicture(screen, timeMs, std::span(waiting_.data(), count));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
      addressedSent_ = true;
      addressedAtMs_ = timeMs;
    }
    // Cannot underflow: either a picture has just left or less than the interval has passed. With
    // the last one at 5000, a flush at 5300 answers 700.
    if (!waiting_.empty()) pictureWait = kAddressedIntervalMs - (timeMs - addressedAtMs_);
  }
  // The merger compares tiles with what the screens hold, so marking everything is cheap
  // enough and never misses a drawing.
  if (screen.generation != markedGeneration_) {
    mergerMarkAll(merger_);
    markedGeneration_ = screen.generation;
  }
  if (markedGeneration_ == sentGeneration_ && merger_.toneCount == 0) return pictureWait;
  const uint32_t since = timeMs - merger_.lastTimeMs;
  if (force) {
    merger_.lastTimeMs = timeMs - kMinUpdateIntervalMs;
  } else if (merger_.lastNumber != 0 && since < kMinUpdateIntervalMs) {
    const uint32_t wait = kMinUpdateIntervalMs - since;
    // A pictureWait of 0 means no picture is held back, so it must not win the minimum.
    return pictureWait == 0 ? wait : std::min(wait, pictureWait);
  }
  mergerFlush(merger_, screen.pages, screen.palette, screen.visualPage, timeMs, outbox_);
  sendOut(merger_.lastNumber);
  sentGeneration_ = markedGeneration_;
  return pictureWait;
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
  // This must run while linked_ is still true, since flush does nothing once it is cleared.
  flush(screen, timeMs, true);
  sendControl(ControlCode::kGameOver);
  linked_ = false;
  over_ = true;
}

}  // namespace net
