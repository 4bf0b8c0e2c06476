// The relay as a process on the loopback address, and small synchronous clients for it:
// plain HTTP and WebSocket, each read bounded by a generous deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace relaytest {

using Bytes = std::vector<uint8_t>;

// A scratch folder, removed at the end.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
};

// A child process with its stdout read line by line.
struct Process {
  pid_t pid = -1;
  int out = -1;
  std::string pending;
  bool start(const std::vector<std::string>& argv);
  // The next line of its output, or nothing by the deadline.
  std::optional<std::string> line(std::chrono::milliseconds deadline);
  void stop();
  ~Process() { stop(); }
};

struct RelayProcess {
  std::string secret;
  std::string root;
  int port = 0;
  Process process;
  // Starts doviv-relay on 127.0.0.1 (a free port) serving root, with the secret set before
  // (relays of one site share it) or a fresh one.
  bool start(const TempDir& dir, const std::string& root, const std::vector<std::string>& extra);
};

struct HttpReply {
  int status = 0;
  std::string contentType;
  std::string body;
};
// One request on a fresh connection; the target is sent as it is.
HttpReply httpRequest(int port, const std::string& method, const std::string& target);

struct Minted {
  std::string room, host, guest;
};
bool mint(int port, Minted& out);

class WsClient {
 public:
  WsClient();
  ~WsClient();
  // Opens a WebSocket to the target; false (with the HTTP status) when the handshake fails.
  // A receive buffer of so many bytes keeps the kernel from reading ahead for a slow screen.
  bool open(int port, const std::string& target, const std::string& forwardedFor = "",
            int receiveBuffer = 0);
  bool send(const Bytes& message);
  bool sendText(const std::string& text);
  // Writes bytes straight to the socket, past the WebSocket framing.
  bool sendRaw(const Bytes& bytes);
  // The next message; nothing when the connection closed (see closeCode) or by the deadline.
  std::optional<Bytes> read(std::chrono::seconds deadline = std::chrono::seconds(10));
  // Reads until the relay closes the connection; its close code, or -1 by the deadline.
  int closeCode(std::chrono::seconds deadline = std::chrono::seconds(10));
  void close();
  bool isClosed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hostTarget(const Minted& m);
std::string guestTarget(const Minted& m, const std::string& seat = "");

}  // namespace relaytest
