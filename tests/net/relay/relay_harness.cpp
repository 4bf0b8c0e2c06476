/*
 * Runs the relay as a child process and talks to it over loopback as an HTTP client, a raw TCP
 * peer or a WebSocket client, so that a test can watch it from outside. RelayProcess::start comes
 * first and learns the port from the child's output; mint then asks that port for a room and its
 * tokens, and the clients' openRoom turns these into a path and a hello message. WsClient and the
 * HTTP helpers drive an io_context in the calling thread, just for as long as each operation
 * lasts. LiveClient instead keeps a thread that reads all the time and shares its inbox and end
 * state under a lock. Failures and missed deadlines come back as false, an empty reply or nullopt.
 */
#include "relay_harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

// After the standard headers: this Asio uses std::exchange without including <utility>.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

namespace relaytest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// mkdtemp writes the chosen name over the X's of the local array, so it is copied to path before
// the array goes.
TempDir::TempDir() {
  char pattern[] = "/tmp/doviv-relay-test-XXXXXX";
  path = mkdtemp(pattern);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// True means only that the fork worked. A program that cannot be executed shows up later, as an
// end of output and exit status 127.
bool Process::start(const std::vector<std::string>& argv) {
  int fds[2], errFds[2] = {-1, -1};
  if (pipe(fds) != 0) return false;
  if (captureErrors && pipe(errFds) != 0) return false;
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Descriptors 1 and 2 are made before close_range, which spares them and closes the pipes'
    // original ends along with the rest.
    dup2(fds[1], 1);
    if (captureErrors) dup2(errFds[1], 2);
    // Nothing of the test's own leaks in, to count against its limit.
    close_range(3, ~0U, 0);
    if (openFiles > 0) {
      // Soft and hard limit are the same, so an unprivileged program cannot raise its own again.
      rlimit lim{static_cast<rlim_t>(openFiles), static_cast<rlim_t>(openFiles)};
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    // putenv keeps the pointer it is given, so the strings have to live until execv; each is a
    // whole NAME=value.
    for (auto& e : env) putenv(e.data());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit leaves out the exit handlers and the flushing of buffered output that the child
    // inherited from the test.
    _exit(127);
  }
  // While the parent held a write end too, reading would never come to an end of file when the
  // child exits.
  close(fds[1]);
  out = fds[0];
  if (captureErrors) {
    close(errFds[1]);
    err = errFds[0];
  }
  return true;
}

namespace {

// Whatever was read past the newline waits in pending for the next call. After a read of "a\nb\nc"
// the first call returns "a", the second "b" without touching fd, and the third waits for the rest
// of "c". A last line without its newline is never returned.
std::optional<std::string> readLine(int fd, std::string& pending,
                                    std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    size_t nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string l = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return l;
    }
    // Looked at after pending, so lines that had already arrived still come out once the
    // descriptor is gone.
    if (fd < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Less than a millisecond rounds down to 0 and counts as over. A negative value must not reach
    // poll, which would take it as no timeout.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupting signal goes round again, and the check of the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> Process::line(std::chrono::milliseconds deadline) {
  return readLine(out, pending, deadline);
}

std::optional<std::string> Process::errorLine(std::chrono::milliseconds deadline) {
  return readLine(err, errPending, deadline);
}

// Both pipes are read in one loop, since a child blocked on a full error pipe would never finish
// its output. One deadline covers the reading and the exit; if it passes, what was read so far is
// returned without an exit status.
Finished runToEnd(const std::vector<std::string>& argv, std::chrono::seconds deadline,
                  int openFiles) {
  Finished f;
  Process p;
  p.captureErrors = true;
  p.openFiles = openFiles;
  if (!p.start(argv)) return f;
  auto end = std::chrono::steady_clock::now() + deadline;
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < end) {
    pollfd fds[2] = {{p.out, POLLIN, 0}, {p.err, POLLIN, 0}};
    // Waits in slices of 100 ms, so the deadline is looked at even when the child is silent.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool& open = i == 0 ? outOpen : errOpen;
      if (!open) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        open = false;
        fds[i].fd = -1;
      } else {
        (i == 0 ? f.out : f.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  // A process can close its output before it exits, so the exit is waited for separately.
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      // The child has been reaped and its number may be used again, so stop() must not signal it.
      p.pid = -1;
      f.exited = WIFEXITED(status);
      // For a child ended by a signal, exited is false and status is -1.
      f.status = f.exited ? WEXITSTATUS(status) : -1;
      return f;
    }
    usleep(10000);
  }
  return f;  // stop() ends it
}

// User and system time together, or -1 when there is nothing to read, as for a process that is
// gone. With 100 ticks a second, a utime of 250 and a stime of 50 give 3.0.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may hold spaces.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Skipping the parenthesis and the space after it leaves the state first, which is field 3 of
  // the line.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Asks with SIGTERM, and after ten seconds kills and waits, so no zombie stays behind. A second
// call finds pid and both descriptors at -1 and does nothing.
void Process::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
    pid = -1;
  }
  // Done even without a pid: runToEnd may have reaped the child while its pipes are still open.
  for (int* fd : {&out, &err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// Port 0 lets the system pick a free port, which is then read from the first line the relay
// prints. If that line is late or reads otherwise, the result is false though the process may be
// running.
bool RelayProcess::start(const TempDir& dir, const std::string& rootDir,
                         const std::vector<std::string>& extra) {
  // Counts over all relays of this test process, so several can keep their secret files in one
  // folder.
  static int count = 0;
  std::string secretFile = dir.path + "/secret" + std::to_string(count++);
  // A secret set beforehand is kept, so two relays can be given the same one.
  if (secret.empty()) secret = "test-secret-" + std::to_string(getpid()) + "-0123456789abcdef0123";
  {
    // The block closes the stream, so the secret is fully written before the relay starts.
    std::ofstream f(secretFile);
    f << secret << "\n";
  }
  chmod(secretFile.c_str(), 0600);
  root = rootDir;
  std::vector<std::string> argv = {DOVIV_RELAY, "--listen",      "127.0.0.1:0", "--root",
                                   root,        "--secret-file", secretFile};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!process.start(argv)) return false;
  auto l = process.line(std::chrono::seconds(20));
  if (!l) return false;
  std::smatch m;
  std::regex re("listening on 127\\.0\\.0\\.1:([0-9]+)");
  if (!std::regex_search(*l, m, re)) return false;
  port = std::stoi(m[1]);
  return true;
}

namespace {

// Runs the io_context until done is set or the deadline passes; cancels what is left then.
bool runUntilDone(asio::io_context& io, tcp::socket& socket, const bool& done,
                  std::chrono::steady_clock::duration deadline) {
  // An io_context that ran out of work counts as stopped and would return at once without this.
  io.restart();
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done && io.run_one_until(end) > 0) {
  }
  if (done) return true;
  beast::error_code ec;
  // The handlers refer to locals of the caller, so they have to run, with an error, before the
  // caller returns. The answer stays false even if one of them sets done now.
  socket.cancel(ec);
  io.restart();
  io.run_for(std::chrono::seconds(5));
  return false;
}

}  // namespace

