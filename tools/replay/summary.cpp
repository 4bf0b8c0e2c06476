// doviv-replay-summary: reads a headless trace (JSON lines) on standard input and writes its
// plain summary, one item a line, for replays kept with their expected summaries.
//   doviv-headless --keys run.keys --seed 7 --trace - | doviv-replay-summary
#include <cstdio>
#include <iostream>

#include "replay/replay_summary.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: doviv-replay-summary < trace.jsonl\n", stderr);
    return 2;
  }
  for (const std::string& line : summarizeTrace(std::cin)) std::printf("%s\n", line.c_str());
  return 0;
}
