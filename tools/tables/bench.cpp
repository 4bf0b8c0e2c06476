// make bench-tables: the endgame tables' figures. Builds every count up to N in memory on
// all cores (nothing written), then times a resident lookup, then measures what level 9
// gives away on random boards of 8 to 12 seeds.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "cli.h"
#include "engine/levels.h"
#include "engine/move_choice.h"
#include "tables/table_files.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Linux gives ru_maxrss in kilobytes, so the division by 1024 yields megabytes.
double peakMegabytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A board of seeds seeds in the pits, stores summing to the rest, neither above 24.
Board randomBoard(std::mt19937& random, int seeds) {
  // Zeroed first, because the loop only adds seeds one at a time to whichever cell is drawn.
  Board board{};
  for (int seed = 0; seed < seeds; ++seed) {
    // Draws 1 to 13 and draws again on South, so seeds land only in the twelve pits and the stores
    // are filled separately below.
    int cell;
    do cell = 1 + static_cast<int>(random() % 13);
    while (cell == South);
    ++board[cell];
  }
  const int stores = 48 - seeds;
  // The bounds keep both stores at 24 or less: with 8 seeds in the pits the stores share 40, so
  // North gets 16 to 24 and South the remainder; with 28 they share 20, so North gets 0 to 20.
  const int low = std::max(0, stores - 24);
  const int high = std::min(24, stores);
  board[North] = static_cast<uint8_t>(low + static_cast<int>(random() % (high - low + 1)));
  board[South] = static_cast<uint8_t>(stores - board[North]);
  return board;
}

// Seeded with a constant, so the same build repeats the same draws. It sits outside the function
// because drawNoise is handed to chooseMove as a plain callback and keeps its state here.
std::mt19937 noise(7);
// Gives 0 to n - 1; the test for 0 avoids a division by zero when no noise is asked for.
uint16_t drawNoise(uint16_t n) {
  return n == 0 ? 0 : static_cast<uint16_t>(noise() % n);
}

