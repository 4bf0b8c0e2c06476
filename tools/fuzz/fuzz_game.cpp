// Fuzzes the whole program on the headless platform: arbitrary key streams and seeds,
// with a bound on virtual time. Sanitizers and the board checks of the checked build
// catch what goes wrong.
//
// Input: two bytes of seed, then key codes; 0xFF followed by a byte b holds the keys after
// it until the clock has run on b seconds more (so that keys also reach the move entry,
// which drops keys typed ahead); 0xFE followed by a byte b taps a pit or the message line.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/game_state.h"
#include "game/program.h"
#include "platform/headless/headless.h"

namespace {

std::jmp_buf backToFuzzer;

[[noreturn]] void starved() {
  std::longjmp(backToFuzzer, 1);
}

std::string scriptFor(const uint8_t* data, size_t size) {
  std::string script;
  long holdMs = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      holdMs += 1000L * data[++i];
      script += " @" + std::to_string(holdMs);
    } else if (data[i] == 0xFE && i + 1 < size) {
      static const char* const kTaps[] = {"A", "B", "C", "D", "E", "F",   "a",
                                          "b", "c", "d", "e", "f", "line"};
      script += std::string(" tap:") + kTaps[data[++i] % 13];
    } else {
      script += " #" + std::to_string(data[i]);
    }
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  resetGameState();
  // The program seeds itself from the clock, which the headless platform answers with this.
  HeadlessOptions options;
  options.seed = data[0] | (data[1] << 8);
  // About 200 moves of play at most: a whole game between two computers ends in about
  // 700 s of virtual time, and every input ends quickly.
  options.maxMs = 1000000;
  headlessStart(options);
  headlessSetScript(scriptFor(data + 2, size - 2));
  headlessSetStarveHandler(starved);
  if (setjmp(backToFuzzer) == 0) runProgram();
  return 0;
}
