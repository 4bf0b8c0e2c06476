// doviv-headless: the whole game on a virtual clock, fed by a key script, for tests and
// screenshots.
//   doviv-headless [--seed N] [--keys FILE|-] [--trace FILE|-] [--shots DIR] [--max-ms T]
//                  [--lang CODE] [--journal FILE] [--resume FILE]
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "game/program.h"
#include "platform/catalogue.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "streams.h"
#include "version.h"

namespace {

// Turns the command line into options, plays the game once with them and ends the process with the
// code the game returned. Arguments are read left to right, and each option takes the next
// argument as its value, apart from help and version, which answer and stop. Everything is checked
// before the platform starts, so a bad command line prints its reason and the usage, then returns
// 2 with no game begun. The platform must start successfully before the program runs.
constexpr const char* kUsage =
    "usage: doviv-headless [--seed N] [--keys FILE|-] [--trace FILE|-] [--shots DIR] "
    "[--max-ms T] [--lang CODE]\n"
    "                      [--journal FILE] [--resume FILE]\n"
    "  --seed N     the random stream (0 to 18446744073709551615, default 1)\n"
    "  --keys FILE  the key script (- for standard input), at most 4 MB\n"
    "  --trace FILE the trace of the run, JSON lines (- for standard output)\n"
    "  --shots DIR  the folder for the screenshots the script asks for\n"
    "  --max-ms T   end the run after T ms of virtual time (T > 0)\n"
    "  --lang CODE  the game's language, fr (the default) or another catalogue's (en);\n"
    "               the environment is never read, so that a run is the same everywhere\n"
    "  --journal FILE  keep the run's journal in FILE, as the browser's page keeps it\n"
    "  --resume FILE   first play the journal in FILE again, to where its run stood\n"
    "  Two screens in a key script: guest:KEY (or guest:tap:X, guest:\"TEXT\") is typed on\n"
    "  the guest's screen, guest:ahead:KEY before its prompt appeared there, guest-delay:MS\n"
    "  sets how far behind the host the guest's screen shows (120 ms), and alone lets the\n"
    "  host play North from there on\n"
    "  --help, --version\n";

// "fr, en": the languages of the catalogues.
std::string languageList() {
  std::string list;
  for (int lang = 0; lang < languageCount(); ++lang)
    list += std::string(lang ? ", " : "") + languageCode(lang);
  return list;
}

// Returns the exit code, so that a check in main can report and leave in one statement.
int usage(const std::string& why) {
  fprintf(stderr, "doviv-headless: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-headless");
  // A reader that goes away (| head) makes a failed write, reported after the run as for a
  // full disk, rather than a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  HeadlessOptions options;
  StartOptions start;
  for (int i = 1; i < argc; ++i) {
    const char* flag = argv[i];
    // Tried at each option position, but not on a value already taken: in "--keys --help" the
    // second word is the name of the key file.
    if (cli::answersHelpOrVersion("doviv-headless", flag, kUsage)) return 0;
    if (!std::strcmp(flag, "--lang")) {
      if (i + 1 >= argc) return usage("missing value after --lang");
      const std::string code = argv[++i];
      start.language = languageForCode(code);
      // The sign is tested first, so a negative index never reaches languageCode. The comparison
      // then insists on the exact spelling of the catalogue's code.
      if (start.language < 0 || code != languageCode(start.language))
        return usage("--lang takes " + languageList() + ", not " + cli::quoted(code));
      continue;
    }
    // At most one of these two pointers is set, and it names the field that the shared code below
    // fills: "--trace run.json" points path at tracePath and leaves count null.
    std::string* path = !std::strcmp(flag, "--keys")      ? &options.keysPath
                        : !std::strcmp(flag, "--trace")   ? &options.tracePath
                        : !std::strcmp(flag, "--shots")   ? &options.shotsDir
                        : !std::strcmp(flag, "--journal") ? &options.journalPath
                        : !std::strcmp(flag, "--resume")  ? &options.resumePath
                                                          : nullptr;
    uint64_t* count = !std::strcmp(flag, "--seed")     ? &options.seed
                      : !std::strcmp(flag, "--max-ms") ? &options.maxMs
                                                       : nullptr;
    // Tested before the missing value, so a misspelt last option is reported as unknown.
    if (!path && !count) return usage("unknown option " + cli::quoted(flag));
    if (i + 1 >= argc) return usage(std::string("missing value after ") + flag);
    const char* value = argv[++i];
    if (path) {
      // An empty string stands for "not given" in the checks after the loop, so it cannot also be
      // a value.
      if (*value == '\0') return usage(std::string("empty value after ") + flag);
      *path = value;
      continue;
    }
    switch (cli::parseCount(value, UINT64_MAX, *count)) {
      case cli::Number::kNotANumber:
        return usage(std::string(flag) + " takes a number, not " + cli::quoted(value));
      case cli::Number::kTooLarge:
        return usage(std::string(flag) + " " + cli::quoted(value) + " is too large");
      case cli::Number::kOk:
        break;
    }
    // Comparing addresses tells which option was read: zero is refused as a time bound but
    // accepted as a seed.
    if (count == &options.maxMs && *count == 0)
      return usage("--max-ms takes a bound of at least 1 ms");
  }
  // Done after the loop because the two options may come in either order. Without the first test,
  // leaving both out would count as a clash.
  if (!options.shotsDir.empty() && options.shotsDir == options.keysPath)
    return usage("the shots folder is the key script");
  if (!headlessStart(options)) return 2;
  // Only a run asked to keep or resume a journal keeps one.
  if (!options.journalPath.empty() || !options.resumePath.empty()) start.version = DOVIV_VERSION;
  int code = runProgram(start);
  platformExit(code);
}
