#include "rules/ruin_rule.h"

#include "game/game_state.h"
#include "platform/speaker.h"
#include "platform/timer.h"
#include "ui/message_line.h"
#include "ui/screen.h"

void applyRuinRule() {
  uint8_t empty = 0;
  for (int pit = game.sideToMove + 1; pit <= game.sideToMove + 6; ++pit)
    if (game.board[pit] == 0) ++empty;
  game.emptyPitCount = empty;
  if (empty != 6) return;

  // The ruined side receives what is left on the opponent's row.
  for (int pit = game.otherSide + 1; pit <= game.otherSide + 6; ++pit) game.board[pit] = 0;
  game.board[game.sideToMove] = 48 - game.board[game.otherSide];

  playSound(440);
  delayMs(200);
  stopTone();
  showMessage(cp437("LE JOUEUR RUINE RECOIT LES GRAINS DE L'ADVERSAIRE"), 2, true);
  // Whatever was pressed at the prompt, the game ends here.
  game.currentMove = kGameStopped;
  drawCounts();
}
