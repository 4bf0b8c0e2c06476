// One WebSocket connection in a room: a host, a guest or a spectator. It lives on its room's
// shard. Its first message is its hello (its token and seat); after it, it reads only the
// headers of what it forwards, but for the few messages addressed to the relay itself, and
// queues what it is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/message.h"
#include "outbox.h"
#include "server.h"

namespace relay {

class Peer : public std::enable_shared_from_this<Peer> {
 public:
  // counted holds nothing when its address was over its cap: the peer is told so, and closed.
  Peer(Shard& shard, Socket&& socket, std::string address, ConnectionTicket&& ticket,
       AddressTicket&& counted)
      : server_(shard.server),
        shard_(shard),
        outbox_(std::move(socket), shard.server.config.maxQueuedBytes),
        ws_(outbox_),
        address_(std::move(address)),
        ticket_(std::move(ticket)),
        counted_(std::move(counted)),
        helloTimer_(shard.io) {
    shard_.peers.insert(this);
    ++server_.peersOpen;
  }
  ~Peer() {
    shard_.peers.erase(this);
    --server_.peersOpen;
  }

  // Answers the upgrade, then waits for the hello that joins it to the room the route names.
  void accept(http::request<http::string_body>&& request, Route route);

  // Its upgrade answered: a WebSocket that may be closed with a code.
  bool accepted() const { return accepted_; }
  net::Role role() const { return role_; }
  uint32_t id() const { return id_; }
  void leaveRoomQuietly() { room_ = nullptr; }

  void send(const Message& m);
  void closeWith(uint16_t code, const char* reason);

 private:
  void onHello(const net::Header& header, std::span<const uint8_t> bytes);
  void joinAsHost(const net::Hello& hello);
  void joinAsGuest(const net::Hello& hello);
  bool takeJoin(Room& room, bool showsSeat);
  void welcome(Room& room);
  void detach();
  void route(const net::Header& header, std::span<uint8_t> bytes);
  void forwardAddressed(std::span<const uint8_t> bytes);
  void sendToHost(const Message& m) {
    if (room_ && room_->host) room_->host->send(m);
  }
  void readNext();
  void onRead(beast::error_code ec);

  Server& server_;
  Shard& shard_;
  Outbox outbox_;  // before ws_, which writes through it
  websocket::stream<OutboxStream> ws_;
  beast::flat_buffer buffer_;
  std::string address_;
  ConnectionTicket ticket_;
  AddressTicket counted_;
  Route route_;
  Room* room_ = nullptr;
  net::Role role_ = net::Role::kSpectator;
  uint32_t id_ = 0;
  bool closing_ = false;
  bool accepted_ = false;
  bool greeted_ = false;  // its hello came
  asio::steady_timer helloTimer_;
  TokenBucket messages_, bytes_, addressed_;
  Clock::time_point lastAsk_{};
};

}  // namespace relay
