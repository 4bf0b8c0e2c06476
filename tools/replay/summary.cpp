// doviv-replay-summary: reads a headless trace (JSON lines) on standard input and writes its
// plain summary, one item a line, for replays kept with their expected summaries.
//   doviv-headless --keys run.keys --seed 7 --trace - | doviv-replay-summary
// Exits 1 when a line of the input is not a trace event.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "replay/replay_summary.h"
#include "streams.h"

namespace {
constexpr const char* kUsage =
    "usage: doviv-replay-summary < trace.jsonl\n"
    "  writes the summary of a doviv-headless trace; --help, --version\n";
}

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-replay-summary");
  if (argc == 2 && cli::answersHelpOrVersion("doviv-replay-summary", argv[1], kUsage)) return 0;
  if (argc != 1) {
    std::fprintf(stderr, "doviv-replay-summary: unknown argument %s\n%s",
                 cli::quoted(argv[1]).c_str(), kUsage);
    return 2;
  }
  bool wellFormed = false;
  // std::cin reads through stdin (synchronised with stdio), whose error flag tells a failed
  // read from the end of the input.
  const std::vector<std::string> summary = summarizeTrace(std::cin, &wellFormed);
  if (!cli::readToTheEnd(stdin, "doviv-replay-summary", "standard input")) return 1;
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  if (!wellFormed) {
    std::fputs("doviv-replay-summary: the input is not a whole trace\n", stderr);
    return 1;
  }
  return 0;
}