// Plays one move a board with the game's own move choice, then rates it by the tables: the loss is
// the best pit's value less the chosen pit's. The tables must already hold every count up to 12
// seeds, the most a board here can have.
void levelNineGiveAway(const endgame::Tables& tables, int rounds) {
  std::mt19937 random(2026);
  long totalLoss = 0;
  int worst = 0;
  int mistakes = 0;
  long lossKeepingTheWin = 0;
  int movesKeepingTheWin = 0;
  for (int round = 0; round < rounds; ++round) {
    const int seeds = 8 + static_cast<int>(random() % 5);
    Board board;
    Side side;
    // Redrawn until the side to move has a filled pit; otherwise there would be no move to choose
    // and best would keep its starting value.
    do {
      board = randomBoard(random, seeds);
      side = random() % 2 ? South : North;
    } while (countEmptyPits(board, side) == 6);
    // The game's own settings for level 9 at this board (an early move number).
    const uint8_t empty = countEmptyPits(board, side);
    const auto progress = static_cast<uint8_t>(empty + board[North] + board[South]);
    const LevelSettings settings = levelSettingsFor('9', progress, 40, empty, 9);
    const MoveChoice choice =
        chooseMove(board, side, settings.searchDepth, settings.noiseRange, drawNoise);
    // Below every real value, as a difference between the two sides cannot pass the 48 seeds in
    // play, so the first filled pit replaces it.
    int best = -100;
    for (uint8_t pit = side + 1; pit <= side + 6; ++pit)
      if (board[pit] != 0) best = std::max(best, tables.pitValue(board, pit));
    const int chosen = tables.pitValue(board, choice.pit);
    const int loss = best - chosen;
    totalLoss += loss;
    worst = std::max(worst, loss);
    if (loss == 0) continue;
    ++mistakes;
    // Seeds given away while its store still passes 24 under perfect play: the search
    // counts any store past 24 as the same win, so it does not try for more.
    if (board[side] + (seeds + chosen) / 2 > 24) {
      // A pit value is the mover's lead over the seeds still in the pits, so its share is (seeds +
      // value) / 2. With 20 in store, 10 seeds in the pits and a value of 2, it ends with 20 + 6 =
      // 26 and the win is kept.
      lossKeepingTheWin += loss;
      ++movesKeepingTheWin;
    }
  }
  std::printf(
      "level 9 over %d random boards of 8-12 seeds: %.3f seeds lost a move on average, "
      "worst %d, %d moves below the best\n",
      rounds, static_cast<double>(totalLoss) / rounds, worst, mistakes);
  std::printf(
      "  of which %ld seeds (%d moves) while its store still passes 24: its search "
      "scores every store past 24 as the same win\n",
      lossKeepingTheWin, movesKeepingTheWin);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: doviv-tables-bench [--max-seeds N] [--threads T]\n"
      "  builds the tables up to N seeds (default 16) in memory and prints the figures\n";
  if (argc == 2 && cli::answersHelpOrVersion("doviv-tables-bench", argv[1], kUsage)) return 0;
  uint64_t maxSeeds = 16;
  // Left at 0, threadCount picks the number of cores.
  uint64_t threads = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    uint64_t* target = !std::strcmp(argv[i], "--max-seeds") ? &maxSeeds
                       : !std::strcmp(argv[i], "--threads") ? &threads
                                                            : nullptr;
    if (target == nullptr || cli::parseCount(argv[i + 1], 28, *target) != cli::Number::kOk) {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  const unsigned workers = tablefiles::threadCount(static_cast<unsigned>(threads));
  const endgame::RangeRunner run = tablefiles::threadRunner(workers);
  // Filled from 0 seeds upwards: solving a count is given the tables of the smaller ones, so each
  // must be added before the next begins.
  endgame::Tables tables;
  const auto start = std::chrono::steady_clock::now();
  uint64_t boards = 0;
  for (int seeds = 0; seeds <= static_cast<int>(maxSeeds); ++seeds) {
    const auto countStart = std::chrono::steady_clock::now();
    tables.add(seeds, endgame::solveCount(tables, seeds, workers, run));
    const double seconds = secondsSince(countStart);
    const uint64_t count = endgame::boardCount(seeds);
    boards += count;
    // Smaller counts are built without a line of their own, but their boards and time still enter
    // the totals.
    if (seeds >= 8)
      std::printf("seeds %2d: %11llu boards in %7.2f s, %6.2f M boards/s a thread\n", seeds,
                  static_cast<unsigned long long>(count), seconds,
                  seconds > 0 ? count / seconds / workers / 1e6 : 0.0);
    std::fflush(stdout);
  }
  const double total = secondsSince(start);
  // The file size is worked out, not measured: a byte for each board plus one header a count, so
  // 17 headers for the default of 16 seeds.
  std::printf(
      "up to %d seeds: %llu boards in %.1f s on %u threads (%.2f M boards/s a thread), "
      "peak memory %.0f MB, files %.1f MB\n",
      static_cast<int>(maxSeeds), static_cast<unsigned long long>(boards), total, workers,
      boards / total / workers / 1e6, peakMegabytes(),
      (boards + (maxSeeds + 1) * endgame::kHeaderSize) / 1e6);

  // A resident lookup: random boards of the highest count, their ranks and entries.
  std::mt19937 random(1);
  constexpr int kLookups = 2000000;
  std::vector<Board> sample(1 << 20);  // well beyond the caches
  for (Board& board : sample) board = randomBoard(random, static_cast<int>(maxSeeds));
  // Printed at the end so that the compiler cannot drop the lookups as unused; being unsigned, it
  // may wrap without harm.
  unsigned sum = 0;
  const auto lookStart = std::chrono::steady_clock::now();
  // The mask works as a remainder because the sample's size is a power of two. Two million lookups
  // go through its 1,048,576 boards almost twice, with the sides alternating.
  for (int i = 0; i < kLookups; ++i)
    sum += tables.entry(sample[i & ((1 << 20) - 1)], i & 1 ? South : North);
  std::printf("one resident lookup: %.0f ns (checksum %u)\n",
              secondsSince(lookStart) / kLookups * 1e9, sum & 0xFF);

  // The boards rated there hold up to 12 seeds, so smaller tables could not answer for them.
  if (maxSeeds >= 12) levelNineGiveAway(tables, 1000);
  return 0;
}
