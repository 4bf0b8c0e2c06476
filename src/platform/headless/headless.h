// The headless platform: a virtual clock, a key script, a trace and screenshots.
#pragma once

#include <cstdint>
#include <string>

struct HeadlessOptions {
  uint64_t seed = 1;
  std::string keysPath;   // "" for none, "-" for standard input
  std::string tracePath;  // "" for none
  std::string shotsDir;   // "" for none
  uint64_t maxMs = 0;     // 0 for no bound
};

// Reads the key script and opens the trace. On a bad script, writes the reason to
// stderr and returns false.
bool headlessStart(const HeadlessOptions& options);
// Replaces the key script with one given as text (for in-process tests).
bool headlessSetScript(const std::string& script);

// The visible page with the palette in force, as a 640x350 RGB PNG.
bool writeVisiblePagePng(const std::string& path);
