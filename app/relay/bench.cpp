// doviv-relay-bench: many rooms of a host and a guest on the loopback address, exchanging
// messages at the pace of a game for a bounded time. Prints the relay's forwarding latency,
// its memory per room and its processor share, and the share of its own client threads (when
// one of those is busy all the time, the clients are the limit, not the relay). A benchmark,
// not a test: it asserts nothing.
//
//   doviv-relay-bench [--rooms N] [--seconds S] [--rate UPDATES_PER_SECOND]
//                     [--threads CLIENT_THREADS] [--relay-threads N] [--relay PATH]
//
// --relay-threads is the relay's --threads (by default the relay's own default); --relay
// runs another build of the relay than the one built beside the bench.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// After the standard headers: this Asio uses std::exchange without including <utility>.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "net/message.h"
#include "quotas.h"
#include "relay.h"
#include "token.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const Clock::time_point kStart = Clock::now();
uint32_t micros() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kStart).count());
}

std::atomic<bool> measuring{false};
std::atomic<bool> stopping{false};
std::atomic<int> ready{0};
std::atomic<int> failed{0};
std::atomic<long> forwarded{0};

// One end of a room: a WebSocket with a write queue.
struct End {
  // Each client thread has its own io_context: no type-erased executor, so that the clients
  // cost little beside the relay.
  websocket::stream<asio::basic_stream_socket<tcp, asio::io_context::executor_type>> ws;
  beast::flat_buffer buffer;
  std::deque<std::shared_ptr<const Bytes>> queue;
  bool writing = false;
  explicit End(asio::io_context& io) : ws(io) {}

  void send(std::shared_ptr<const Bytes> m) {
    queue.push_back(std::move(m));
    if (!writing) writeNext();
  }
  void writeNext() {
    writing = true;
    ws.async_write(asio::buffer(*queue.front()), [this](beast::error_code ec, size_t) {
      writing = false;
      queue.pop_front();
      if (!ec && !queue.empty()) writeNext();
    });
  }
};

struct Room {
  relay::MintedRoom minted;
  End host, guest;
  asio::steady_timer hostTimer, guestTimer;
  uint32_t number = 0;
  std::vector<uint32_t>* latencies;
  std::shared_ptr<const Bytes> picture;
  int port;
  double rate;

  Room(asio::io_context& io, std::vector<uint32_t>* l, int p, double r)
      : host(io), guest(io), hostTimer(io), guestTimer(io), latencies(l), port(p), rate(r) {}

  void fail() { ++failed; }

