// One plain HTTP connection: the web build's files, the minting of rooms, and the upgrade of
// a room's address to a WebSocket, which it hands to the room's thread.
#pragma once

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

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server& server, tcp::socket&& socket);
  void run() { read(); }

 private:
  void read();
  void readMore();
  void parse();
  void onRequest();
  // Answers a request that cannot be taken, then closes.
  void refuse(http::status status, const char* why);
  void linger();
  void upgrade(http::request<http::string_body>&& req, std::string address);
  void handle(http::request<http::string_body>&& req);
  void serveFile(const http::request<http::string_body>& req);
  void mint(const http::request<http::string_body>& req);
  template <class Body>
  void send(http::response<Body>&& res);
  void shutdown();

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool lineChecked_ = false, headerChecked_ = false;
  std::string address_;
  ConnectionTicket ticket_;
};

}  // namespace relay
