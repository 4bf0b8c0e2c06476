// In-process runs of the game's procedures on the headless platform, with a trace.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/headless/headless.h"
#include "platform/random.h"
#include "platform/trace.h"
#include "ui/layout.h"
#include "ui/screen.h"

class InProcessGame {
 public:
  static constexpr int kStarvedInTest = 86;

  // Fresh program state, graphics started, the given keys to come.
  explicit InProcessGame(const std::string& keys) {
    resetGameState();
    game.playerName[South] = cp437("SUD");
    game.playerName[North] = cp437("NORD");
    seedRandom(1);
    headlessSetScript(keys);
    headlessSetStarveExitCode(kStarvedInTest);
    file_ = std::tmpfile();
    traceOpen(file_);
    startGraphics();
  }
  ~InProcessGame() {
    traceOpen(nullptr);
    std::fclose(file_);
  }
  // Every trace line written so far.
  std::vector<std::string> lines() {
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file_)) out.emplace_back(buffer);
    return out;
  }
  // The texts written on the message line, in order.
  static inline const std::string kMessageAt =
      "\"x\":" + std::to_string(kMessageX) + ",\"y\":" + std::to_string(kMessageY);
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.find(kMessageAt) == std::string::npos) continue;
      const size_t start = line.find("\"text\":\"") + 8;
      out.push_back(line.substr(start, line.rfind('"') - start));
    }
    return out;
  }
  bool traced(const std::string& fragment) {
    for (const std::string& line : lines())
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }

 private:
  FILE* file_;
};
