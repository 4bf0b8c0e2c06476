// doviv-relay: serves a web build and the rooms of two-screen games. See README.md.
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli.h"
#include "relay.h"

namespace {

const char kUsage[] =
    "usage: doviv-relay --secret-file FILE [--listen ADDR:PORT] [--root DIR] [--behind-proxy]\n"
    "         [--host-grace SECONDS] [--token-lifetime SECONDS] [--spectators N]\n"
    "         [--per-address N] [--max-connections N] [--host-rate N] [--screen-rate N]\n"
    "         [--queue-limit BYTES] [--threads N]\n"
    "  --listen        address and port to serve on (127.0.0.1:8080; port 0 picks one)\n"
    "  --root          the web build to serve (build-web)\n"
    "  --secret-file   the secret all relays of one site share: 32 characters at least,\n"
    "                  readable by its owner only\n"
    "  --behind-proxy  take the client's address from the proxy's X-Forwarded-For\n"
    "  --host-grace    close a room whose host has been gone this long (180)\n"
    "  --spectators    spectators a room takes (32)\n"
    "  --per-address   WebSocket connections from one address, 0 for no cap (64)\n"
    "  --queue-limit   bytes waiting for a screen before it is dropped as too slow (1 MiB)\n"
    "  --host-rate     messages a second from a host (120); a screen's: --screen-rate (50)\n"
    "  --threads       threads the rooms are spread over (4)\n";

bool number(std::string_view s, long long& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= 0;
}

bool readSecret(const char* path, std::string& secret) {
  struct stat st;
  if (stat(path, &st) != 0) {
    std::fprintf(stderr, "doviv-relay: no secret file %s\n", path);
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    std::fprintf(stderr, "doviv-relay: %s is readable by others: chmod 600 it\n", path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  secret.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  while (!secret.empty() &&
         (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
    secret.pop_back();
  if (secret.size() < 32) {
    std::fprintf(stderr, "doviv-relay: the secret in %s is shorter than 32 characters\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  relay::Config config;
  const char* secretFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view v;
    long long n = 0;
    if (cli::answersHelpOrVersion("doviv-relay", argv[i], kUsage)) {
      return 0;
    } else if (arg == "--behind-proxy") {
      config.behindProxy = true;
    } else if (arg == "--listen" && value(v)) {
      size_t colon = v.rfind(':');
      if (colon == std::string_view::npos || !number(v.substr(colon + 1), n) || n > 65535) {
        std::fprintf(stderr, "doviv-relay: --listen wants ADDR:PORT\n");
        return 2;
      }
      std::string_view host = v.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      config.address = std::string(host);
      config.port = static_cast<uint16_t>(n);
    } else if (arg == "--root" && value(v)) {
      config.root = std::string(v);
    } else if (arg == "--secret-file" && value(v)) {
      secretFile = argv[i];
    } else if (arg == "--host-grace" && value(v) && number(v, n)) {
      config.hostGraceSeconds = static_cast<int>(n);
    } else if (arg == "--token-lifetime" && value(v) && number(v, n)) {
      config.tokenLifetimeSeconds = n;
    } else if (arg == "--spectators" && value(v) && number(v, n)) {
      config.spectatorCap = static_cast<int>(n);
    } else if (arg == "--per-address" && value(v) && number(v, n)) {
      config.connectionsPerAddress = static_cast<int>(n);
    } else if (arg == "--max-connections" && value(v) && number(v, n)) {
      config.maxConnections = static_cast<int>(n);
    } else if (arg == "--queue-limit" && value(v) && number(v, n) && n >= 1024) {
      config.maxQueuedBytes = static_cast<size_t>(n);
    } else if (arg == "--threads" && value(v) && number(v, n) && n > 0 && n <= 64) {
      config.threads = static_cast<int>(n);
    } else if (arg == "--host-rate" && value(v) && number(v, n) && n > 0) {
      config.hostMessagesPerSecond = static_cast<double>(n);
      config.hostMessageBurst = 2.0 * n;
    } else if (arg == "--screen-rate" && value(v) && number(v, n) && n > 0) {
      config.screenMessagesPerSecond = static_cast<double>(n);
      config.screenMessageBurst = 2.0 * n;
    } else {
      std::fprintf(stderr, "doviv-relay: bad argument %s\n%s", cli::quoted(argv[i]).c_str(),
                   kUsage);
      return 2;
    }
  }
  if (!secretFile) {
    std::fprintf(stderr,
                 "doviv-relay: no --secret-file: the relay has no built-in secret "
                 "(make serve makes one)\n");
    return 2;
  }
  if (!readSecret(secretFile, config.secret)) return 2;
  return relay::runRelay(config);
}
