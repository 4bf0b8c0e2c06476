#include "engine/move_choice.h"

#include "engine/search.h"
#include "platform/random.h"
#include "ui/animation.h"
#include "ui/message_line.h"

void chooseComputerMove(MoveCode& move) {
  Text heading = cp437("Coup ");
  appendDecimal(heading, static_cast<long>(game.moveNumber));
  if (game.sideToMove == North) {
    heading.append(cp437("  -  Recherche  NORD"));
    showMessage(heading, 11, false);
  } else {
    heading.append(cp437("  -  Recherche   SUD"));
    showMessage(heading, 13, false);
  }

  game.bestScore = kScoreFloor;
  Text scoreLine;
  move = kAbandon;
  for (uint8_t pit = game.sideToMove + 1; pit <= game.sideToMove + 6; ++pit) {
    if (game.board[pit] == 0) continue;
    Board scratch = game.board;
    playMove(scratch, pit);
    const int16_t result = game.sideToMove == North
                               ? searchNorth(scratch, game.otherSide, 0, game.searchDepth)
                               : searchSouth(scratch, game.otherSide, 0, game.searchDepth);
    // The noise is drawn after the search, then the tie-break: this order fixes the stream.
    const int16_t score = static_cast<int16_t>(randomBelow(game.noiseRange) - result);
    if (score == game.bestScore && randomBelow(3) == 0) --game.bestScore;
    if (score > game.bestScore) {
      game.bestScore = score;
      move = pit;
    }
    appendDecimalRight(scoreLine, score, 7);
  }
  if (move < 14) flashMarker(move);
  if (game.showScores) showMessage(scoreLine, 15, true);
}
