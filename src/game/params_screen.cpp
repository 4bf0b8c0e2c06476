/*
 * Handles the keys of the parameters page until SPACE. Settings change at once, but a rewind is
 * only noted in game.rewindTarget and carried out after the page is closed, with 0 meaning that
 * none was asked for.
 */
#include "game/params_screen.h"

#include "game/game_state.h"
#include "game/history.h"
#include "game/prompts.h"
#include "game/screens.h"
#include "ui/layout.h"
#include "ui/params_page.h"

namespace {

constexpr uint8_t kSuperscriptTwo = 253;

// Key 7: a move number of up to 3 digits to go back to, accepted with Enter when it lies
// within the moves played; below 2 it becomes 2.
void enterRewindTarget(uint8_t cappedMoveNumber) {
  Text field;
  eraseMoveNumberField();
  for (;;) {
    uint8_t key = foldKey(readGameKey());
    if (key >= '0' && key <= '9') field.push(key);
    // A fourth digit is turned into the clearing code 7, so typing 1234 empties the field instead
    // of keeping 123.
    if (field.len > 3) key = 7;
    if (key == 7 || key == 8) {
      field.clear();
      eraseMoveNumberField();
    }
    drawMoveNumberField(field, kLightRed);
    int value = 0;
    for (int i = 0; i < field.len; ++i) value = value * 10 + (field[i] - '0');
    game.rewindTarget = static_cast<int16_t>(value);
    // An empty field counts as 0 and is accepted too; it then becomes 2 below.
    if (key == 13 && game.rewindTarget >= 0 && game.rewindTarget <= cappedMoveNumber) break;
  }
  // rewindToMove replays a move before it compares, so 2 is the lowest target at which it can
  // stop.
  if (game.rewindTarget < 2) {
    game.rewindTarget = 2;
    field = cp437("2");
  }
  eraseMoveNumberField();
  drawMoveNumberField(field, kYellow);
}

}  // namespace

void showParametersScreen() {
  // Each snapshot slot covers 20 moves: 45 moves give 44 / 20 + 1 = 3, and the limit of 255 gives
  // 13, the last slot.
  const int shownMoves =
      static_cast<int>(game.moveNumber - 1 < kHistorySize ? game.moveNumber - 1 : kHistorySize);
  // The running row always shows the score as it stands now.
  writeScoreText(game.scoreSnapshots[shownMoves > 0 ? (shownMoves - 1) / 20 + 1 : 1]);
  showParametersPage(game.playerName[North], game.playerName[South], game.soundOn,
                     game.adviceAllowed, game.moveNumber, game.moveHistory, game.scoreSnapshots,
                     shownMoves);

  const uint8_t capped =
      static_cast<uint8_t>(game.moveNumber <= kHistorySize ? game.moveNumber : kHistorySize);
  game.rewindTarget = 0;
  for (;;) {
    const uint8_t key = foldKey(readGameKey());
    if (key == ' ') break;
    if (key == '3') {
      game.soundOn = !game.soundOn;
      drawSettingWords(game.soundOn, game.adviceAllowed);
    } else if (key == '4') {
      game.adviceAllowed = !game.adviceAllowed;
      drawSettingWords(game.soundOn, game.adviceAllowed);
    } else if (key == '7') {
      // With no move played capped is 1 and there is nothing to go back to, so the key is ignored.
      if (capped > 1) enterRewindTarget(capped);
    } else if (key == kSuperscriptTwo) {
      game.showScores = !game.showScores;
    }
  }

  closeParametersPage();
  emptyKeyboard();
  // Runs after the page is closed, since the rewind redraws the counts and shows its own notice.
  if (game.rewindTarget > 0) rewindToMove();
}
