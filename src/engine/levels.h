// Playing levels: the level of the side to move and the progress of the game give the
// next search its depth and noise.
#pragma once

#include <cstdint>

struct LevelSettings {
  uint8_t searchDepth;
  uint8_t noiseRange;
};
// A level '0'..'9' (any other character keeps previousDepth and the noise of 3), the
// progress (empty pits of the side to move plus both stores), the move number and the
// empty pit count give the depth and noise of the next search.
LevelSettings levelSettingsFor(uint8_t levelChar, uint8_t progress, int64_t moveNumber,
                               uint8_t emptyPitCount, uint8_t previousDepth);
