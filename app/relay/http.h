// One plain HTTP connection: the web build's files, the minting of rooms, and the upgrade of
// a room's address to a WebSocket, which it hands to the room's thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server.h"

namespace relay {

// The most a request's line, and its whole header, may take; the most a body may.
constexpr size_t kMaxRequestLine = 8192;
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxHeaderFields = 100;
constexpr size_t kMaxBodyBytes = 4096;
// A kept-alive connection answers so many requests, for so long, then closes.
constexpr int kMaxRequestsPerConnection = 100;
constexpr auto kMaxConnectionAge = std::chrono::seconds(60);

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // counted holds the connection's count for its address; behind a proxy it is taken with the
  // first request, whose header names the address.
  HttpSession(Server& server, tcp::socket&& socket, AddressTicket&& counted);
  void run() { read(); }

 private:
  void read();
  void readMore();
  void parse();
  void onRequest();
  // Answers a request that cannot be taken, then closes.
  void refuse(http::status status, const char* why, const char* retryAfter = nullptr);
  void linger();
  void upgrade(http::request<http::string_body>&& req, std::string address);
  void handle(http::request<http::string_body>&& req);
  void serveFile(const http::request<http::string_body>& req);
  void mint();
  http::response<http::string_body> text(http::status status, std::string body,
                                         const char* type = "text/plain; charset=utf-8");
  template <class Body>
  void send(http::response<Body>&& res, std::shared_ptr<FileSlot> slot = nullptr);
  void shutdown();

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool lineChecked_ = false, headerChecked_ = false;
  std::string address_;        // the TCP peer's
  std::string clientAddress_;  // the request's, the proxy's word for it behind one
  ConnectionTicket ticket_;
  AddressTicket counted_;
  Clock::time_point acceptedAt_ = Clock::now();
  int requests_ = 0;
  unsigned version_ = 11;   // of the request being answered
  bool keepAlive_ = false;  // after its answer
};

}  // namespace relay
