// The turn's level settings read the side to move from the game state.
#include <gtest/gtest.h>

#include "game/game_state.h"
#include "game/turn_loop.h"

namespace {

TEST(LevelSettingsOfTheTurn, ReadsTheSideToMoveAndWritesTheGame) {
  resetGameState();
  game.levelChar[North] = '9';
  game.levelChar[South] = '3';
  game.sideToMove = North;
  game.moveNumber = 40;
  game.emptyPitCount = 1;
  game.searchDepth = 12;
  game.noiseRange = 0;
  updateLevelSettings(41);
  EXPECT_EQ(game.searchDepth, 9);
  EXPECT_EQ(game.noiseRange, 3);
  game.sideToMove = South;
  updateLevelSettings(20);
  EXPECT_EQ(game.searchDepth, 1);
  resetGameState();
}

}  // namespace
