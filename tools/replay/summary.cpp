// doviv-replay-summary: reads a headless trace (JSON lines) on standard input and writes its
// plain summary, one item a line, for replays kept with their expected summaries.
//   doviv-headless --keys run.keys --seed 7 --trace - | doviv-replay-summary
// Exits 1 when a line of the input is not a trace event.
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "replay/replay_summary.h"

namespace {
constexpr const char* kUsage =
    "usage: doviv-replay-summary < trace.jsonl\n"
    "  writes the summary of a doviv-headless trace; --help, --version\n";
}

int main(int argc, char** argv) {
  if (argc == 2 && cli::answersHelpOrVersion("doviv-replay-summary", argv[1], kUsage)) return 0;
  if (argc != 1) {
    std::fprintf(stderr, "doviv-replay-summary: unknown argument %s\n%s",
                 cli::quoted(argv[1]).c_str(), kUsage);
    return 2;
  }
  bool wellFormed = false;
  for (const std::string& line : summarizeTrace(std::cin, &wellFormed))
    std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) return 1;
  if (!wellFormed) {
    std::fputs("doviv-replay-summary: the input is not a whole trace\n", stderr);
    return 1;
  }
  return 0;
}
