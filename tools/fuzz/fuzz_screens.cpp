// Fuzzes a two-screen game on the headless platform: the keys and taps of the host's screen
// and the guest's, their holds and the guest screen's delay, through the host feed the page
// runs (net/host_feed.h). Sanitizers and the board checks of the checked build catch what goes
// wrong, and liveness: once the fuzzed input has run out, the screen that owns the open prompt
// must always be able to make the game go on. It then types a bounded run of SPACE, Enter,
// Right, N and Q (the last for the end prompt, which takes only Q, R and C), the marker moved
// on by one pit more at each round; unless that reaches a new prompt or the end of the
// program, the run aborts, naming the prompt (every key dropped, or the same prompt for ever).
//
// Input: two bytes of seed, a byte of the guest screen's delay (times 4 ms), then the inputs
// in the order they are typed:
//   0xFF b   the inputs after it are typed from b x 100 ms after the virtual time at which the
//            input before it was read (@+T)
//   0xFE b   a tap on a pit or the message line (b % 13)
//   0xF0     the inputs after it are the other screen's (the host's first)
//   0xF1     the guest's inputs after it are typed ahead of their prompt; again: no longer
//   0xF2 b   from here on the guest's screen shows each update b x 4 ms after it left
//   0xF3     from here on the host plays on alone
//   other    a key code, on the screen of the moment
// Without a guest input it is a one-screen game. DOVIV_FUZZ_TRACE=FILE writes the trace of a
// run (./doviv-fuzz-screens crash-… with it tells what the prompt was).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game_state.h"
#include "game/program.h"
#include "game/screens.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/timer.h"
#include "platform/trace.h"
#include "ui/layout.h"

namespace {

std::jmp_buf backToFuzzer;

[[noreturn]] void backHome() {
  std::longjmp(backToFuzzer, 1);
}

// What tells one prompt from another: the message line as it shows, the page, the move.
struct PromptView {
  bool drawn = false;
  int visualPage = 0;
  int64_t moveNumber = 0;
  int sideToMove = 0;
  uint64_t line = 0;
  bool operator==(const PromptView&) const = default;
};

PromptView promptView() {
  PromptView view;
  view.drawn = graphics.initialized;
  view.visualPage = graphics.visualPage & 1;
  view.moveNumber = game.moveNumber;
  view.sideToMove = game.sideToMove;
  uint64_t hash = 14695981039346656037ull;
  for (int y = kMessageBandTop; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      hash = (hash ^ graphics.pages[view.visualPage][y][x]) * 1099511628211ull;
  view.line = hash;
  return view;
}

// Round r moves the marker r pits on (a move entry that was given an empty pit starts again
// where it started), then answers: six rounds try every pit.
std::string goOnKey(int index) {
  constexpr const char* kAnswers[] = {"Enter", "Space", "N", "Q"};
  for (int round = 0; round < 6; ++round) {
    if (index < round) return "Right";
    index -= round;
    if (index < 4) return kAnswers[index];
    index -= 4;
  }
  return "";
}
constexpr int kMaxGoOnKeys = 6 * 4 + 15;
// The clock's bound once the fuzzed input is over: far more than a move and its answer take.
constexpr uint64_t kGoOnMs = 600000;

bool goingOn = false;
int goOnKeys = 0;
PromptView stuckAt;

// The fuzzed input ran out at a read: the prompt's owner types on, one key at a time, until
// the prompt is another one.
bool typeAtOwner() {
  const PromptView now = promptView();
  if (!goingOn) {
    goingOn = true;
    goOnKeys = 0;
    stuckAt = now;
    headlessSetMaxMs(nowMs() + kGoOnMs);
  } else if (!(now == stuckAt)) {
    backHome();  // a new prompt: the game goes on
  }
  const uint8_t owner = owningScreen();
  if (goOnKeys == kMaxGoOnKeys) {
    fprintf(stderr,
            "doviv-fuzz-screens: %d keys of the %s's did not get past the prompt of move %lld "
            "(%s to move, page %d)\n",
            kMaxGoOnKeys, owner == kFromGuest ? "guest" : "host",
            static_cast<long long>(now.moveNumber), now.sideToMove == South ? "South" : "North",
            now.visualPage);
    std::abort();
  }
  const std::string key = goOnKey(goOnKeys++);
  return headlessAppendScript(owner == kFromGuest ? "guest:" + key : key);
}

// DOVIV_FUZZ_TRACE=FILE: the trace of the run (the last one, of several), unbuffered so that
// an abort loses nothing of it: for a crash's story.
void traceTo(const char* path) {
  static FILE* out = nullptr;
  if (!path) return;
  if (out) fclose(out);
  out = fopen(path, "wb");
  if (!out) return;
  setvbuf(out, nullptr, _IONBF, 0);
  traceOpen(out);
}

std::string scriptFor(const uint8_t* data, size_t size) {
  static const char* const kTaps[] = {"A", "B", "C", "D", "E", "F",   "a",
                                      "b", "c", "d", "e", "f", "line"};
  std::string script;
  bool guest = false;
  bool ahead = false;
  auto screen = [&] { return guest ? ahead ? " guest:ahead:" : " guest:" : " "; };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    const bool withByte = i + 1 < size;
    if (b == 0xFF && withByte) {
      script += " @+" + std::to_string(100 * data[++i]);
    } else if (b == 0xFE && withByte) {
      script += std::string(screen()) + "tap:" + kTaps[data[++i] % 13];
    } else if (b == 0xF0) {
      guest = !guest;
    } else if (b == 0xF1) {
      ahead = !ahead;
    } else if (b == 0xF2 && withByte) {
      script += " guest-delay:" + std::to_string(4 * data[++i]);
    } else if (b == 0xF3) {
      script += " alone";
    } else {
      script += std::string(screen()) + "#" + std::to_string(b);
    }
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  resetGameState();
  HeadlessOptions options;
  options.seed = data[0] | (data[1] << 8);
  options.maxMs = 1000000;  // as the one-screen fuzzer: about 200 moves at most
  headlessStart(options);
  headlessSetScript(" guest-delay:" + std::to_string(4 * data[2]) + scriptFor(data + 3, size - 3));
  headlessSetStarveHandler(backHome);
  traceTo(std::getenv("DOVIV_FUZZ_TRACE"));
  headlessSetOutOfKeysHandler(typeAtOwner);
  goingOn = false;
  if (setjmp(backToFuzzer) == 0) runProgram();
  return 0;
}
