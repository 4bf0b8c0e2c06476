// What the game costs: the processor while a prompt waits in the window, and the memory of a
// long game. The figures are printed; only a loose bound is checked.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "window_fixture.h"

TEST_F(WindowGame, IdleAtAPromptCostsLittleProcessor) {
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-idle"));
  window->waitForStill(500, 10000);
  const uint64_t before = game.cpuTicks();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const uint64_t ticks = game.cpuTicks() - before;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double percent = 100.0 * static_cast<double>(ticks) / sysconf(_SC_CLK_TCK) / seconds;
  std::cout << "[ figures  ] idle at the title: " << percent << "% of one processor over "
            << seconds << " s (" << ticks << " ticks)\n";
  EXPECT_LT(percent, 20.0);
  std::cout << "[ figures  ] window at the title, peak memory (VmHWM): " << game.peakMemoryKb()
            << " kB\n";
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
}

TEST(LongGame, PeakMemoryOfTheHeadlessDriver) {
  // The computer against itself at level 9 to the end of the game, then Q and the closing panel.
  const std::string keys = artifactsDir() + "/e2e-long-game.keys";
  { std::ofstream(keys) << kPastRules << " 9 9 S @10000000 Space Q Space\n"; }
  GameOptions options;
  options.program = DOVIV_HEADLESS;
  const std::string trace = artifactsDir() + "/e2e-long-game.trace";
  options.arguments = {"--keys", keys, "--seed", "3", "--trace", trace};
  options.outputPath = artifactsDir() + "/e2e-long-game-out.txt";
  GameProcess driver;
  ASSERT_TRUE(driver.start(options));
  EXPECT_EQ(driver.waitExit(60000), 0);
  std::ifstream in(trace);
  std::string line, last;
  int moves = 0;
  while (std::getline(in, line)) {
    moves += line.find("\"hz\":262") != std::string::npos;
    last = line;
  }
  EXPECT_NE(last.find("\"ev\":\"exit\""), std::string::npos) << "the game did not reach its end";
  std::cout << "[ figures  ] " << moves << " moves\n";
  std::cout << "[ figures  ] headless level 9 against level 9, whole game: peak memory "
            << driver.finalPeakKb() << " kB\n";
}
