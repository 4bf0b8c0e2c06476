// doviv-tables: builds the endgame tables, one file a seed count, resuming from the files
// already there.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "tables/table_files.h"

namespace {

constexpr int kMostSeeds = 28;  // ranks fit in 31 bits up to here

constexpr const char* kUsage =
    "usage: doviv-tables --max-seeds N [--dir DIR] [--threads T]\n"
    "  builds the endgame tables of every board with up to N seeds (0 to 28) in the pits,\n"
    "  one file a seed count in DIR (default $XDG_CACHE_HOME/doviv/tables or\n"
    "  ~/.cache/doviv/tables); the files already there are checked and kept.\n"
    "  T threads (default: one a core); --help, --version\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "doviv-tables: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Redraws one line in place: the carriage return goes back to its start, and the flush is needed
// because no newline follows. With 50 of 200 done, 7 of the 30 cells are filled and 25% is shown;
// a total of 0 counts as finished, which also avoids dividing by zero.
void drawBar(int seeds, int maxSeeds, int done, int total) {
  constexpr int kWidth = 30;
  const int filled = total == 0 ? kWidth : done * kWidth / total;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::printf("\rseeds %2d of %d [%s] %3d%%", seeds, maxSeeds, bar,
              total == 0 ? 100 : done * 100 / total);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && cli::answersHelpOrVersion("doviv-tables", argv[1], kUsage)) return 0;
  // Marks the option as not given, since 0 is a valid count.
  long long maxSeeds = -1;
  unsigned threads = 0;
  std::string dir = tablefiles::defaultDir();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usageError("missing value after " + cli::quoted(arg));
    // Each option takes the next argument as its value, so the index moves on twice a round.
    const char* value = argv[++i];
    uint64_t number = 0;
    if (arg == "--max-seeds") {
      if (cli::parseCount(value, kMostSeeds, number) != cli::Number::kOk)
        return usageError("--max-seeds must be 0 to 28, not " + cli::quoted(value));
      maxSeeds = static_cast<long long>(number);
    } else if (arg == "--threads") {
      // Zero is refused here because further down it stands for no choice, which means one thread
      // a core.
      if (cli::parseCount(value, 1024, number) != cli::Number::kOk || number == 0)
        return usageError("--threads must be 1 to 1024, not " + cli::quoted(value));
      threads = static_cast<unsigned>(number);
    } else if (arg == "--dir") {
      if (value[0] == '\0') return usageError("--dir wants a folder");
      dir = value;
    } else {
      return usageError("unknown argument " + cli::quoted(arg));
    }
  }
  if (maxSeeds < 0) return usageError("--max-seeds is needed");

  std::string message;
  // Done before any solving, so that a folder that cannot be made ends the run before the long
  // work.
  if (!tablefiles::makeDir(dir, message)) {
    std::fprintf(stderr, "doviv-tables: %s\n", message.c_str());
    return 1;
  }
  // The bar is drawn only on a terminal; redirected output gets plain lines without carriage
  // returns.
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const unsigned workers = tablefiles::threadCount(threads);
  const endgame::RangeRunner run = tablefiles::threadRunner(workers);
  endgame::Tables tables;
  // Goes upwards because solveCount works from the smaller tables. Kept or built, each count joins
  // tables before the next one starts.
  for (int seeds = 0; seeds <= maxSeeds; ++seeds) {
    std::vector<uint8_t> entries;
    const tablefiles::Load load = tablefiles::loadTable(dir, seeds, entries, message);
    // A file that is there but unusable stops the run instead of being overwritten; only a missing
    // one is built.
    if (load == tablefiles::Load::kRefused) {
      if (terminal) std::printf("\n");
      std::fprintf(stderr, "doviv-tables: %s (remove it to build it again)\n", message.c_str());
      return 1;
    }
    const char* how = "kept";
    // Started after the load, so a kept table shows about 0.0 s, while a built one counts both the
    // solving and the writing.
    const auto start = std::chrono::steady_clock::now();
    if (load == tablefiles::Load::kMissing) {
      how = "built";
      entries = endgame::solveCount(tables, seeds, workers, run, [&](int done, int total) {
        if (terminal) drawBar(seeds, static_cast<int>(maxSeeds), done, total);
      });
      // Written as soon as it is solved, so a run stopped later resumes after this count.
      if (!tablefiles::writeTable(dir, seeds, entries, message)) {
        if (terminal) std::printf("\n");
        std::fprintf(stderr, "doviv-tables: %s\n", message.c_str());
        return 1;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On a terminal the line overwrites the bar, and the trailing blanks cover what is left of it.
    std::printf("%sseeds %2d: %llu boards %s in %.1f s%s\n", terminal ? "\r" : "", seeds,
                static_cast<unsigned long long>(entries.size()), how, seconds,
                terminal ? "                    " : "");
    std::fflush(stdout);
    // Comes after the line above has printed entries.size(), as the vector's contents are given up
    // here.
    tables.add(seeds, std::move(entries));
  }
  std::printf("tables up to %lld seeds in %s\n", maxSeeds, dir.c_str());
  // A failed flush, such as on a full disk, turns into exit code 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