// Names match in any case and the first match wins. A missing header and an empty one both give an
// empty string.
std::string HttpReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return value;
  }
  return {};
}

namespace {

HttpReply replyOf(http::response<http::string_body>& res) {
  HttpReply reply;
  reply.status = static_cast<int>(res.result_int());
  reply.contentType = std::string(res[http::field::content_type]);
  reply.body = res.body();
  for (const auto& f : res) reply.headers.emplace_back(f.name_string(), f.value());
  return reply;
}

// One request and its answer on an open socket, within the deadline.
HttpReply exchange(asio::io_context& io, tcp::socket& socket, beast::flat_buffer& buffer,
                   const std::string& method, const std::string& target, const Headers& headers,
                   bool close) {
  // The number 11 is Beast's way of writing HTTP/1.1.
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  // Set after Host, so a caller can replace it. A name given twice keeps its last value.
  for (const auto& [key, value] : headers) req.set(key, value);
  if (close) req.keep_alive(false);
  req.prepare_payload();
  http::response_parser<http::string_body> parser;
  // 64 MiB, as Beast's own limit for a response is smaller.
  parser.body_limit(64 << 20);
  // The answer to HEAD may state a length but carries no body; without this the parser would wait
  // for one.
  if (method == "HEAD") parser.skip(true);
  beast::error_code ec;
  bool done = false;
  // The read starts from the write's handler, so done is set once, by whichever step ends the
  // exchange.
  http::async_write(socket, req, [&](beast::error_code wec, size_t) {
    if (wec) {
      ec = wec;
      done = true;
      return;
    }
    http::async_read(socket, buffer, parser, [&](beast::error_code rec, size_t) {
      ec = rec;
      done = true;
    });
  });
  if (!runUntilDone(io, socket, done, std::chrono::seconds(20)) || ec) return {};
  auto res = parser.release();
  return replyOf(res);
}

}  // namespace

