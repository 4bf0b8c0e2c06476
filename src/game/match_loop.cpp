/*
 * Runs the program from start-up to exit: a setup done once, a loop over games, and an inner loop
 * that plays a game and shows its result. The stages communicate through the shared game state:
 * lastKey carries the answer of the closing prompt into the next startGame, and gameFinished tells
 * whether a rewind has reopened the game.
 */
#include "game/game_state.h"
#include "game/program.h"
#include "game/prompts.h"
#include "game/resume.h"
#include "game/screens.h"
#include "game/setup_players.h"
#include "game/turn_loop.h"
#include "platform/catalogue.h"
#include "platform/screen_words.h"
#include "ui/closing_screen.h"
#include "ui/layout.h"
#include "ui/params_page.h"
#include "ui/screen.h"
#include "ui/title_screen.h"

namespace {}  // namespace

Text resultText() {
  // Tested before the stores, so an abandoned game is announced as interrupted whatever the score.
  if (game.currentMove == kAbandon) return tr("PARTIE INTERROMPUE");
  // A win takes 25 seeds, so 24 to 20 is a draw just as 24 to 24 is.
  if (game.board[North] < 25 && game.board[South] < 25)
    return tr("PLUS ASSEZ DE GRAINES : MATCH NUL");
  const Side winner = game.board[North] > 24 ? North : South;
  // A computer's plate reads " S niv 7 ", which the robot is named before.
  if (game.isComputer[winner])
    return tr("LA PARTIE EST GAGNEE PAR LE ROBOT%s", game.playerName[winner]);
  return tr("LA PARTIE EST GAGNEE PAR %s", game.playerName[winner]);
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
  // C, also preset before the first game, sets the players up again; after R they stay and only
  // the starter is asked for.
  if (game.lastKey == 'C') {
    setupPlayers();
  } else {
    askWhoStarts();
  }
  game.paramsAllowed = true;
}

}  // namespace

int runProgram(const StartOptions& start) {
  // Must precede the tr calls below, such as those giving the default names.
  setLanguage(start.language);
  startJournal(start);
  game.paramsAllowed = false;
  game.soundOn = !start.mute;
  game.adviceAllowed = true;
  game.showScores = false;
  game.playerName[South] = tr("SUD");
  game.playerName[North] = tr("NORD");
  startGraphics();
  drawParametersPage();
  drawBoard();
  drawTitle();
  for (const Message& rule : kRules) showMessage(tr(rule), kLightGreen, true);
  game.lastKey = 'C';

  for (;;) {
    startGame();
    // A rewind made at the result prompt sends the game back to play.
    do {
      game.gameFinished = false;
      sayResult(Text{});
      runTurnLoop();
      // Set outright because a rewind during play has flipped the flag. A rewind while the result
      // waits then turns true into false, and the loop resumes play.
      game.gameFinished = true;
      const Text result = resultText();
      sayResult(result);
      showMessage(result, kLightRed, true);
    } while (!game.gameFinished);

    showMessage(tr("Q : Quitter  /   R : Rejouer  /   C : Changer"), kGreen, false);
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
