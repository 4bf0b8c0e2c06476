#include "relay_harness.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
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

TempDir::TempDir() {
  char pattern[] = "/tmp/doviv-relay-test-XXXXXX";
  path = mkdtemp(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool Process::start(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  out = fds[0];
  return true;
}

std::optional<std::string> Process::line(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    size_t nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string l = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return l;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending.append(buf, static_cast<size_t>(n));
  }
}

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
  if (out >= 0) {
    close(out);
    out = -1;
  }
}

bool RelayProcess::start(const TempDir& dir, const std::string& rootDir,
                         const std::vector<std::string>& extra) {
  static int count = 0;
  std::string secretFile = dir.path + "/secret" + std::to_string(count++);
  if (secret.empty()) secret = "test-secret-" + std::to_string(getpid()) + "-0123456789abcdef0123";
  {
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
  io.restart();
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done && io.run_one_until(end) > 0) {
  }
  if (done) return true;
  beast::error_code ec;
  socket.cancel(ec);
  io.restart();
  io.run_for(std::chrono::seconds(5));
  return false;
}

}  // namespace

HttpReply httpRequest(int port, const std::string& method, const std::string& target) {
  HttpReply reply;
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return reply;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.prepare_payload();
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  if (method == "HEAD") parser.skip(true);
  bool done = false;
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
  if (!runUntilDone(io, socket, done, std::chrono::seconds(20)) || ec) return reply;
  auto res = parser.release();
  reply.status = static_cast<int>(res.result_int());
  reply.contentType = std::string(res[http::field::content_type]);
  reply.body = res.body();
  return reply;
}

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

std::string hostTarget(const Minted& m) {
  return "/ws/" + m.room + "/host?token=" + m.host;
}

std::string guestTarget(const Minted& m, const std::string& seat) {
  return "/ws/" + m.room + "/guest?token=" + m.guest + (seat.empty() ? "" : "&seat=" + seat);
}

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  bool closed = true;
  int code = -1;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

bool WsClient::open(int port, const std::string& target, const std::string& forwardedFor,
                    int receiveBuffer) {
  beast::error_code ec;
  auto& sock = impl_->ws.next_layer();
  if (receiveBuffer > 0) {
    sock.open(tcp::v4(), ec);
    sock.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ec);
  }
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return false;
  impl_->ws.binary(true);
  impl_->ws.read_message_max(1 << 20);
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

bool WsClient::send(const Bytes& message) {
  if (impl_->closed) return false;
  impl_->ws.binary(true);
  return writeMessage(impl_->io, impl_->ws, message.data(), message.size());
}

bool WsClient::sendText(const std::string& text) {
  if (impl_->closed) return false;
  impl_->ws.text(true);
  bool ok = writeMessage(impl_->io, impl_->ws, text.data(), text.size());
  impl_->ws.binary(true);
  return ok;
}

bool WsClient::sendRaw(const Bytes& bytes) {
  beast::error_code ec;
  asio::write(impl_->ws.next_layer(), asio::buffer(bytes), ec);
  return !ec;
}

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

int WsClient::closeCode(std::chrono::seconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!impl_->closed) {
    auto left =
        std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
    read(std::max(left, std::chrono::seconds(1)));
  }
  return impl_->code;
}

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

}  // namespace relaytest