// Each call has its own connection and asks the relay to close it afterwards.
HttpReply httpRequest(int port, const std::string& method, const std::string& target,
                      const Headers& headers) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  return exchange(io, socket, buffer, method, target, headers, true);
}

// The buffer lives as long as the connection because a read may take in bytes beyond the current
// reply. The socket is declared after io so that it is destroyed first.
struct HttpConnection::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;
};

HttpConnection::HttpConnection() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it.
HttpConnection::~HttpConnection() = default;

bool HttpConnection::open(int port) {
  beast::error_code ec;
  impl_->socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  return !ec;
}

HttpReply HttpConnection::request(const std::string& method, const std::string& target,
                                  const Headers& headers) {
  return exchange(impl_->io, impl_->socket, impl_->buffer, method, target, headers, false);
}

void HttpConnection::close() {
  beast::error_code ec;
  impl_->socket.close(ec);
}

// Bytes that arrive meanwhile are thrown away, so any reply has to be read first.
bool HttpConnection::closedByRelay(std::chrono::seconds deadline) {
  return closedByPeer(impl_->socket.native_handle(), deadline);
}

// "HTTP/1.1 404 Not Found" gives 404; no status line gives 0.
int RawReply::status() const {
  std::smatch m;
  static const std::regex re("^HTTP/1\\.[01] ([0-9]{3}) ");
  return std::regex_search(received, m, re) ? std::stoi(m[1]) : 0;
}

