/*
 * Refreshes the empty-pit count that the turn loop's level settings read, then, if applyRuin
 * reports a ruin, announces it and stops the game through game.currentMove.
 */
#include "game/ruin_rule.h"

#include "game/game_state.h"
#include "game/prompts.h"
#include "platform/catalogue.h"
#include "platform/speaker.h"
#include "platform/timer.h"
#include "ui/layout.h"
#include "ui/screen.h"

void applyRuinRule() {
  game.emptyPitCount = countEmptyPits(game.board, game.sideToMove);
  if (!applyRuin(game.board, game.sideToMove)) return;

  playSound(440);
  delayMs(200);
  stopTone();
  showMessage(tr("LE JOUEUR RUINE RECOIT LES GRAINS DE L'ADVERSAIRE"), kGreen, true);
  // Whatever was pressed at the prompt, the game ends here.
  game.currentMove = kGameStopped;
  drawCounts(game.board);
}
