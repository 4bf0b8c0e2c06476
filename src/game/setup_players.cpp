#include "game/setup_players.h"

#include "game/game_state.h"
#include "game/prompts.h"
#include "game/screens.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace {

// A person's name, or a digit that gives the side to the computer at that level.
void enterPlayer(Side side, const Text& prompt, int color, const Text& labelStart) {
  // The side's own prompt: only its screen names it.
  const OwnedPrompt own(side == South ? kSouthScreen : kNorthScreen);
  Text& name = game.playerName[side];
  name.clear();
  game.isComputer[side] = false;
  showMessage(prompt, color, false);
  for (;;) {
    const uint8_t key = foldKey(readGameKey());
    game.lastKey = key;
    if (key > 64) name.push(key);
    if (key >= '0' && key <= '9') {
      game.isComputer[side] = true;
      game.levelChar[side] = key;
      name = labelStart;
      name.push(key);
      name.push(' ');
    }
    if (key == 7 || key == 8) name.clear();
    drawPlayerNames(game.playerName[South], game.playerName[North]);
    if ((key == 13 && !name.empty()) || name.len >= 9) return;
  }
}

}  // namespace

void setupPlayers() {
  enterPlayer(South, cp437("JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"), 13,
              cp437(" S niv "));
  enterPlayer(North, cp437("JOUEUR NORD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"), 11,
              cp437(" N niv "));
  askWhoStarts();
}

void askWhoStarts() {
  showMessage(cp437("QUI COMMENCE ?  Taper S ou N"), kGreen, false);
  do {
    game.lastKey = foldKey(readGameKey());
  } while (game.lastKey != 'S' && game.lastKey != 'N');
  game.sideToMove = game.lastKey == 'S' ? South : North;
  game.otherSide = kNextCell[game.sideToMove];
}
