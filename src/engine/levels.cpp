#include "engine/levels.h"

namespace {

// One band of a level's row: the depth used up to and including lastProgress.
struct DepthBand {
  uint8_t lastProgress;
  uint8_t depth;
};

constexpr int kMaxBands = 5;
struct LevelRow {
  uint8_t noiseRange;
  DepthBand bands[kMaxBands];  // ascending, bandCount of them
  uint8_t bandCount;
};

// The weak levels look two moves ahead with much noise, whatever the progress; the strong
// ones deepen as seeds leave the board.
constexpr LevelRow kLevelRows[10] = {
    {32, {{255, 0}}, 1},
    {16, {{255, 0}}, 1},
    {8, {{255, 0}}, 1},
    {3, {{16, 0}, {26, 1}, {53, 2}}, 3},
    {3, {{16, 1}, {30, 2}, {53, 3}}, 3},
    {3, {{10, 2}, {25, 3}, {41, 4}, {53, 5}}, 4},
    {3, {{6, 2}, {16, 3}, {36, 4}, {53, 6}}, 4},
    {3, {{3, 2}, {10, 4}, {22, 5}, {36, 6}, {53, 7}}, 5},
    {3, {{1, 3}, {15, 5}, {34, 6}, {41, 7}, {53, 9}}, 5},
    {3, {{6, 6}, {30, 7}, {40, 8}, {53, 9}}, 4},
};

constexpr int64_t kLateGameMove = 190;

}  // namespace

LevelSettings levelSettingsFor(uint8_t levelChar, uint8_t progress, int64_t moveNumber,
                               uint8_t emptyPitCount, uint8_t previousDepth) {
  LevelSettings settings{previousDepth, 3};
  if (levelChar >= '0' && levelChar <= '9') {
    const LevelRow& row = kLevelRows[levelChar - '0'];
    settings.noiseRange = row.noiseRange;
    // Past the last band of a strong level (progress above 53) the depth stays as it was.
    for (int i = 0; i < row.bandCount; ++i) {
      if (progress <= row.bands[i].lastProgress) {
        settings.searchDepth = row.bands[i].depth;
        break;
      }
    }
  }
  // Long games end in earnest: at least depth 6 and no more noise.
  if (moveNumber > kLateGameMove) {
    if (settings.searchDepth < 6) settings.searchDepth = 6;
    settings.noiseRange = 0;
  }
  // A single playable pit needs no search; this also covers the first move.
  if (emptyPitCount == 5) settings.searchDepth = 0;
  return settings;
}
