// What one WebSocket's socket is sent, in one queue: the frames the relay forwards, each built
// once for every screen it goes to, and the bytes Beast writes itself (the upgrade's answer,
// pongs, its pings, the close). Whatever waits leaves in one gathered write, so a screen that
// lags gets its backlog in a few system calls, and no two writes ever overlap on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// After the standard headers: this Asio uses std::exchange without including <utility>.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace relay {

// A shard's sockets are used from its thread alone: no type-erased executor on them.
using Socket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// A message as the socket sends it: the header of a final binary frame, then the message. A
// server's frames are not masked, so one frame serves every screen it is sent to. data() and
// size() are the message's; wire() is what goes out.
class Frame {
 public:
  explicit Frame(std::span<const uint8_t> message);
  // Bytes that are already a frame, or an HTTP answer: sent as they are.
  static Frame raw(std::span<const uint8_t> bytes);

  const uint8_t* data() const { return bytes_.data() + header_; }
  size_t size() const { return bytes_.size() - header_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  std::span<const uint8_t> wire() const { return bytes_; }

 private:
  Frame() = default;
  std::vector<uint8_t> bytes_;
  size_t header_ = 0;
};

using Message = std::shared_ptr<const Frame>;
Message makeMessage(std::span<const uint8_t> message);

class Outbox {
 public:
  // Most frames in one write: what one sendmsg takes here.
  static constexpr size_t kMostGathered = 64;

  Outbox(Socket&& socket, size_t limit) : socket_(std::move(socket)), limit_(limit) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // What a write in progress keeps alive (the peer that owns this outbox).
  void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
  // From now on Beast writes only frames: its close frame is seen, and nothing follows it.
  void upgraded() { upgraded_ = true; }

  Socket& socket() { return socket_; }
  size_t backlog() const { return bytes_; }
  // No frame may be sent any more: the close frame is queued, or the socket failed.
  bool shut() const { return closeQueued_ || failed_; }

  // Queues a frame the relay forwards. False (and nothing queued) when it would take the
  // backlog past the limit; one frame alone always fits.
  bool push(const Message& frame);
  // Queues what Beast writes. False when the limit is passed by more than a close frame (a
  // peer that sends pings and reads no pongs): the socket is closed then.
  bool pushRaw(std::span<const uint8_t> bytes);
  // Drops what waits, but not what is being written.
  void dropWaiting();
  // Runs then once everything queued is written (or could not be).
  void whenFlushed(std::function<void()> then);

 private:
  void queue(Message frame);
  void writeNext();
  void onWritten(boost::system::error_code ec);

  // The frames of one write, as Asio takes a buffer sequence: copied cheaply.
  struct Gathered {
    const boost::asio::const_buffer* first;
    size_t count;
    const boost::asio::const_buffer* begin() const { return first; }
    const boost::asio::const_buffer* end() const { return first + count; }
  };

  Socket socket_;
  size_t limit_;
  std::weak_ptr<void> owner_;
  std::deque<Message> queue_;
  size_t bytes_ = 0;     // queued, the frames being written included
  size_t inFlight_ = 0;  // frames at the front being written
  boost::asio::const_buffer gathered_[kMostGathered];
  bool upgraded_ = false, closeQueued_ = false, failed_ = false;
  std::function<void()> flushed_;
};

// The next layer of a peer's websocket::stream: Beast reads from the socket through it, and
// what Beast writes joins the outbox's queue whole (its write completes at once), so Beast's
// frames never split or overlap the relay's.
class OutboxStream {
 public:
  using executor_type = Socket::executor_type;
  using next_layer_type = Socket;  // what Beast closes on a timeout

  explicit OutboxStream(Outbox& outbox) : outbox_(outbox) {}

  Outbox& outbox() { return outbox_; }
  Socket& next_layer() { return outbox_.socket(); }
  executor_type get_executor() { return outbox_.socket().get_executor(); }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return outbox_.socket().async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, size_t)>(
        [this](auto&& h, const ConstBuffers& b) {
          size_t n = boost::asio::buffer_size(b);
          std::vector<uint8_t> bytes(n);
          boost::asio::buffer_copy(boost::asio::buffer(bytes), b);
          boost::system::error_code ec;
          if (n > 0 && !outbox_.pushRaw(bytes)) ec = boost::asio::error::no_buffer_space;
          boost::asio::post(get_executor(), boost::beast::bind_front_handler(
                                                std::forward<decltype(h)>(h), ec, ec ? 0 : n));
        },
        handler, buffers);
  }

 private:
  Outbox& outbox_;
};

// Beast's close ends with a teardown: it waits until what is queued (the close frame last) has
// left, then shuts the socket as Beast does a plain one.
template <class Handler>
void async_teardown(boost::beast::role_type role, OutboxStream& stream, Handler&& handler) {
  auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
  Socket& socket = stream.next_layer();
  stream.outbox().whenFlushed(
      [role, &socket, h] { boost::beast::websocket::async_teardown(role, socket, std::move(*h)); });
}

}  // namespace relay
