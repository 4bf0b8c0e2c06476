#pragma once

#include <cstdint>

// The level settings of the side to move: from its level, the progress, game.moveNumber
// and game.emptyPitCount, sets game.searchDepth and game.noiseRange for its search.
void updateLevelSettings(uint8_t progress);

// One game, turn after turn, until a store holds more than 24 seeds, an abandon, the ruin
// rule or an accepted stop offer.
void runTurnLoop();
