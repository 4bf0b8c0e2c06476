#include "game/game_state.h"
#include "game/program.h"
#include "game/prompts.h"
#include "game/resume.h"
#include "game/screens.h"
#include "game/setup_players.h"
#include "game/turn_loop.h"
#include "ui/closing_screen.h"
#include "ui/layout.h"
#include "ui/params_page.h"
#include "ui/screen.h"
#include "ui/title_screen.h"

namespace {

// A computer's label reads " S niv 7 ": its 3rd, 4th and 6th characters are a blank, n and v.
bool isComputerLabel(const Text& name) {
  return name.len >= 6 && name[2] == ' ' && name[3] == 'n' && name[5] == 'v';
}

}  // namespace

Text resultText() {
  if (game.currentMove == kAbandon) return cp437("PARTIE INTERROMPUE");
  if (game.board[North] < 25 && game.board[South] < 25)
    return cp437("PLUS ASSEZ DE GRAINES : MATCH NUL");
  Text text = cp437("LA PARTIE EST GAGNEE PAR ");
  const Text& winner = game.board[North] > 24 ? game.playerName[North] : game.playerName[South];
  if (isComputerLabel(winner)) text.append(cp437("LE ROBOT"));
  text.append(winner);
  return text;
}

namespace {

void startGame() {
  game.board = kStartBoard;
  game.emptyPitCount = 5;
  game.currentMove = 0;
  game.moveNumber = 1;
  game.rewindTarget = 0;
  game.cursorColumn[North] = 2;
  game.cursorColumn[South] = 3;
  game.drawOfferArmed = false;
  drawCounts(game.board);
  drawPlayerNames(game.playerName[South], game.playerName[North]);
  if (game.lastKey == 'C') {
    setupPlayers();
  } else {
    askWhoStarts();
  }
  game.paramsAllowed = true;
}

}  // namespace

int runProgram(const StartOptions& start) {
  startJournal(start);
  game.paramsAllowed = false;
  game.soundOn = !start.mute;
  game.adviceAllowed = true;
  game.showScores = false;
  game.playerName[South] = cp437("SUD");
  game.playerName[North] = cp437("NORD");
  startGraphics();
  drawParametersPage();
  drawBoard();
  drawTitle();
  for (const Text& rule : kRules) showMessage(rule, kLightGreen, true);
  game.lastKey = 'C';

  for (;;) {
    startGame();
    // A rewind made at the result prompt sends the game back to play.
    do {
      game.gameFinished = false;
      runTurnLoop();
      game.gameFinished = true;
      showMessage(resultText(), kLightRed, true);
    } while (!game.gameFinished);

    showMessage(cp437("Q : Quitter  /   R : Rejouer  /   C : Changer"), kGreen, false);
    do {
      game.lastKey = foldKey(readGameKey());
    } while (game.lastKey != 'C' && game.lastKey != 'Q' && game.lastKey != 'R');
    if (game.lastKey == 'Q') break;
  }

  showMessage(Text{}, kBlack, false);
  game.paramsAllowed = false;
  showClosingPanel();
  waitForSpace();
  endJournal();
  closeGraphics();
  return 0;
}
