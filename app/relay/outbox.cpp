#include "outbox.h"

#include <algorithm>

namespace relay {

namespace asio = boost::asio;

Frame::Frame(std::span<const uint8_t> message) {
  size_t n = message.size();
  header_ = n < 126 ? 2 : n < 65536 ? 4 : 10;
  bytes_.resize(header_ + n);
  bytes_[0] = 0x82;  // final frame, binary
  if (header_ == 2) {
    bytes_[1] = static_cast<uint8_t>(n);
  } else if (header_ == 4) {
    bytes_[1] = 126;
    bytes_[2] = static_cast<uint8_t>(n >> 8);
    bytes_[3] = static_cast<uint8_t>(n);
  } else {
    bytes_[1] = 127;
    for (int i = 0; i < 8; ++i) bytes_[2 + i] = static_cast<uint8_t>(uint64_t{n} >> (56 - 8 * i));
  }
  std::copy(message.begin(), message.end(), bytes_.begin() + static_cast<ptrdiff_t>(header_));
}

Frame Frame::raw(std::span<const uint8_t> bytes) {
  Frame f;
  f.bytes_.assign(bytes.begin(), bytes.end());
  return f;
}

Message makeMessage(std::span<const uint8_t> message) {
  return std::make_shared<const Frame>(message);
}

bool Outbox::push(const Message& frame) {
  if (shut()) return true;  // nothing may follow the close; the peer is going anyway
  size_t n = frame->wire().size();
  if (bytes_ > 0 && bytes_ + n > limit_) return false;
  queue(frame);
  return true;
}

bool Outbox::pushRaw(std::span<const uint8_t> bytes) {
  if (failed_) return true;
  // Beast's frames are small (a pong, a ping, the close) and may pass the limit by a little:
  // a screen dropped for its backlog still gets its close behind what is being written.
  constexpr size_t kControlRoom = 4096;
  if (bytes_ > 0 && bytes_ + bytes.size() > limit_ + kControlRoom) {
    boost::system::error_code ec;
    socket_.close(ec);
    return false;
  }
  // After the upgrade Beast writes whole control frames; opcode 8 is the close.
  if (upgraded_ && (bytes[0] & 0x0f) == 0x08) closeQueued_ = true;
  queue(std::make_shared<const Frame>(Frame::raw(bytes)));
  return true;
}

void Outbox::queue(Message frame) {
  bytes_ += frame->wire().size();
  queue_.push_back(std::move(frame));
  if (inFlight_ == 0) writeNext();
}

void Outbox::dropWaiting() {
  while (queue_.size() > inFlight_) {
    bytes_ -= queue_.back()->wire().size();
    queue_.pop_back();
  }
}

void Outbox::whenFlushed(std::function<void()> then) {
  if (queue_.empty() || failed_) {
    then();
    return;
  }
  flushed_ = std::move(then);
}

void Outbox::writeNext() {
  inFlight_ = std::min(queue_.size(), kMostGathered);
  for (size_t i = 0; i < inFlight_; ++i) {
    std::span<const uint8_t> w = queue_[i]->wire();
    gathered_[i] = asio::const_buffer(w.data(), w.size());
  }
  asio::async_write(
      socket_, Gathered{gathered_, inFlight_},
      [this, keep = owner_.lock()](boost::system::error_code ec, size_t) { onWritten(ec); });
}

void Outbox::onWritten(boost::system::error_code ec) {
  for (; inFlight_ > 0; --inFlight_) {
    bytes_ -= queue_.front()->wire().size();
    queue_.pop_front();
  }
  if (ec) {
    // The read fails too, and the peer leaves its room from there.
    failed_ = true;
    queue_.clear();
    bytes_ = 0;
  } else if (!queue_.empty()) {
    writeNext();
    return;
  }
  if (flushed_) std::exchange(flushed_, nullptr)();
}

}  // namespace relay
