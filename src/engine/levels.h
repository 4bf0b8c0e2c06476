// Playing levels: the level of the side to move and the progress of the game give the
// next search its depth and noise.
#pragma once

#include <cstdint>

// Reads levelChar of the side to move, moveNumber and emptyPitCount from the game state;
// writes game.searchDepth and game.noiseRange.
void updateLevelSettings(uint8_t progress);

// The same rule as a pure function, for the analyser and the tests.
struct LevelSettings {
  uint8_t searchDepth;
  uint8_t noiseRange;
};
LevelSettings levelSettingsFor(uint8_t levelChar, uint8_t progress, int64_t moveNumber,
                               uint8_t emptyPitCount, uint8_t previousDepth);
