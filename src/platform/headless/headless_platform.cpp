// The headless platform: time is virtual, keys come from a script, tones and delays
// go to the trace, and the program ends when the script runs out.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/headless/key_script.h"
#include "platform/keyboard.h"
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

std::string shotPath(const std::string& name) {
  return (std::filesystem::path(options.shotsDir) / (name + ".png")).string();
}

void writeShot(const std::string& name) {
  lastShot = name;
  if (options.shotsDir.empty()) return;
  if (!writeVisiblePagePng(shotPath(name)))
    fprintf(stderr, "doviv-headless: cannot write %s\n", shotPath(name).c_str());
}

// Nothing more will be typed: the run ends as if the player had walked away.
[[noreturn]] void starve() {
  writeShot("final");
  traceBegin("starved");
  traceEnd();
  if (starveHandler) starveHandler();
  traceClose();
  fflush(stdout);
  std::exit(starveExitCode);
}

void advanceClock(uint64_t to) {
  if (to > virtualNow) virtualNow = to;
  if (options.maxMs != 0 && virtualNow > options.maxMs) starve();
}

// Shots whose keys have all been read are taken before the keyboard is looked at again.
void takeDueShots() {
  while (nextStep < script.size() && script[nextStep].kind == ScriptStep::kShot) {
    writeShot(script[nextStep].shotName);
    ++nextStep;
  }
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
  return true;
}

}  // namespace

bool headlessStart(const HeadlessOptions& start) {
  options = start;
  virtualNow = 0;
  lastShot.clear();
  std::string text;
  if (options.keysPath == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!options.keysPath.empty()) {
    std::ifstream in(options.keysPath, std::ios::binary);
    if (!in) {
      fprintf(stderr, "doviv-headless: cannot read %s\n", options.keysPath.c_str());
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!loadScript(text, options.keysPath.empty() ? "keys" : options.keysPath)) return false;
  if (!options.shotsDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.shotsDir, ec);
    if (ec) {
      fprintf(stderr, "doviv-headless: cannot create %s\n", options.shotsDir.c_str());
      return false;
    }
  }
  if (!options.tracePath.empty()) {
    FILE* out = options.tracePath == "-" ? stdout : fopen(options.tracePath.c_str(), "wb");
    if (!out) {
      fprintf(stderr, "doviv-headless: cannot write %s\n", options.tracePath.c_str());
      return false;
    }
    traceOpen(out);
  }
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

void headlessSetMaxMs(uint64_t maxMs) {
  options.maxMs = maxMs;
}

const std::string& headlessLastShot() {
  return lastShot;
}

uint8_t readKey() {
  takeDueShots();
  if (nextStep == script.size()) starve();
  const ScriptStep& step = script[nextStep++];
  // A player who waits before typing: the clock runs on to the moment the key comes.
  advanceClock(step.readyAt);
  traceBegin("key");
  traceInt("code", step.code);
  traceEnd();
  return step.code;
}

bool keyWaiting() {
  takeDueShots();
  return nextStep < script.size() && script[nextStep].readyAt <= virtualNow;
}

void startTone(uint16_t hertz) {
  traceBegin("tone");
  traceInt("hz", hertz);
  traceEnd();
}

void stopTone() {
  traceBegin("tone_off");
  traceEnd();
}

void delayMs(uint32_t ms) {
  traceBegin("delay");
  traceInt("ms", ms);
  traceEnd();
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
  traceClose();
  fflush(stdout);
  std::exit(code);
}

bool backendOpenDisplay() {
  return true;
}
void backendCloseDisplay() {}
