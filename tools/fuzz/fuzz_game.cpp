// Fuzzes the whole program on the headless platform: arbitrary key streams and seeds,
// with a bound on virtual time. Sanitizers and the board checks of the checked build
// catch what goes wrong.
//
// Input: two bytes of seed, then key codes; 0xFF followed by a byte b holds the keys after
// it until b seconds after the virtual time at which the input before it was read (@+T: the
// game's own delays in between do not use the hold up, so keys also reach the move entry,
// which drops keys typed ahead); 0xFE followed by a byte b taps a pit or the message line.
// The hold used to count from the previous hold instead: corpus files grown before that
// change meaning (they still run, as other inputs).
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
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      script += " @+" + std::to_string(1000L * data[++i]);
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
