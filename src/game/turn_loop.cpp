#include "game/turn_loop.h"

#include <cstdlib>

#include "engine/levels.h"
#include "game/computer_move.h"
#include "game/game_state.h"
#include "game/history.h"
#include "game/move_entry.h"
#include "game/params_screen.h"
#include "game/prompts.h"
#include "game/ruin_rule.h"
#include "game/screens.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "rules/board.h"
#include "ui/animation.h"
#include "ui/screen.h"

namespace {

// In checked builds every move is followed by a look at the board: 48 seeds, none lost.
void checkBoard() {
#ifdef DOVIV_CHECK_INVARIANTS
  if (!boardIsSound(game.board)) std::abort();
#endif
}

// A, then O, abandons; P opens the parameters screen; other keys waiting are dropped.
// A person's turn is its own from this poll on: another screen's key is dropped here.
void pollKeyboard() {
  const OwnedPrompt turn(kTurnScreen);
  Input input;
  if (!pollGameInput(input)) return;
  if (input.tap != kTapNone) return;  // a tap between moves does nothing
  game.lastKey = foldKey(input.key);
  if (game.lastKey == 'A') {
    const OwnedPrompt question(ownerOpenedBy(input));
    if (confirmInterrupt()) game.currentMove = kAbandon;
  } else if (game.lastKey == 'P') {
    const OwnedPrompt params(ownerOpenedBy(input));
    showParametersScreen();
  }
}

void recordMove() {
  if (game.moveNumber > kHistorySize) return;  // later moves are played, not recorded
  game.moveHistory[game.moveNumber] = kHistoryLetters[game.currentMove - 1];
  if (game.moveNumber % 20 == 0) writeScoreText(game.scoreSnapshots[game.moveNumber / 20]);
}

// Near the end, offer to stop a game the search judges even: armed after a move whose
// number is a multiple of 7, evaluated after the next one. Answers true when a rewind was
// made at the offer's score line: the turn then ends there, on the rewound position.
bool stopOffer() {
  if (game.board[North] + game.board[South] <= 43) return false;
  if (game.drawOfferArmed) {
    MoveCode discarded = 0;
    const uint32_t rewindsBefore = game.rewindCount;
    chooseComputerMove(discarded, kStopOfferDepth);
    // The score belongs to a position that is gone: no question, no move number, no ruin.
    if (game.rewindCount != rewindsBefore) return true;
    if (std::abs(game.bestScore) < 200 && confirmInterrupt()) game.currentMove = kGameStopped;
    game.drawOfferArmed = false;
  } else {
    game.drawOfferArmed = game.moveNumber % 7 == 0;
  }
  return false;
}

// Only a rewind to the last move of a game ended by ruin can give the turn to a side with
// no seed: the rule then ends that game again, as it did in play.
bool sideToMoveIsRuined() {
  return countEmptyPits(game.board, game.sideToMove) == 6;
}

}  // namespace

void updateLevelSettings(uint8_t progress) {
  const LevelSettings settings =
      levelSettingsFor(game.levelChar[game.sideToMove], progress, game.moveNumber,
                       game.emptyPitCount, game.searchDepth);
  game.searchDepth = settings.searchDepth;
  game.noiseRange = settings.noiseRange;
}

void runTurnLoop() {
  for (;;) {
    if (sideToMoveIsRuined()) {
      applyRuinRule();
      return;
    }
    const uint8_t progress = game.emptyPitCount + game.board[South] + game.board[North];
    updateLevelSettings(progress);

    do {
      pollKeyboard();
      if (game.currentMove == kAbandon) return;
      if (game.isComputer[game.sideToMove])
        chooseComputerMove(game.currentMove, game.searchDepth);
      else
        enterHumanMove(game.currentMove);
      if (game.currentMove == kAbandon) return;
    } while (game.board[game.currentMove] == 0);

    recordMove();
    playSound(262);
    // The rule plays the move once; the screen shows what it reported.
    Board after = game.board;
    MoveEffect effect;
    playMove(after, game.currentMove, effect);
    animateSowing(game.board, game.currentMove, effect, game.soundOn);
    delayMs(1000);
    game.board = after;
    showCaptures(effect);
    drawCounts(game.board);
    checkBoard();

    game.sideToMove = game.otherSide;
    game.otherSide = kNextCell[game.sideToMove];
    if (stopOffer()) continue;
    ++game.moveNumber;
    applyRuinRule();
    checkBoard();

    if (game.board[North] > 24 || game.board[South] > 24 || game.currentMove == kGameStopped)
      return;
  }
}
