// The headless platform: a virtual clock, a key script, a trace and screenshots.
#pragma once

#include <cstdint>
#include <string>

struct HeadlessOptions {
  uint64_t seed = 1;
  std::string keysPath;     // "" for none, "-" for standard input
  std::string tracePath;    // "" for none
  std::string shotsDir;     // "" for none
  uint64_t maxMs = 0;       // 0 for no bound
  std::string journalPath;  // "" for none: where the run's journal is kept
  std::string resumePath;   // "" for none: a journal to play again first
};

// Reads the key script and opens the trace. On a bad script, writes the reason to
// stderr and returns false.
bool headlessStart(const HeadlessOptions& options);
// Replaces the key script with one given as text (for in-process tests).
// Starts the virtual clock again at 0.
bool headlessSetScript(const std::string& script);
// The exit code of a run that starves (0 for the driver). In-process tests set another,
// so that a test which runs out of keys fails instead of ending the test program quietly.
void headlessSetStarveExitCode(int code);
// A fuzzer's way back: called when a run starves, before anything else (it must not return
// to the game). nullptr restores the default.
void headlessSetStarveHandler(void (*handler)());
// A fuzzer's way on when the script runs out at a read: more() may append steps with
// headlessAppendScript and return true, and the read goes on with them; when it returns
// false, or appends nothing, the run starves. nullptr restores the default.
void headlessSetOutOfKeysHandler(bool (*more)());
// Appends the steps of a script (read on its own: no hold carries over) to the one being
// typed; false, changing nothing, when it is not a good script. The screens stay as the
// script began: guest keys make a two-screen game only from a script's start.
bool headlessAppendScript(const std::string& text);
// The bound on the virtual clock (0 for none), as --max-ms sets it.
void headlessSetMaxMs(uint64_t maxMs);
// The name of the last shot the script asked for ("" for none yet), written or not.
const std::string& headlessLastShot();

// The visible page with the palette in force, as a 640x350 RGB PNG.
bool writeVisiblePagePng(const std::string& path);
// Page 0 or 1 the same way, shown or not.
bool writePagePng(int page, const std::string& path);
