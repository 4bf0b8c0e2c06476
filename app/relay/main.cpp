// doviv-relay: serves a web build and the rooms of two-screen games. See README.md.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli.h"
#include "relay.h"
#include "streams.h"

namespace {

// The ranges are written out here and again in parseArguments, so a change to one needs the same
// change in the other.
const char kUsage[] =
    "usage: doviv-relay --secret-file FILE [--listen ADDR:PORT] [--root DIR] [--behind-proxy]\n"
    "         [--host-grace SECONDS] [--token-lifetime SECONDS] [--spectators N]\n"
    "         [--per-address N] [--max-connections N] [--host-rate N] [--screen-rate N]\n"
    "         [--mint-rate N] [--join-rate N] [--room-join-rate N] [--idle-timeout SECONDS]\n"
    "         [--queue-limit BYTES] [--threads N]\n"
    "  --listen          address and port to serve on (127.0.0.1:8080; port 0 picks one)\n"
    "  --root            the web build to serve (build-web)\n"
    "  --secret-file     the secret all relays of one site share: 32 characters at least,\n"
    "                    readable by its owner only (or handed over by systemd's credentials)\n"
    "  --behind-proxy    take the client's address from the proxy's X-Forwarded-For\n"
    "  --host-grace      close a room whose host has been gone this long, 1 to 86400 (180)\n"
    "  --token-lifetime  seconds a minted room's tokens are good for, 60 to 604800 (14400)\n"
    "  --spectators      spectators a room takes, 0 to 1000 (32)\n"
    "  --per-address     connections (plain or WebSocket) from one address, 0 for no cap,\n"
    "                    to 100000 (64)\n"
    "  --max-connections TCP connections in all, 1 to 1000000 (20000); lowered to what fits\n"
    "                    under the limit of open files\n"
    "  --queue-limit     bytes waiting for a screen before it is dropped as too slow,\n"
    "                    1024 to 1073741824 (1048576)\n"
    "  --mint-rate       rooms a minute minted for one address, twice that at once,\n"
    "                    0 for no limit, to 100000 (10)\n"
    "  --join-rate       guests and spectators let in a second from one address, four times\n"
    "                    that at once, 0 for no limit, to 100000 (5)\n"
    "  --room-join-rate  the same into one room, 0 for no limit, to 100000 (10)\n"
    "  --idle-timeout    close a connection silent this long (pinged at half of it), and one\n"
    "                    with no hello by three quarters of it, 2 to 600 (10)\n"
    "  --host-rate       messages a second from a host, 1 to 100000 (120);\n"
    "  --screen-rate     from a screen, 1 to 100000 (50)\n"
    "  --threads         threads the rooms are spread over, 1 to 64 (the machine's\n"
    "                    cores)\n";

// Refuses in one line, naming the option; the caller exits 2.
bool refuse(const std::string& why) {
  std::fprintf(stderr, "doviv-relay: %s\n", why.c_str());
  // Returning false lets a caller report and fail in one statement.
  return false;
}

// A whole number from min to max, or a line saying what the option takes.
bool number(const char* option, const char* value, uint64_t min, uint64_t max, uint64_t& out) {
  uint64_t v = 0;
  // The order matters: a missing value is caught before it is parsed, and the minimum is compared
  // last because parseCount is given only the maximum. So "--host-grace 0" parses, then fails
  // against 1.
  if (!value || cli::parseCount(value, max, v) != cli::Number::kOk || v < min)
    return refuse(std::string(option) + " takes a number from " + std::to_string(min) + " to " +
                  std::to_string(max) + (value ? ", not " + cli::quoted(value) : ""));
  // Written only on success; after a refusal the caller's number is what it was.
  out = v;
  return true;
}

bool listenAddress(const char* value, relay::Config& config) {
  std::string_view v = value ? value : "";
  // The last colon divides address from port, since an IPv6 address has colons of its own:
  // "[::1]:8080" gives "[::1]" and 8080. No colon, or nothing before it, as in ":8080", is
  // refused.
  size_t colon = v.rfind(':');
  uint64_t port = 0;
  if (colon == std::string_view::npos || colon == 0 ||
      cli::parseCount(std::string(v.substr(colon + 1)).c_str(), 65535, port) != cli::Number::kOk)
    return refuse("--listen takes ADDR:PORT, the port from 0 to 65535" +
                  (value ? ", not " + cli::quoted(value) : std::string()));
  std::string_view host = v.substr(0, colon);
  // The brackets only mark off an IPv6 address from its port, so "[::1]" is stored as "::1".
  // Whether the host is a usable address is not checked here.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  config.address = std::string(host);
  config.port = static_cast<uint16_t>(port);
  return true;
}

// Whether path lies inside systemd's folder of this service's credentials. systemd owns who
// may read what it puts there (by an ACL where it can, which shows as a group bit).
bool isCredential(const char* path) {
  const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
  // Without the variable, or with an empty one, no file counts as a credential and the ordinary
  // permission check stands.
  if (!folder || !*folder) return false;
  char realFolder[PATH_MAX], realFile[PATH_MAX];
  // Both sides are resolved before they are compared, so neither ".." nor a link inside the folder
  // can make a file elsewhere look as if it lay within.
  if (!realpath(folder, realFolder) || !realpath(path, realFile)) return false;
  std::string_view inside(realFile), under(realFolder);
  // A shared prefix is not enough, the next character must be a slash: under "/run/cred",
  // "/run/cred/key" passes and "/run/credx/key" does not. The root folder is a case apart because
  // its one slash is already the prefix.
  return inside.size() > under.size() + 1 && inside.substr(0, under.size()) == under &&
         (under == "/" || inside[under.size()] == '/');
}

// Appends to secret without clearing it, so the caller passes an empty string. A failure after
// reading has begun may leave part of the file in it.
bool readSecret(const char* path, std::string& secret) {
  struct stat st;
  if (stat(path, &st) != 0) {
    std::fprintf(stderr, "doviv-relay: no secret file %s\n", path);
    return false;
  }
  // The mask covers the group's and others' bits: 0600 leaves 0 and passes, 0640 leaves 040 and is
  // refused unless the file is a credential. stat follows links, so the mode is that of the file
  // linked to.
  if ((st.st_mode & 077) != 0 && !isCredential(path)) {
    std::fprintf(stderr, "doviv-relay: %s is readable by others: chmod 600 it\n", path);
    return false;
  }
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "doviv-relay: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  char buffer[4096];
  // fread returns 0 both at the end and on an error, so the loop alone cannot tell a whole secret
  // from a cut one; the check after it does, and needs the file still open.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) secret.append(buffer, n);
  const bool read = cli::readToTheEnd(in, "doviv-relay", path);
  std::fclose(in);
  if (!read) return false;
  // A newline left by an editor or echo is not part of the secret. It is taken off before the
  // length is measured, so 31 characters and a newline are still too short. Spaces at the front
  // stay.
  while (!secret.empty() &&
         (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
    secret.pop_back();
  if (secret.size() < 32) {
    std::fprintf(stderr, "doviv-relay: the secret in %s is shorter than 32 characters\n", path);
    return false;
  }
  return true;
}

// Reads the command line into config; false (having said why, in one line) on a bad one.
bool parseArguments(int argc, char** argv, relay::Config& config, const char*& secretFile) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string_view name = arg;
    // The one option without a value: it goes on before the index is moved past one.
    if (name == "--behind-proxy") {
      config.behindProxy = true;
      continue;
    }
    // Whatever comes next is the value, even if it looks like an option: "--root --listen" sets
    // the root to "--listen". At the end of the line it is null, which the branches taking a value
    // refuse.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    ++i;
    uint64_t n = 0;
    bool ok = true;
    if (name == "--listen") {
      ok = listenAddress(value, config);
    } else if (name == "--root" || name == "--secret-file") {
      if (!value) return refuse(std::string(name) + " takes a path");
      if (name == "--root") {
        config.root = value;
      } else {
        secretFile = value;
      }
    } else if (name == "--host-grace") {
      // As in the branches below, the field is set even when the number was refused, and then gets
      // the 0 in n. That goes no further, because the check at the end of the loop returns false
      // and main exits before config is used. A repeated option overrides the earlier one.
      ok = number(arg, value, 1, 86400, n);
      config.hostGraceSeconds = static_cast<int>(n);
    } else if (name == "--token-lifetime") {
      ok = number(arg, value, 60, 604800, n);
      config.tokenLifetimeSeconds = static_cast<int64_t>(n);
    } else if (name == "--spectators") {
      ok = number(arg, value, 0, 1000, n);
      config.spectatorCap = static_cast<int>(n);
    } else if (name == "--per-address") {
      ok = number(arg, value, 0, 100000, n);
      config.connectionsPerAddress = static_cast<int>(n);
    } else if (name == "--max-connections") {
      ok = number(arg, value, 1, 1000000, n);
      config.maxConnections = static_cast<int>(n);
    } else if (name == "--queue-limit") {
      // 1 << 30 is the 1073741824 of the usage text.
      ok = number(arg, value, 1024, 1 << 30, n);
      config.maxQueuedBytes = static_cast<size_t>(n);
    } else if (name == "--threads") {
      ok = number(arg, value, 1, relay::kMostThreads, n);
      config.threads = static_cast<int>(n);
    } else if (name == "--mint-rate") {
      ok = number(arg, value, 0, 100000, n);
      config.mintsPerMinute = static_cast<double>(n);
      // The burst is derived from the rate, so it has no option of its own: 10 a minute allows 20
      // at once.
      config.mintBurst = 2.0 * static_cast<double>(n);
    } else if (name == "--join-rate" || name == "--room-join-rate") {
      ok = number(arg, value, 0, 100000, n);
      // The two options differ only in the fields they set, so references pick the pair; a rate of
      // 5 gives a burst of 20.
      double& rate = name == "--join-rate" ? config.joinsPerSecond : config.roomJoinsPerSecond;
      double& burst = name == "--join-rate" ? config.joinBurst : config.roomJoinBurst;
      rate = static_cast<double>(n);
      burst = 4.0 * static_cast<double>(n);
    } else if (name == "--idle-timeout") {
      ok = number(arg, value, 2, 600, n);
      config.idleSeconds = static_cast<int>(n);
    } else if (name == "--host-rate") {
      ok = number(arg, value, 1, 100000, n);
      config.hostMessagesPerSecond = static_cast<double>(n);
      // Unlike the mint and join rates, this one cannot be 0; 120 a second gives a burst of 240.
      config.hostMessageBurst = 2.0 * static_cast<double>(n);
    } else if (name == "--screen-rate") {
      ok = number(arg, value, 1, 100000, n);
      config.screenMessagesPerSecond = static_cast<double>(n);
      config.screenMessageBurst = 2.0 * static_cast<double>(n);
    } else {
      return refuse("unknown option " + cli::quoted(arg) + " (doviv-relay --help lists them)");
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-relay");
  // Looked for before anything is parsed, so a request for help is answered even on a line with a
  // bad option or no secret file.
  for (int i = 1; i < argc; ++i) {
    if (cli::answersHelpOrVersion("doviv-relay", argv[i], kUsage)) return 0;
  }
  relay::Config config;
  // Will point into argv, which lasts as long as the program, so no copy is needed.
  const char* secretFile = nullptr;
  if (!parseArguments(argc, argv, config, secretFile)) return 2;
  if (!secretFile) {
    std::fprintf(stderr,
                 "doviv-relay: no --secret-file: the relay has no built-in secret "
                 "(make serve makes one)\n");
    return 2;
  }
  // A bad command line, a missing option and an unusable secret all exit with 2, before the relay
  // is started; after that its own result is the exit status.
  if (!readSecret(secretFile, config.secret)) return 2;
  return relay::runRelay(config);
}
