/*
 * Runs the parameters dialogue on page 1, working directly on the shared game state.
 * drawParametersPage prepares the fixed parts beforehand; showParametersScreen adds the current
 * values, shows the page and obeys keys until SPACE. Settings change at once, while a rewind is
 * only noted in game.rewindTarget, where 0 means none, and carried out after the return to page 0.
 */
#include "ui/params_screen.h"

#include "game/game_state.h"
#include "game/history.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "ui/message_line.h"
#include "ui/title_screen.h"

namespace {

constexpr Text kEntries[7] = {
    cp437("1. Joueur NORD :"),        cp437("2. Joueur SUD :"),  cp437("3. Effets sonores :"),
    cp437("4. Accès aux conseils :"), cp437("5. Sauvegarder :"), cp437("6. Charger :"),
    cp437("7. Retour au coup n°"),
};
constexpr Text kInoperative = cp437("Inopérant");
// The code of the superscript two in code page 437, the character set of the texts here.
constexpr uint8_t kSuperscriptTwo = 253;

Text oneChar(uint8_t c) {
  Text t;
  t.push(c);
  return t;
}

void eraseMoveNumberField() {
  Bar(180, 274, 230, 290);
}

// Key 7: a move number of up to 3 digits to go back to, accepted with Enter when it lies
// within the moves played; below 2 it becomes 2.
void enterRewindTarget(uint8_t cappedMoveNumber) {
  // Light red while the number is being typed.
  SetColor(12);
  Text field;
  eraseMoveNumberField();
  for (;;) {
    uint8_t key = foldKey(readKey());
    if (key >= '0' && key <= '9') field.push(key);
    // A fourth digit is treated as key 7, which empties the field: typing 1, 2, 3, 4 leaves
    // nothing.
    if (field.len > 3) key = 7;
    // Backspace (8) also drops the whole number, not just its last digit.
    if (key == 7 || key == 8) {
      field.clear();
      eraseMoveNumberField();
    }
    OutTextXY(180, 276, field);
    int value = 0;
    // Recomputed from the digits at each key: "12" gives 1, then 1 * 10 + 2 = 12. An empty field
    // gives 0, and three digits at most keep the value within int16_t.
    for (int i = 0; i < field.len; ++i) value = value * 10 + (field[i] - '0');
    game.rewindTarget = static_cast<int16_t>(value);
    // Enter on a number beyond the limit is ignored and the digits stay for correction.
    if (key == 13 && game.rewindTarget >= 0 && game.rewindTarget <= cappedMoveNumber) break;
  }
  // Enter on an empty field also ends up here. The caller asks for a number only when the limit is
  // above 1, so 2 is within it.
  if (game.rewindTarget < 2) {
    game.rewindTarget = 2;
    field = cp437("2");
  }
  // Back to yellow, which drawSettingWords also needs, as it sets no colour of its own.
  SetColor(14);
  eraseMoveNumberField();
  OutTextXY(180, 276, field);
}

// Also writes to the game state: the current row's score snapshot is refreshed before it is drawn.
// With 45 moves that is row 3, as 44 / 20 + 1 = 3.
void drawHistory(int shownMoves) {
  Bar(290, 52, 633, 306);
  SetColor(7);
  for (int m = 1; m <= shownMoves; ++m) {
    const int row = (m - 1) / 20 + 1;
    const int place = (m - 1) % 20 + 1;
    OutTextXY(286 + 13 * place, 42 + 18 * row, oneChar(static_cast<uint8_t>(game.moveHistory[m])));
  }
  // The running row always shows the score as it stands now.
  const int currentRow = shownMoves > 0 ? (shownMoves - 1) / 20 + 1 : 1;
  writeScoreText(game.scoreSnapshots[currentRow]);
  SetColor(14);
  // One character at a time, so that the column keeps its pitch in a proportional font.
  for (int k = 1; k <= currentRow; ++k)
    for (int j = 1; j <= 7; ++j)
      OutTextXY(564 + 8 * j, 42 + 18 * k,
                oneChar(static_cast<uint8_t>(game.scoreSnapshots[k][j - 1])));
}

}  // namespace

