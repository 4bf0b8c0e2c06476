/*
 * Defines the shared state; assigning a fresh GameState resets fields added later too.
 */
#include "game/game_state.h"

GameState game;

void resetGameState() {
  game = GameState{};
}
