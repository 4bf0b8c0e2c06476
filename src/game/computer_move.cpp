/*
 * Carries out a computer's turn on screen: it announces the search, has chooseMove score the pits,
 * then shows the outcome without playing the move itself.
 */
#include "game/computer_move.h"

#include "engine/move_choice.h"
#include "game/prompts.h"
#include "platform/catalogue.h"
#include "platform/random.h"
#include "ui/animation.h"
#include "ui/layout.h"

void chooseComputerMove(MoveCode& move, uint8_t depth) {
  const long number = static_cast<long>(game.moveNumber);
  if (game.sideToMove == North) {
    showMessage(tr("Coup %d  -  Recherche  NORD", number), kLightCyan, false);
  } else {
    showMessage(tr("Coup %d  -  Recherche   SUD", number), kLightMagenta, false);
  }

  const MoveChoice choice =
      chooseMove(game.board, game.sideToMove, depth, game.noiseRange, randomBelow);
  game.bestScore = choice.bestScore;
  // A pit of 0 means that no pit held a seed, which is told to the caller as kAbandon.
  move = choice.pit == 0 ? kAbandon : choice.pit;
  Text scoreLine;
  for (int i = 0; i < choice.candidateCount; ++i)
    appendDecimalRight(scoreLine, choice.scores[i], 7);
  // kAbandon is 14, so there is no flash when there is no pit to point at.
  if (move < 14) flashMarker(move, game.soundOn);
  // This comes last, with move already set, because a key pressed at the score display can still
  // change move.
  if (game.showScores) showMessage(scoreLine, kWhite, true);
}