void drawParametersPage() {
  SetActivePage(1);
  ClearViewPort();
  SetColor(8);
  SetTextStyle(SmallFont, HorizDir, 5);
  Text title = cp437("Gestion des paramètres   D O V I V   ");
  title.append(creditLine);
  OutTextXY(324, 4, title);
  Rectangle(5, 21, 635, 308);
  Line(240, 21, 240, 308);
  Line(240, 50, 635, 50);

  SetColor(2);
  SetTextJustify(LeftText, TopText);
  for (int n = 1; n <= 7; ++n) OutTextXY(20, 36 + 40 * (n - 1), kEntries[n - 1]);
  for (int r = 1; r <= 13; ++r) {
    Text label;
    appendDecimalRight(label, 20 * r, 3);
    OutTextXY(256, 42 + 18 * r, label);
  }
  SetTextJustify(CenterText, TopText);
  OutTextXY(445, 28, cp437("Historique de la partie en cours"));
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(319, 310, cp437("Taper le numéro du paramètre à modifier ( 3, 4 ou 7)"));
  SetTextStyle(SmallFont, HorizDir, 4);
  SetColor(2);
  OutTextXY(319, 333, cp437("ESPACE  pour  continuer."));
  SetActivePage(0);
}

// Draws on the active page in the current colour and font, so call it only while this screen is
// up.
void drawSettingWords() {
  Bar(70, 134, 150, 150);
  OutTextXY(70, 134, game.soundOn ? cp437("Activés") : cp437("Supprimés"));
  Bar(70, 174, 150, 190);
  OutTextXY(70, 174, game.adviceAllowed ? cp437("Autorisé") : cp437("Refusé"));
}

void showParametersScreen() {
  SetActivePage(1);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 5);
  SetTextJustify(LeftText, TopText);
  Bar(70, 54, 200, 70);
  OutTextXY(70, 54, game.playerName[North]);
  Bar(70, 94, 200, 110);
  OutTextXY(70, 94, game.playerName[South]);
  OutTextXY(70, 214, kInoperative);
  OutTextXY(70, 254, kInoperative);
  drawSettingWords();

  // The highest move key 7 accepts, held to what the history can store.
  const uint8_t capped =
      static_cast<uint8_t>(game.moveNumber <= kHistorySize ? game.moveNumber : kHistorySize);
  eraseMoveNumberField();
  Text number;
  appendDecimalRight(number, static_cast<long>(game.moveNumber), 3);
  OutTextXY(180, 276, number);
  // The history shows one move fewer than moveNumber: at move 21 it has 20 letters, just filling
  // row 1.
  drawHistory(
      static_cast<int>(game.moveNumber - 1 < kHistorySize ? game.moveNumber - 1 : kHistorySize));

  SetVisualPage(1);
  // Clears any earlier target, so that leaving without key 7 rewinds nothing.
  game.rewindTarget = 0;
  for (;;) {
    const uint8_t key = foldKey(readKey());
    if (key == ' ') break;
    if (key == '3') {
      game.soundOn = !game.soundOn;
      drawSettingWords();
    } else if (key == '4') {
      game.adviceAllowed = !game.adviceAllowed;
      drawSettingWords();
    } else if (key == '7') {
      // At move 1 the key does nothing, since the smallest target is 2.
      if (capped > 1) enterRewindTarget(capped);
    } else if (key == kSuperscriptTwo) {
      // Nothing on this page changes to show it.
      game.showScores = !game.showScores;
    }
  }

  SetTextJustify(CenterText, TopText);
  SetActivePage(0);
  SetVisualPage(0);
  while (keyWaiting()) readKey();
  // Positive only if key 7 was used. Runs last, with page 0 active and the waiting keys dropped.
  if (game.rewindTarget > 0) rewindToMove();
}
