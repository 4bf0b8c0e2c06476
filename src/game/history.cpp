#include "game/history.h"

#include <cstring>

#include "game/game_state.h"
#include "game/prompts.h"
#include "platform/catalogue.h"
#include "rules/board.h"
#include "ui/layout.h"
#include "ui/screen.h"

void writeScoreText(char out[7]) {
  Text t;
  appendDecimalRight(t, game.board[South], 2);
  t.append(cp437(" - "));
  appendDecimalRight(t, game.board[North], 2);
  std::memcpy(out, t.data, 7);
}

void rewindToMove() {
  game.board = kStartBoard;
  game.emptyPitCount = 5;
  game.currentMove = 0;
  game.moveNumber = 1;
  game.drawOfferArmed = false;
  drawCounts(game.board);
  // Replay the recorded moves silently; at least one move is replayed.
  do {
    const char* letter = std::strchr(kHistoryLetters, game.moveHistory[game.moveNumber]);
    game.currentMove = static_cast<MoveCode>(letter - kHistoryLetters + 1);
    playMove(game.board, game.currentMove);
    drawCounts(game.board);
    ++game.moveNumber;
  } while (game.moveNumber != game.rewindTarget);
  game.rewindTarget = 0;
  ++game.rewindCount;
  // Tells the match loop that a game whose result was on show goes on (see gameFinished).
  game.gameFinished = !game.gameFinished;
  game.otherSide = kCellOwner[game.currentMove];
  game.sideToMove = kPrevCell[game.otherSide];
  game.paramsAllowed = false;
  showMessage(tr("Retour effectué"), kLightRed, game.gameFinished);
  game.paramsAllowed = true;
}
