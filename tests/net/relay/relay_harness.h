// The relay as a process on the loopback address, and small synchronous clients for it:
// plain HTTP and WebSocket, each read bounded by a generous deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/message.h"

namespace relaytest {

using Bytes = std::vector<uint8_t>;

// A scratch folder, removed at the end.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
};

// A child process with its stdout read line by line; its stderr too when asked for.
struct Process {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string pending, errPending;
  int openFiles = 0;             // set before start: the child's limit of open files (0: ours)
  bool captureErrors = false;    // set before start: read its stderr with errorLine()
  std::vector<std::string> env;  // set before start: NAME=VALUE added to the child's
  bool start(const std::vector<std::string>& argv);
  // The next line of its output, or nothing by the deadline.
  std::optional<std::string> line(std::chrono::milliseconds deadline);
  std::optional<std::string> errorLine(std::chrono::milliseconds deadline);
  void stop();
  ~Process() { stop(); }
};

// A program run to its end; killed at the deadline (then exited is false).
struct Finished {
  bool exited = false;
  int status = -1;
  std::string out, err;
};
Finished runToEnd(const std::vector<std::string>& argv,
                  std::chrono::seconds deadline = std::chrono::seconds(20), int openFiles = 0);

// The processor time a process has used so far, in seconds (from /proc).
double cpuSeconds(pid_t pid);

struct RelayProcess {
  std::string secret;
  std::string root;
  int port = 0;
  Process process;
  // Starts doviv-relay on 127.0.0.1 (a free port) serving root, with the secret set before
  // (relays of one site share it) or a fresh one. Set process's fields before, if need be.
  bool start(const TempDir& dir, const std::string& root, const std::vector<std::string>& extra);
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  std::string contentType;
  std::string body;
  Headers headers;
  std::string header(const std::string& name) const;  // "" if absent
};
// One request on a fresh connection, closed after it; the target is sent as it is.
HttpReply httpRequest(int port, const std::string& method, const std::string& target,
                      const Headers& headers = {});

// Requests one after another on one kept-alive connection.
class HttpConnection {
 public:
  HttpConnection();
  ~HttpConnection();
  bool open(int port);
  // Status 0 when the relay closed the connection or did not answer by the deadline.
  HttpReply request(const std::string& method, const std::string& target,
                    const Headers& headers = {});
  void close();
  // Whether the relay ends the connection by the deadline (nothing more to read).
  bool closedByRelay(std::chrono::seconds deadline = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Bytes written to a fresh connection as they are, while what comes back is read until the
// relay closes it or the deadline passes.
struct RawReply {
  std::string received;
  bool closed = false;  // the relay ended the connection
  int status() const;   // of the HTTP answer received, 0 if none
};
RawReply rawExchange(int port, const std::string& bytes,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A connection that sends nothing: its socket, or -1.
int openIdle(int port);
// Whether the relay has closed it by the deadline (end of stream or reset).
bool closedByPeer(int fd, std::chrono::milliseconds deadline);

struct Minted {
  std::string room, host, guest;
};
bool mint(int port, Minted& out);

// A room's address for a role: /ws/ROOM/host, or /ws/ROOM/guest for a guest or a spectator.
std::string roomTarget(const Minted& m, net::Role role);
// The hello a page sends first: the role's token, the seat key it holds (32 hex digits, ""
// for none), and a host's word that its room had a guest seated.
Bytes hello(const std::string& token, const std::string& seat = "", bool guestSeated = false);
Bytes hello(const Minted& m, net::Role role, const std::string& seat = "",
            bool guestSeated = false);

// How a client joins besides its room, role and seat.
struct JoinOptions {
  std::string forwardedFor;  // an X-Forwarded-For header, as a proxy would add
  bool guestSeated = false;  // a host's hello says its room had a guest seated
  int receiveBuffer = 0;     // see WsClient::open
};

class WsClient {
 public:
  WsClient();
  ~WsClient();
  // Opens a WebSocket to the target; false (with the HTTP status) when the handshake fails.
  // A receive buffer of so many bytes keeps the kernel from reading ahead for a slow screen.
  bool open(int port, const std::string& target, const std::string& forwardedFor = "",
            int receiveBuffer = 0);
  // Opens the room's address for the role and says its hello, as a page does.
  bool openRoom(int port, const Minted& m, net::Role role, const std::string& seat = "",
                const JoinOptions& options = {});
  bool send(const Bytes& message);
  bool sendText(const std::string& text);
  // Writes bytes straight to the socket, past the WebSocket framing.
  bool sendRaw(const Bytes& bytes);
  // A WebSocket ping; its pong is taken in by the reads that follow (see pongs).
  bool ping(const std::string& payload);
  // The payloads of the pongs read so far, in the order they came.
  const std::vector<std::string>& pongs() const;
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

// A client that reads all the time on a thread of its own, answering the relay's pings as a
// browser does, and keeps what comes for the test to take: a test may send and wait for
// messages with deadlines, from any thread, without ever stopping its reading.
class LiveClient {
 public:
  LiveClient();
  ~LiveClient();  // ends the connection without a word if it is still open
  bool openRoom(int port, const Minted& m, net::Role role, const std::string& seat = "",
                const JoinOptions& options = {});
  // Queued and written in order; false once the connection has ended.
  bool send(const Bytes& message);
  // The next message; nothing by the deadline, or once the connection ended and all that came
  // before was taken.
  std::optional<Bytes> next(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool ended() const;
  // The relay's close code once ended (0: ended without one); -1 while open.
  int closeCode() const;
  void close();  // with 1000, waiting a little for the relay's answer

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace relaytest
