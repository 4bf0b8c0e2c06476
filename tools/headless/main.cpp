// doviv-headless: the whole game on a virtual clock, fed by a key script, for tests and
// screenshots.
//   doviv-headless [--seed N] [--keys FILE|-] [--trace FILE] [--shots DIR] [--max-ms T]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/program.h"
#include "platform/headless/headless.h"
#include "platform/system.h"

namespace {

int usage(const char* why) {
  fprintf(stderr,
          "doviv-headless: %s\n"
          "usage: doviv-headless [--seed N] [--keys FILE|-] [--trace FILE] [--shots DIR] "
          "[--max-ms T]\n",
          why);
  return 2;
}

bool parseCount(const char* s, uint64_t& value) {
  if (*s == '\0') return false;
  value = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9' || value > UINT64_MAX / 10 - 1) return false;
    value = value * 10 + static_cast<uint64_t>(*s - '0');
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HeadlessOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* flag = argv[i];
    std::string* path = !std::strcmp(flag, "--keys")    ? &options.keysPath
                        : !std::strcmp(flag, "--trace") ? &options.tracePath
                        : !std::strcmp(flag, "--shots") ? &options.shotsDir
                                                        : nullptr;
    uint64_t* count = !std::strcmp(flag, "--seed")     ? &options.seed
                      : !std::strcmp(flag, "--max-ms") ? &options.maxMs
                                                       : nullptr;
    if (!path && !count) return usage("unknown option");
    if (i + 1 >= argc) return usage("missing value");
    const char* value = argv[++i];
    if (path) *path = value;
    if (count && !parseCount(value, *count)) return usage("--seed and --max-ms take a number");
  }
  if (!headlessStart(options)) return 2;
  int code = runProgram();
  platformExit(code);
}
