// The headless platform: time is virtual, keys come from a script, tones and delays
// go to the trace, and the program ends when the script runs out. A two-screen script runs
// the host's feed as the page does, on the virtual clock, and a guest's screen behind it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "net/host_feed.h"
#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/headless/headless.h"
#include "platform/headless/key_script.h"
#include "platform/journal.h"
#include "platform/keyboard.h"
#include "platform/quoted.h"
#include "platform/random.h"
#include "platform/speaker.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/trace.h"

namespace {

HeadlessOptions options;
std::vector<ScriptStep> script;
size_t nextStep = 0;
uint64_t virtualNow = 0;
std::string lastShot;
int starveExitCode = 0;
void (*starveHandler)() = nullptr;
bool (*outOfKeysHandler)() = nullptr;
bool shotLost = false;
uint64_t lastReadAt = 0;  // when the last input was read
uint64_t holdFrom = 0;    // when the input before the last @+T was read

// Two screens (key_script.h): a script with a guest key plays two, until an `alone` is reached.
bool twoScreens = false;
bool alone = false;
// The host's side, as the page runs it (nullptr in a one-screen game), and what it sent.
struct Sent {
  uint32_t number;
  uint64_t at;
};
std::unique_ptr<net::HostFeed> feed;
std::deque<Sent> sent;
bool toneOn = false;
// The page's timer for a change the frame interval held back: due at retryAt.
bool retryDue = false;
uint64_t retryAt = 0;
// The guest's screen: it shows each update guestDelayMs after it left.
uint64_t guestDelayMs = kDefaultGuestDelayMs;
uint32_t guestShown = 0;

net::HostScreen hostScreen() {
  return {graphics.initialized, graphics.pages, graphics.palette,
          static_cast<uint8_t>(graphics.visualPage & 1), graphics.generation};
}

uint32_t stamp() {
  return static_cast<uint32_t>(virtualNow);
}

// What was drawn leaves; what the frame interval held back leaves from the timer.
void flushScreens() {
  if (!feed) return;
  const uint32_t retry = feed->flush(hostScreen(), stamp());
  if (retry > 0 && !retryDue) {
    retryDue = true;
    retryAt = virtualNow + retry;
  }
}

void recordSent(std::span<const uint8_t>, uint32_t number) {
  if (number != 0) sent.push_back({number, virtualNow});
}

// The number of the last update the guest's screen shows now. It never goes back, even when
// the delay grows.
uint32_t guestScreenShows() {
  while (sent.size() > 1 && sent[1].at + guestDelayMs <= virtualNow) sent.pop_front();
  if (!sent.empty() && sent.front().at + guestDelayMs <= virtualNow)
    guestShown = std::max(guestShown, sent.front().number);
  return guestShown;
}

// The guest's screen shows everything sent so far.
bool guestCaughtUp() {
  return sent.empty() || sent.back().at + guestDelayMs <= virtualNow;
}

std::string shotPath(const std::string& name) {
  return (std::filesystem::path(options.shotsDir) / (name + ".png")).string();
}

void writeShot(const std::string& name) {
  lastShot = name;
  if (options.shotsDir.empty()) return;
  if (!writeVisiblePagePng(shotPath(name))) {
    fprintf(stderr, "doviv-headless: cannot write %s\n", shotPath(name).c_str());
    shotLost = true;
  }
}

// The run is over: a trace or a shot that could not be written fails it. A trace on standard
// output is checked where every program checks its standard output, at the exit.
[[noreturn]] void finish(int code) {
  bool traceOk = traceClose() || options.tracePath == "-";
  if (!traceOk)
    fprintf(stderr, "doviv-headless: cannot write the trace %s\n", options.tracePath.c_str());
  std::exit(traceOk && !shotLost ? code : 1);
}

// Nothing more will be typed: the run ends as if the player had walked away.
[[noreturn]] void starve() {
  writeShot("final");
  traceBegin("starved");
  traceEnd();
  if (starveHandler) starveHandler();
  finish(starveExitCode);
}

void advanceClock(uint64_t to) {
  // The page's timer fires on the way, at its own time.
  while (retryDue && retryAt <= to) {
    virtualNow = std::max(virtualNow, retryAt);
    retryDue = false;
    flushScreens();
  }
  if (to > virtualNow) virtualNow = to;
  if (options.maxMs != 0 && virtualNow > options.maxMs) starve();
}

// Shots whose keys have all been read are taken before the keyboard is looked at again; the
// host plays on alone from there too.
void takeDueShots() {
  for (; nextStep < script.size(); ++nextStep) {
    const ScriptStep& step = script[nextStep];
    if (step.kind == ScriptStep::kShot) {
      writeShot(step.shotName);
    } else if (step.kind == ScriptStep::kAlone) {
      if (twoScreens && !alone) {
        traceBegin("alone");
        traceEnd();
      }
      alone = true;
      if (feed) feed->playAlone();
    } else if (step.kind == ScriptStep::kHold) {
      holdFrom = lastReadAt;
    } else if (step.kind == ScriptStep::kGuestDelay) {
      guestDelayMs = step.readyAt;
    } else {
      break;
    }
  }
}

void startScreens() {
  twoScreens = false;
  alone = false;
  lastReadAt = holdFrom = 0;
  for (const ScriptStep& step : script) twoScreens = twoScreens || step.guest;
  // The guest joined at once: the feed's first flush sends it a whole picture.
  feed.reset();
  if (twoScreens) {
    feed = std::make_unique<net::HostFeed>(recordSent);
    feed->link();
  }
  sent.clear();
  toneOn = false;
  retryDue = false;
  guestDelayMs = kDefaultGuestDelayMs;
  guestShown = 0;
}

// A journal played again: no delays, no tones.
bool replaying = false;

// When a key or a tap can be read, by its hold.
uint64_t readyAt(const ScriptStep& step) {
  return step.relative ? holdFrom + step.readyAt : step.readyAt;
}

bool loadScript(const std::string& text, const std::string& source) {
  std::string error;
  std::vector<ScriptStep> steps;
  if (!parseKeyScript(text, steps, error)) {
    fprintf(stderr, "doviv-headless: %s: %s\n", source.c_str(), error.c_str());
    return false;
  }
  script = std::move(steps);
  nextStep = 0;
  startScreens();
  return true;
}

// The key script, whole, up to a size no script of keys needs.
bool readScript(const std::string& path, std::string& text) {
  constexpr size_t kMaxScript = 4u << 20;
  FILE* in = path == "-" ? stdin : fopen(path.c_str(), "rb");
  const std::string name = path == "-" ? "standard input" : quotedText(path);
  if (!in) {
    fprintf(stderr, "doviv-headless: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  char buf[65536];
  size_t n;
  bool tooLarge = false;
  while (!tooLarge && (n = fread(buf, 1, sizeof buf, in)) > 0) {
    if (text.size() + n > kMaxScript)
      tooLarge = true;
    else
      text.append(buf, n);
  }
  const int error = ferror(in) ? errno : 0;
  if (in != stdin) fclose(in);
  if (tooLarge) {
    fprintf(stderr, "doviv-headless: %s: a key script holds at most 4 MB\n", name.c_str());
    return false;
  }
  if (error) {
    fprintf(stderr, "doviv-headless: cannot read %s: %s\n", name.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

// Whether two paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool headlessStart(const HeadlessOptions& start) {
  options = start;
  virtualNow = 0;
  lastShot.clear();
  shotLost = false;
  std::string text;
  if (!options.keysPath.empty() && !readScript(options.keysPath, text)) return false;
  if (!loadScript(text, options.keysPath.empty() ? "keys" : quotedText(options.keysPath)))
    return false;
  const bool traceFile = !options.tracePath.empty() && options.tracePath != "-";
  if (traceFile && !options.keysPath.empty() && options.keysPath != "-" &&
      sameFile(options.tracePath, options.keysPath)) {
    fprintf(stderr, "doviv-headless: the trace %s is the key script\n",
            quotedText(options.tracePath).c_str());
    return false;
  }
  // The trace first: a folder of shots is made only once everything else is ready.
  FILE* out = nullptr;
  if (!options.tracePath.empty()) {
    out = traceFile ? fopen(options.tracePath.c_str(), "wb") : stdout;
    if (!out) {
      fprintf(stderr, "doviv-headless: cannot write %s: %s\n",
              quotedText(options.tracePath).c_str(), std::strerror(errno));
      return false;
    }
  }
  if (!options.shotsDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.shotsDir, ec);
    if (ec) {
      fprintf(stderr, "doviv-headless: cannot create %s: %s\n",
              quotedText(options.shotsDir).c_str(), ec.message().c_str());
      if (traceFile) {
        fclose(out);
        std::remove(options.tracePath.c_str());
      }
      return false;
    }
  }
  if (out) traceOpen(out);
  return true;
}

bool headlessSetScript(const std::string& text) {
  virtualNow = 0;
  lastShot.clear();
  return loadScript(text, "script");
}

void headlessSetStarveExitCode(int code) {
  starveExitCode = code;
}

void headlessSetStarveHandler(void (*handler)()) {
  starveHandler = handler;
}

void headlessSetOutOfKeysHandler(bool (*more)()) {
  outOfKeysHandler = more;
}

bool headlessAppendScript(const std::string& text) {
  std::string error;
  std::vector<ScriptStep> steps;
  if (!parseKeyScript(text, steps, error)) return false;
  script.insert(script.end(), steps.begin(), steps.end());
  return true;
}

void headlessSetMaxMs(uint64_t maxMs) {
  options.maxMs = maxMs;
}

const std::string& headlessLastShot() {
  return lastShot;
}

Input readInput() {
  takeDueShots();
  if (nextStep == script.size()) {
    if (!outOfKeysHandler || !outOfKeysHandler()) starve();
    takeDueShots();
    if (nextStep == script.size()) starve();
  }
  // The wait for a key starts: what was drawn leaves, as from the page.
  flushScreens();
  const ScriptStep& step = script[nextStep++];
  // A player who waits before typing: the clock runs on to the moment the key comes. A guest
  // types once its screen shows everything sent so far.
  advanceClock(readyAt(step));
  if (step.guest && !step.ahead) {
    while (!guestCaughtUp()) advanceClock(sent.back().at + guestDelayMs);
  }
  lastReadAt = virtualNow;
  Input input;
  if (step.guest) {
    input.origin = kFromGuest;
    input.shown = guestScreenShows();
  }
  // The origin is written only for the guest's, so that a one-screen trace stays as it was.
  if (step.kind == ScriptStep::kTap) {
    const char on[2] = {static_cast<char>(step.code), 0};
    traceBegin("tap");
    traceStr("on", step.code == kTapMessageLine ? "line" : on);
  } else {
    traceBegin("key");
    traceInt("code", step.code);
  }
  if (step.guest) {
    traceStr("from", "guest");
    traceInt("shown", input.shown);
  }
  traceEnd();
  if (step.kind == ScriptStep::kTap) {
    input.tap = step.code;
  } else {
    input.key = step.code;
  }
  return input;
}

bool keyWaiting() {
  takeDueShots();
  flushScreens();
  if (nextStep == script.size()) return false;
  const ScriptStep& step = script[nextStep];
  if (readyAt(step) > virtualNow) return false;
  return !step.guest || step.ahead || guestCaughtUp();
}

uint8_t northScreen() {
  return twoScreens && !alone ? kFromGuest : kFromHost;
}

uint32_t screenUpdateMark() {
  return feed ? feed->mark(hostScreen(), stamp()) : 0;
}

void startTone(uint16_t hertz) {
  if (replaying) return;
  traceBegin("tone");
  traceInt("hz", hertz);
  traceEnd();
  // As on the page, a stop with no tone sounding is not sent.
  if (feed && (hertz > 0 || toneOn)) feed->noteTone(hostScreen(), stamp(), hertz);
  toneOn = hertz > 0;
}

void stopTone() {
  if (replaying) return;
  traceBegin("tone_off");
  traceEnd();
  if (feed && toneOn) feed->noteTone(hostScreen(), stamp(), 0);
  toneOn = false;
}

void delayMs(uint32_t ms) {
  if (replaying) return;
  traceBegin("delay");
  traceInt("ms", ms);
  traceEnd();
  flushScreens();
  advanceClock(virtualNow + ms);
}

uint64_t nowMs() {
  return virtualNow;
}

void seedRandomFromClock() {
  seedRandom(options.seed);
}

void platformExit(int code) {
  traceBegin("exit");
  traceInt("code", code);
  traceEnd();
  if (feed) feed->end(hostScreen(), stamp());
  finish(code);
}

bool backendOpenDisplay() {
  return true;
}
void backendCloseDisplay() {}

// The journal, in the file --journal names, written whole at each change as the page keeps it
// (a new file renamed over the old: never half written); --resume names one to play again.
void journalStore(const char* text, size_t size) {
  if (options.journalPath.empty()) return;
  const std::string part = options.journalPath + ".part";
  FILE* out = fopen(part.c_str(), "wb");
  bool ok = out != nullptr;
  if (out) {
    ok = fwrite(text, 1, size, out) == size;
    ok = fclose(out) == 0 && ok;
  }
  if (!ok || std::rename(part.c_str(), options.journalPath.c_str()) != 0) {
    fprintf(stderr, "doviv-headless: cannot write the journal %s\n",
            quotedText(options.journalPath).c_str());
    finish(1);
  }
}

void journalDrop(bool full) {
  if (full)
    fprintf(stderr, "doviv-headless: the journal is full: this run can no longer be resumed\n");
  if (!options.journalPath.empty()) std::remove(options.journalPath.c_str());
}

bool journalToResume(const char*, const char*& given, size_t& size) {
  static std::string text;  // read through while the journal is played again
  text.clear();
  if (options.resumePath.empty()) return false;
  FILE* in = fopen(options.resumePath.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "doviv-headless: no journal %s: a fresh start\n",
            quotedText(options.resumePath).c_str());
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0 && text.size() <= kJournalMaxBytes)
    text.append(buf, n);
  fclose(in);
  given = text.data();
  size = text.size();
  return true;
}

void journalRefused(int why) {
  const char* what = why == kJournalVersion   ? "is from another build"
                     : why == kJournalDamaged ? "is damaged"
                                              : "does not fit the game";
  fprintf(stderr, "doviv-headless: the journal %s %s\n", quotedText(options.resumePath).c_str(),
          what);
  if (why == kJournalDiverged) platformExit(3);
}

void backendReplaying(bool on) {
  replaying = on;
}
