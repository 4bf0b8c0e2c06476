#include "game/history.h"

#include <cstring>

#include "game/game_state.h"
#include "rules/board.h"
#include "ui/message_line.h"
#include "ui/screen.h"

void writeScoreText(char out[7]) {
  Text t;
  appendDecimalRight(t, game.board[South], 2);
  t.append(cp437(" - "));
  appendDecimalRight(t, game.board[North], 2);
  std::memcpy(out, t.data, 7);
}

void rewindToMove() {
  game.board = startBoard;
  game.emptyPitCount = 5;
  game.currentMove = 0;
  game.moveNumber = 1;
  game.drawOfferArmed = false;
  drawCounts();
  // Replay the recorded moves silently; at least one move is replayed.
  do {
    const char* letter = std::strchr(historyLetters, game.moveHistory[game.moveNumber]);
    game.currentMove = static_cast<MoveCode>(letter - historyLetters + 1);
    playMove(game.board, game.currentMove);
    drawCounts();
    ++game.moveNumber;
  } while (game.moveNumber != game.rewindTarget);
  game.rewindTarget = 0;
  ++game.rewindCount;
  game.gameFinished = !game.gameFinished;
  game.otherSide = cellOwner[game.currentMove];
  game.sideToMove = prevCell[game.otherSide];
  game.paramsAllowed = false;
  showMessage(cp437("Retour effectué"), 12, game.gameFinished);
  game.paramsAllowed = true;
}
