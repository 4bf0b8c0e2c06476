// What the page's analysis reads of the game: whether a game is over, and its moves. The
// analysis itself is a module of its own (analysis_module.cpp), fetched when the panel opens.
#include <emscripten.h>

#include "game/game_state.h"

namespace {

char moves[kHistorySize + 1];

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int webGameOver() {
  return game.gameFinished && game.moveNumber > 1 ? 1 : 0;
}

// The letters of the game's moves in order, as the history holds them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webGameMoves() {
  const int64_t count = game.moveNumber - 1 < kHistorySize ? game.moveNumber - 1 : kHistorySize;
  for (int64_t i = 0; i < count; ++i) moves[i] = game.moveHistory[i + 1];
  moves[count < 0 ? 0 : count] = '\0';
  return moves;
}