// Connects and sends nothing. The caller owns the descriptor and closes it; -1 means there was no
// connection.
int openIdle(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An end of file and an error such as a reset both count as closed. The descriptor itself stays
// open, for the caller to close.
bool closedByPeer(int fd, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    // The socket may be a blocking one, and poll can wake with nothing to read; a plain recv could
    // then hang past the deadline.
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// Reads while it sends, so an answer that comes before all the bytes are taken is kept. It goes on
// until the peer closes or the deadline passes, and reply.closed tells which.
RawReply rawExchange(int port, const std::string& bytes, std::chrono::milliseconds deadline) {
  RawReply reply;
  int fd = openIdle(port);
  if (fd < 0) return reply;
  // A send then takes what fits and returns, instead of blocking while the peer waits to be read.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!reply.closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // A socket is nearly always writable, so asking for POLLOUT with nothing left to send would
    // make the loop spin.
    pollfd p{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // A hangup or an error is read too: recv first gives the bytes still waiting, then the 0 or
    // the error that sets closed.
    if (p.revents & POLLIN || p.revents & (POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        reply.received.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        reply.closed = true;
      }
    }
    if (!reply.closed && sent < bytes.size() && p.revents & POLLOUT) {
      // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
      // test.
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (errno != EAGAIN && errno != EINTR) {
        sent = bytes.size();  // refused: what was answered is still read
      }
    }
  }
  close(fd);
  return reply;
}

// The pattern wants the three fields in this order with no spaces between them. On failure out is
// left untouched.
bool mint(int port, Minted& out) {
  HttpReply r = httpRequest(port, "POST", "/api/rooms");
  if (r.status != 200) return false;
  std::smatch m;
  std::regex re(
      "\\{\"room\":\"([0-9a-f]{32})\",\"host\":\"([0-9.a-f]+)\",\"guest\":\"([0-9.a-f]+)\"\\}");
  if (!std::regex_search(r.body, m, re)) return false;
  out.room = m[1];
  out.host = m[2];
  out.guest = m[3];
  return true;
}

std::string roomTarget(const Minted& m, net::Role role) {
  return "/ws/" + m.room + (role == net::Role::kHost ? "/host" : "/guest");
}

// The seat is hex, two digits to a byte: "0aff1" sets the bytes 0x0a and 0xff and drops the odd
// digit. Digits beyond the size of h.seat are ignored, and a short seat leaves the other bytes as
// Hello made them. A pair that does not begin as a hex number makes stoi throw.
Bytes hello(const std::string& token, const std::string& seat, bool guestSeated) {
  net::Hello h;
  h.token = token;
  for (size_t i = 0; i + 1 < seat.size() && i / 2 < sizeof h.seat; i += 2)
    h.seat[i / 2] = static_cast<uint8_t>(std::stoi(seat.substr(i, 2), nullptr, 16));
  h.guestSeated = guestSeated;
  Bytes b;
  net::encodeHello(h, b);
  return b;
}

Bytes hello(const Minted& m, net::Role role, const std::string& seat, bool guestSeated) {
  return hello(role == net::Role::kHost ? m.host : m.guest, seat, guestSeated);
}

// closed is true until a handshake succeeds, so sending or reading before that fails at once. code
// is -1 while no end was seen, 0 for a connection lost without a close frame, and otherwise the
// code of the close.
struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  bool closed = true;
  int code = -1;
  std::vector<std::string> pongs;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

bool WsClient::open(int port, const std::string& target, const std::string& forwardedFor,
                    int receiveBuffer) {
  beast::error_code ec;
  auto& sock = impl_->ws.next_layer();
  if (receiveBuffer > 0) {
    // The size is set between open and connect because TCP settles its window scale while
    // connecting.
    sock.open(tcp::v4(), ec);
    sock.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ec);
  }
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return false;
  impl_->ws.binary(true);
  impl_->ws.read_message_max(1 << 20);
  // Beast handles control frames while it reads, so pongs grows during read() and closeCode(). The
  // callback belongs to ws, itself part of Impl, so the bare pointer cannot outlive its object.
  impl_->ws.control_callback(
      [impl = impl_.get()](websocket::frame_type kind, beast::string_view p) {
        if (kind == websocket::frame_type::pong) impl->pongs.emplace_back(p);
      });
  if (!forwardedFor.empty()) {
    impl_->ws.set_option(
        websocket::stream_base::decorator([forwardedFor](websocket::request_type& req) {
          req.set("X-Forwarded-For", forwardedFor);
        }));
  }
  bool done = false;
  impl_->ws.async_handshake("127.0.0.1", target, [&](beast::error_code hec) {
    ec = hec;
    done = true;
  });
  if (!runUntilDone(impl_->io, sock, done, std::chrono::seconds(20)) || ec) return false;
  impl_->closed = false;
  return true;
}

namespace {

bool writeMessage(asio::io_context& io, websocket::stream<tcp::socket>& ws, const void* data,
                  size_t size) {
  beast::error_code ec;
  bool done = false;
  ws.async_write(asio::buffer(data, size), [&](beast::error_code wec, size_t) {
    ec = wec;
    done = true;
  });
  return runUntilDone(io, ws.next_layer(), done, std::chrono::seconds(20)) && !ec;
}

}  // namespace

// True means the hello was written, not that the relay accepted it; a refusal shows in a later
// read or close code.
bool WsClient::openRoom(int port, const Minted& m, net::Role role, const std::string& seat,
                        const JoinOptions& options) {
  return open(port, roomTarget(m, role), options.forwardedFor, options.receiveBuffer) &&
         send(hello(m, role, seat, options.guestSeated));
}

bool WsClient::send(const Bytes& message) {
  if (impl_->closed) return false;
  impl_->ws.binary(true);
  return writeMessage(impl_->io, impl_->ws, message.data(), message.size());
}

bool WsClient::sendText(const std::string& text) {
  if (impl_->closed) return false;
  impl_->ws.text(true);
  bool ok = writeMessage(impl_->io, impl_->ws, text.data(), text.size());
  // Text or binary is a setting of the stream, not of one message, so it is put back.
  impl_->ws.binary(true);
  return ok;
}

// Goes below the WebSocket layer, with no frame or mask added, so the caller builds the frames
// itself, broken ones included.
bool WsClient::sendRaw(const Bytes& bytes) {
  beast::error_code ec;
  asio::write(impl_->ws.next_layer(), asio::buffer(bytes), ec);
  return !ec;
}

// True means the ping was written; its pong is seen only by a later read. The payload can hold at
// most 125 bytes, the limit for a control frame.
bool WsClient::ping(const std::string& payload) {
  if (impl_->closed) return false;
  beast::error_code ec;
  bool done = false;
  impl_->ws.async_ping(websocket::ping_data(payload.c_str()), [&](beast::error_code pec) {
    ec = pec;
    done = true;
  });
  return runUntilDone(impl_->io, impl_->ws.next_layer(), done, std::chrono::seconds(20)) && !ec;
}

const std::vector<std::string>& WsClient::pongs() const {
  return impl_->pongs;
}

// Nullopt stands for an end or a missed deadline, while an empty message gives empty Bytes. A
// missed deadline finishes the client for good, so a check that nothing arrives has to be its last
// read.
std::optional<Bytes> WsClient::read(std::chrono::seconds deadline) {
  if (impl_->closed) return std::nullopt;
  beast::flat_buffer buffer;
  beast::error_code ec;
  bool done = false;
  impl_->ws.async_read(buffer, [&](beast::error_code rec, size_t) {
    ec = rec;
    done = true;
  });
  if (!runUntilDone(impl_->io, impl_->ws.next_layer(), done, deadline)) {
    impl_->closed = true;  // a cancelled read leaves the stream unusable
    impl_->code = -1;
    return std::nullopt;
  }
  if (ec) {
    impl_->code = ec == websocket::error::closed ? impl_->ws.reason().code : 0;
    impl_->closed = true;
    return std::nullopt;
  }
  auto data = static_cast<const uint8_t*>(buffer.data().data());
  return Bytes(data, data + buffer.size());
}

// Drops the messages that come before the close. When the deadline passes, the timed-out read sets
// closed and -1, which ends the loop.
int WsClient::closeCode(std::chrono::seconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!impl_->closed) {
    auto left =
        std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
    // What is left is cut to whole seconds, so 0.4 s becomes 0 and is raised to 1; the wait can
    // run over the deadline by about a second.
    read(std::max(left, std::chrono::seconds(1)));
  }
  return impl_->code;
}