  // Joins the room as role (host or guest): connects, says the hello (the token), then calls
  // then once welcomed. The one place that knows how a screen joins.
  void connect(End& end, const char* role, const std::string& token, std::function<void()> then) {
    std::string target = "/ws/" + minted.room + "/" + role;
    auto hello = std::make_shared<Bytes>();
    net::Hello h;
    h.token = token;
    net::encodeHello(h, *hello);
    end.ws.next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)),
        [this, &end, target, hello, then](beast::error_code ec) {
          if (ec) return fail();
          end.ws.next_layer().set_option(tcp::no_delay(true), ec);
          end.ws.binary(true);
          end.ws.read_message_max(1 << 20);
          end.ws.async_handshake(
              "127.0.0.1", target, [this, &end, hello, then](beast::error_code ec) {
                if (ec) return fail();
                end.ws.async_write(asio::buffer(*hello), [this, &end, hello, then](
                                                             beast::error_code ec, size_t) {
                  if (ec) return fail();
                  end.ws.async_read(end.buffer, [this, &end, then](beast::error_code ec, size_t) {
                    if (ec) return fail();  // the welcome
                    end.buffer.consume(end.buffer.size());
                    then();
                  });
                });
              });
        });
  }

  void start() {
    connect(host, "host", minted.host, [this] {
      connect(guest, "guest", minted.guest, [this] {
        readHost();
        readGuest();
        // A screen joined: the host sends it a whole picture, then its updates.
        host.send(picture);
        ++ready;
        tickHost();
        tickGuest();
      });
    });
  }

  void readHost() {
    host.ws.async_read(host.buffer, [this](beast::error_code ec, size_t) {
      if (ec) return;
      host.buffer.consume(host.buffer.size());
      if (measuring) ++forwarded;
      readHost();
    });
  }

  void readGuest() {
    guest.ws.async_read(guest.buffer, [this](beast::error_code ec, size_t) {
      if (ec) return;
      auto data = static_cast<const uint8_t*>(guest.buffer.data().data());
      if (guest.buffer.size() >= 16 && data[1] == static_cast<uint8_t>(net::Type::kUpdate) &&
          measuring) {
        uint32_t sent;
        std::memcpy(&sent, data + 12, 4);  // the update's host time, here in microseconds
        latencies->push_back(micros() - sent);
        ++forwarded;
      }
      guest.buffer.consume(guest.buffer.size());
      readGuest();
    });
  }

  // A count box redrawn: one small rectangle a frame, as the merger sends during a move.
  void tickHost() {
    hostTimer.expires_after(std::chrono::microseconds(static_cast<long>(1e6 / rate)));
    hostTimer.async_wait([this](beast::error_code ec) {
      if (ec || stopping) return;
      host.send(std::make_shared<const Bytes>(updateMessage(++number)));
      tickHost();
    });
  }

  // Built by hand so the bench keeps no 448 KB of pages a room: header, number, time (here
  // in microseconds), no page, no palette, no tone, one rectangle of packed pixels.
  static Bytes updateMessage(uint32_t number) {
    Bytes box(24 * 13);
    for (size_t i = 0; i < box.size(); ++i) box[i] = (i * 7 + number) % 3 == 0 ? 14 : 0;
    Bytes b;
    auto u16 = [&](uint16_t v) {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b = {net::kVersion, static_cast<uint8_t>(net::Type::kUpdate), 0, 0, 0, 0, 0, 0};
    u32(number);
    u32(micros());
    b.push_back(net::kNoPage);
    b.push_back(0);
    b.push_back(0);
    u16(1);
    b.push_back(0);
    u16(100);
    u16(50);
    u16(24);
    u16(13);
    b.push_back(static_cast<uint8_t>(net::Encoding::kPacked));
    u32(static_cast<uint32_t>(box.size() / 2));
    for (size_t i = 0; i < box.size(); i += 2)
      b.push_back(static_cast<uint8_t>(box[i] << 4 | box[i + 1]));
    uint32_t payload = static_cast<uint32_t>(b.size() - net::kHeaderBytes);
    std::memcpy(b.data() + 4, &payload, 4);
    return b;
  }

  // The guest types a key twice a second.
  void tickGuest() {
    guestTimer.expires_after(std::chrono::milliseconds(500));
    guestTimer.async_wait([this](beast::error_code ec) {
      if (ec || stopping) return;
      auto m = std::make_shared<Bytes>();
      net::encodeInput({number, net::InputKind::kKey, 'A'}, *m);
      guest.send(std::move(m));
      tickGuest();
    });
  }
};

long rssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The processor time (user and system) in a /proc stat file: a process's or a thread's.
double statSeconds(const std::string& path) {
  std::ifstream f(path);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < s.size()) {
    size_t sp = s.find(' ', at);
    fields.push_back(s.substr(at, sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each thread's processor time, by thread id.
std::map<std::string, double> threadSeconds(const std::string& proc) {
  std::map<std::string, double> times;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(proc + "/task", ec))
    times[e.path().filename().string()] = statSeconds(e.path().string() + "/stat");
  return times;
}

// What a process's threads used between two readings: in all, and the busiest alone, as
// shares of one core.
struct Share {
  double all = 0, busiest = 0;
  size_t threads = 0;
};
Share shareOf(const std::map<std::string, double>& before,
              const std::map<std::string, double>& after, double wall) {
  Share s;
  s.threads = after.size();
  for (const auto& [tid, t] : after) {
    auto b = before.find(tid);
    double used = t - (b == before.end() ? 0.0 : b->second);
    s.all += used / wall;
    s.busiest = std::max(s.busiest, used / wall);
  }
  return s;
}

bool httpMint(int port, relay::MintedRoom& out) {
  asio::io_context io;
  tcp::socket s(io);
  beast::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
  if (ec) return false;
  beast::http::request<beast::http::string_body> req{beast::http::verb::post, "/api/rooms", 11};
  req.set(beast::http::field::host, "127.0.0.1");
  req.prepare_payload();
  beast::http::write(s, req, ec);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(s, buffer, res, ec);
  if (ec) return false;
  const std::string& body = res.body();
  auto field = [&](const char* name) {
    std::string key = std::string("\"") + name + "\":\"";
    size_t a = body.find(key);
    if (a == std::string::npos) return std::string();
    a += key.size();
    return body.substr(a, body.find('"', a) - a);
  };
  out.room = field("room");
  out.host = field("host");
  out.guest = field("guest");
  return !out.room.empty() && !out.host.empty() && !out.guest.empty();
}

}  // namespace

int main(int argc, char** argv) {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int rooms = 1000, seconds = 20, threads = std::max(4, cores / 2), relayThreads = 0;
  double rate = 60;
  std::string relayPath = DOVIV_RELAY;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rooms")
      rooms = std::atoi(argv[i + 1]);
    else if (a == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (a == "--rate")
      rate = std::atof(argv[i + 1]);
    else if (a == "--threads")
      threads = std::atoi(argv[i + 1]);
    else if (a == "--relay-threads")
      relayThreads = std::atoi(argv[i + 1]);
    else if (a == "--relay")
      relayPath = argv[i + 1];
  }
  rooms = std::clamp(rooms, 1, 20000);
  seconds = std::clamp(seconds, 1, 600);
  threads = std::clamp(threads, 1, 64);
  relayThreads = std::clamp(relayThreads, 0, 64);
  rate = std::clamp(rate, 1.0, 120.0);

  // Each side holds two connections a room, and some files of its own; the relay inherits the
  // limit. Raising the hard limit takes privilege: without it the soft one goes as far as it
  // may, and the rooms are as many as fit.
  rlim_t wanted = 2 * static_cast<rlim_t>(rooms) + 3 * static_cast<rlim_t>(threads) + 1024;
  rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < wanted) {
    rlimit raised = {wanted,
                     lim.rlim_max == RLIM_INFINITY ? lim.rlim_max : std::max(lim.rlim_max, wanted)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised = {std::min(lim.rlim_max, wanted), lim.rlim_max};
      setrlimit(RLIMIT_NOFILE, &raised);
    }
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < wanted) {
    int relayHolds = relay::descriptorBudget(lim.rlim_cur,
                                             relayThreads > 0 ? relayThreads : relay::coreThreads())
                         .connections;
    int benchHolds = static_cast<int>(lim.rlim_cur) - 3 * threads - 1024;
    int most = std::max(1, (std::min(relayHolds, benchHolds) - 100) / 2);
    if (most < rooms) {
      std::fprintf(stderr, "doviv-relay-bench: a limit of %llu open files holds %d rooms, not %d\n",
                   static_cast<unsigned long long>(lim.rlim_cur), most, rooms);
      rooms = most;
    }
  }

  char dirPattern[] = "/tmp/doviv-relay-bench-XXXXXX";
  std::string dir = mkdtemp(dirPattern);
  std::filesystem::create_directories(dir + "/web");
  uint8_t secretBytes[32];
  relay::systemRandom(secretBytes, sizeof secretBytes);
  std::string secretFile = dir + "/secret";
  std::ofstream(secretFile) << relay::toHex(secretBytes, sizeof secretBytes) << "\n";
  chmod(secretFile.c_str(), 0600);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  pid_t relayPid = fork();
  if (relayPid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::string maxConn = std::to_string(2 * rooms + 100);
    std::string hostRate = std::to_string(static_cast<int>(2 * rate + 10));
    std::string web = dir + "/web", relayThreadCount = std::to_string(relayThreads);
    std::vector<const char*> args = {relayPath.c_str(),
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--root",
                                     web.c_str(),
                                     "--secret-file",
                                     secretFile.c_str(),
                                     "--per-address",
                                     "0",
                                     "--mint-rate",
                                     "0",
                                     "--join-rate",
                                     "0",
                                     "--max-connections",
                                     maxConn.c_str(),
                                     "--host-rate",
                                     hostRate.c_str()};
    if (relayThreads > 0) {
      args.push_back("--threads");
      args.push_back(relayThreadCount.c_str());
    }
    args.push_back(nullptr);
    execv(relayPath.c_str(), const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string first;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') first += c;
  size_t colon = first.rfind(':');
  int port = colon == std::string::npos ? 0 : std::atoi(first.c_str() + colon + 1);
  if (port <= 0) {
    std::fprintf(stderr, "doviv-relay-bench: the relay did not start: %s\n", first.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long rssIdle = rssKiB(relayPid);

  // The picture a screen gets when it joins: the board's art compresses to a few KB.
  struct PagesBox {
    uint8_t pages[net::kPageCount][net::kPageHeight][net::kPageWidth];
  };
  auto box = std::make_unique<PagesBox>();
  auto& pages = box->pages;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < net::kPageHeight; ++y)
      for (int x = 0; x < net::kPageWidth; ++x)
        pages[p][y][x] =
            ((x / 100 + y / 70) % 2 == 0 && p == 0) ? 6 : (y > 305 ? 0 : 7 * (x % 97 == 0));
  uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  auto picture = std::make_shared<Bytes>();
  net::encodePicture(1, 0, 0, palette, pages, *picture);

  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::vector<uint32_t>> latencies(threads);
  for (int t = 0; t < threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
  std::vector<std::unique_ptr<Room>> all;
  for (int i = 0; i < rooms; ++i) {
    int t = i % threads;
    auto r = std::make_unique<Room>(*ios[t], &latencies[t], port, rate);
    if (!httpMint(port, r->minted)) {
      std::fprintf(stderr, "doviv-relay-bench: minting failed\n");
      kill(relayPid, SIGTERM);
      return 1;
    }
    r->picture = picture;
    all.push_back(std::move(r));
  }
  for (auto& r : all) asio::post(r->host.ws.get_executor(), [room = r.get()] { room->start(); });
  std::vector<std::thread> workers;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& io : ios) guards.push_back(asio::make_work_guard(*io));
  for (auto& io : ios) workers.emplace_back([&io] { io->run(); });

  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (ready + failed < rooms && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ready < rooms) {
    std::fprintf(stderr, "doviv-relay-bench: %d of %d rooms opened (%d failed)\n", ready.load(),
                 rooms, failed.load());
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // settle
  long rssRooms = rssKiB(relayPid);
  std::string relayProc = "/proc/" + std::to_string(relayPid);
  auto relay0 = threadSeconds(relayProc), own0 = threadSeconds("/proc/self");
  auto t0 = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  measuring = false;
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  Share relayShare = shareOf(relay0, threadSeconds(relayProc), wall);
  Share own = shareOf(own0, threadSeconds("/proc/self"), wall);
  long rssEnd = rssKiB(relayPid);
  stopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& io : ios) io->stop();
  for (auto& w : workers) w.join();

  std::vector<uint32_t> lat;
  for (auto& l : latencies) lat.insert(lat.end(), l.begin(), l.end());
  std::sort(lat.begin(), lat.end());
  auto at = [&](double q) {
    return lat.empty()
               ? 0.0
               : lat[std::min(lat.size() - 1, static_cast<size_t>(q * lat.size()))] / 1000.0;
  };
  std::printf(
      "doviv-relay-bench: %d rooms (%d connections), a host sending %.0f updates/s "
      "(%zu bytes each, a %zu-byte picture first), a guest 2 keys/s, %d s measured\n",
      ready.load(), 2 * ready.load(), rate, Room::updateMessage(1).size(), picture->size(),
      seconds);
  std::printf("  messages through the relay: %ld (%.0f/s)\n", forwarded.load(),
              forwarded.load() / wall);
  std::printf("  latency host -> guest: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu updates)\n",
              at(0.5), at(0.99), lat.empty() ? 0.0 : lat.back() / 1000.0, lat.size());
  std::printf(
      "  relay memory: %.1f MiB idle, %.1f MiB with the rooms (%.1f at the end): "
      "%.1f KiB a room\n",
      rssIdle / 1024.0, rssRooms / 1024.0, rssEnd / 1024.0,
      ready > 0 ? static_cast<double>(rssEnd - rssIdle) / ready : 0.0);
  std::printf("  relay processor: %.1f%% of one core over its %zu threads (the busiest %.0f%%)\n",
              100.0 * relayShare.all, relayShare.threads, 100.0 * relayShare.busiest);
  std::printf("  the bench's %d client threads: %.1f%% of one core (the busiest %.0f%%)%s\n",
              threads, 100.0 * own.all, 100.0 * own.busiest,
              own.busiest > 0.9 ? ": they may be the limit, give them more --threads" : "");
  std::fflush(stdout);

  kill(relayPid, SIGTERM);
  int status;
  waitpid(relayPid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
