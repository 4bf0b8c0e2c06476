#include "game/setup_players.h"

#include "game/game_state.h"
#include "game/prompts.h"
#include "game/screens.h"
#include "platform/catalogue.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace {

// A person's name, or a digit that gives the side to the computer at that level.
void enterPlayer(Side side, const Text& prompt, int color, const Message& label) {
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
      name = tr(label, key - '0');
    }
    if (key == 7 || key == 8) name.clear();
    drawPlayerNames(game.playerName[South], game.playerName[North]);
    // A level ends the entry at once, whatever its label's length; so do nine letters.
    if ((key == 13 && !name.empty()) || game.isComputer[side] || name.len >= 9) return;
  }
}

}  // namespace

void setupPlayers() {
  // TRANSLATORS: the plate of a computer player at a level (0-9), nine characters.
  enterPlayer(South, tr("JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"), 13,
              msg(" S niv %d "));
  enterPlayer(North, tr("JOUEUR NORD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"), 11,
              msg(" N niv %d "));
  askWhoStarts();
}

void askWhoStarts() {
  showMessage(tr("QUI COMMENCE ?  Taper S ou N"), kGreen, false);
  do {
    game.lastKey = foldKey(readGameKey());
  } while (game.lastKey != 'S' && game.lastKey != 'N');
  game.sideToMove = game.lastKey == 'S' ? South : North;
  game.otherSide = kNextCell[game.sideToMove];
}