// Marks the client closed even when the closing handshake fails or is late, and leaves code as it
// was.
void WsClient::close() {
  if (impl_->closed) return;
  beast::error_code ec;
  bool done = false;
  impl_->ws.async_close(websocket::close_code::normal, [&](beast::error_code cec) {
    ec = cec;
    done = true;
  });
  runUntilDone(impl_->io, impl_->ws.next_layer(), done, std::chrono::seconds(10));
  impl_->closed = true;
}

bool WsClient::isClosed() const {
  return impl_->closed;
}

// Once the thread runs, the stream, buffer and outbox are touched on it alone, and other threads
// get there through asio::post. The inbox, ended and code are shared under the lock, with changed
// signalled when they change.
struct LiveClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::thread thread;
  std::deque<Bytes> outbox;  // the io thread's alone
  bool writing = false;
  mutable std::mutex lock;  // guards what follows
  std::condition_variable changed;
  std::deque<Bytes> inbox;
  bool ended = true;
  int code = -1;

  void end(int closeCode) {
    std::lock_guard hold(lock);
    ended = true;
    code = closeCode;
    changed.notify_all();
  }
  // Each read starts the next, so just one is pending at a time. An error breaks the chain and
  // records the end.
  void readNext() {
    ws.async_read(buffer, [this](beast::error_code ec, size_t) {
      if (ec) {
        end(ec == websocket::error::closed ? ws.reason().code : 0);
        return;
      }
      auto data = static_cast<const uint8_t*>(buffer.data().data());
      {
        std::lock_guard hold(lock);
        inbox.emplace_back(data, data + buffer.size());
        changed.notify_all();
      }
      // Beast appends to the buffer, so without this the next message would begin with this one.
      buffer.consume(buffer.size());
      readNext();
    });
  }
  // A stream allows one write at a time, which writing keeps to. The message stays at the front of
  // the outbox until it is written, because asio::buffer only points at its bytes.
  void writeNext() {
    writing = true;
    ws.async_write(asio::buffer(outbox.front()), [this](beast::error_code ec, size_t) {
      writing = false;
      outbox.pop_front();
      if (!ec && !outbox.empty()) writeNext();
    });
  }
};

LiveClient::LiveClient() : impl_(std::make_unique<Impl>()) {}

// The close is posted because the stream belongs to the io thread. It makes the pending read fail,
// run() then runs out of work, and the join returns before Impl, which the handlers point into, is
// destroyed.
LiveClient::~LiveClient() {
  if (impl_->thread.joinable()) {
    asio::post(impl_->io, [this] {
      beast::error_code ec;
      impl_->ws.next_layer().close(ec);
    });
    impl_->thread.join();
  }
}

// Connects, shakes hands and sends the hello with blocking calls, which is possible because the io
// thread does not exist yet.
bool LiveClient::openRoom(int port, const Minted& m, net::Role role, const std::string& seat,
                          const JoinOptions& options) {
  Impl& c = *impl_;
  beast::error_code ec;
  c.ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return false;
  c.ws.binary(true);
  c.ws.read_message_max(1 << 20);
  if (!options.forwardedFor.empty()) {
    c.ws.set_option(
        websocket::stream_base::decorator([f = options.forwardedFor](websocket::request_type& req) {
          req.set("X-Forwarded-For", f);
        }));
  }
  c.ws.handshake("127.0.0.1", roomTarget(m, role), ec);
  if (ec) return false;
  Bytes h = hello(m, role, seat, options.guestSeated);
  c.ws.write(asio::buffer(h), ec);
  if (ec) return false;
  c.ended = false;
  // Queued before the thread starts, as run() would return at once with no work.
  c.readNext();
  c.thread = std::thread([&c] { c.io.run(); });  // until the read ends and the writes are done
  return true;
}

// True means the message was queued, not sent. The handler holds its own copy, so the caller's may
// go.
bool LiveClient::send(const Bytes& message) {
  if (ended()) return false;
  asio::post(impl_->io, [this, message] {
    impl_->outbox.push_back(message);
    // If a write is under way, its handler finds this message in the outbox and goes on with it.
    if (!impl_->writing) impl_->writeNext();
  });
  return true;
}

// Messages that came before the end are still handed out after it. Nullopt means the deadline
// passed or the connection ended with an empty inbox; ended() tells these apart.
std::optional<Bytes> LiveClient::next(std::chrono::milliseconds deadline) {
  std::unique_lock hold(impl_->lock);
  impl_->changed.wait_for(hold, deadline, [&] { return !impl_->inbox.empty() || impl_->ended; });
  if (impl_->inbox.empty()) return std::nullopt;
  Bytes m = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return m;
}

bool LiveClient::ended() const {
  std::lock_guard hold(impl_->lock);
  return impl_->ended;
}

// Gives -1 while the connection is open, then the code that the end of the reading recorded.
int LiveClient::closeCode() const {
  std::lock_guard hold(impl_->lock);
  return impl_->ended ? impl_->code : -1;
}

// The pending read notices the close and calls end(), which is what this waits for, up to five
// seconds. Messages already received stay in the inbox.
void LiveClient::close() {
  if (ended()) return;
  asio::post(impl_->io, [this] {
    impl_->ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
  });
  std::unique_lock hold(impl_->lock);
  impl_->changed.wait_for(hold, std::chrono::seconds(5), [&] { return impl_->ended; });
}

}  // namespace relaytest
