/*
 * Paints page 1 from values passed in as arguments and reads no keys itself. drawParametersPage
 * has to run first, because showParametersPage wipes and rewrites only the values that change.
 * Page 1 then stays active, so drawSettingWords and the move number field functions update what
 * the player sees, until closeParametersPage goes back to page 0. Each Bar clears with the fill
 * style in force, which nothing here sets.
 */
#include "ui/params_page.h"

#include "platform/catalogue.h"
#include "platform/graphics.h"
#include "ui/layout.h"
#include "ui/title_screen.h"

namespace {

constexpr Message kEntries[7] = {
    msg("1. Joueur NORD :"),        msg("2. Joueur SUD :"),  msg("3. Effets sonores :"),
    msg("4. Accès aux conseils :"), msg("5. Sauvegarder :"), msg("6. Charger :"),
    msg("7. Retour au coup n°"),
};
constexpr Message kInoperative = msg("Inopérant");

Text oneChar(uint8_t c) {
  Text t;
  t.push(c);
  return t;
}

// Twenty moves fill a row: move 21 gives row 2, place 1, and lands at x 299, y 78. Both arrays are
// read from index 1.
void drawHistory(const char* moveHistory, const char (*scoreSnapshots)[7], int shownMoves) {
  Bar(290, 52, 633, 306);
  SetColor(kLightGray);
  for (int m = 1; m <= shownMoves; ++m) {
    const int row = (m - 1) / 20 + 1;
    const int place = (m - 1) % 20 + 1;
    OutTextXY(286 + 13 * place, 42 + 18 * row, oneChar(static_cast<uint8_t>(moveHistory[m])));
  }
  // With no move played, row 1 still shows its score.
  const int currentRow = shownMoves > 0 ? (shownMoves - 1) / 20 + 1 : 1;
  SetColor(kYellow);
  // One character at a time, so that the column keeps its pitch in a proportional font.
  for (int k = 1; k <= currentRow; ++k)
    for (int j = 1; j <= 7; ++j)
      OutTextXY(564 + 8 * j, 42 + 18 * k, oneChar(static_cast<uint8_t>(scoreSnapshots[k][j - 1])));
}

}  // namespace

void drawParametersPage() {
  SetActivePage(1);
  ClearViewPort();
  SetColor(kDarkGray);
  SetTextStyle(SmallFont, HorizDir, 5);
  Text title = tr("Gestion des paramètres   D O V I V   ");
  title.append(tr(kCreditLine));
  // The title takes the justification in force; startGraphics sets CenterText.
  OutTextXY(324, 4, title);
  Rectangle(5, 21, 635, 308);
  Line(240, 21, 240, 308);
  Line(240, 50, 635, 50);

  SetColor(kGreen);
  SetTextJustify(LeftText, TopText);
  for (int n = 1; n <= 7; ++n) OutTextXY(20, 36 + 40 * (n - 1), tr(kEntries[n - 1]));
  // Same y formula as the rows of drawHistory, so each label, 20 to 260, stands beside the row
  // ending with that move.
  for (int r = 1; r <= 13; ++r) {
    Text label;
    appendDecimalRight(label, 20 * r, 3);
    OutTextXY(256, 42 + 18 * r, label);
  }
  SetTextJustify(CenterText, TopText);
  OutTextXY(445, 28, tr("Historique de la partie en cours"));
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(kMessageX, kMessageY, tr("Taper le numéro du paramètre à modifier ( 3, 4 ou 7)"));
  SetTextStyle(SmallFont, HorizDir, 4);
  SetColor(kGreen);
  OutTextXY(kMessageX, kContinuePromptY, tr("ESPACE  pour  continuer."));
  SetActivePage(0);
}

// Sets no page, colour or font, so it relies on those left by showParametersPage. Each box is
// cleared first, or a shorter word would leave the end of a longer one showing.
void drawSettingWords(bool soundOn, bool adviceAllowed) {
  Bar(kSettingX, kSoundWordY, kSettingX + 80, kSoundWordY + 16);
  OutTextXY(kSettingX, kSoundWordY, soundOn ? tr("Activés") : tr("Supprimés"));
  Bar(kSettingX, kAdviceWordY, kSettingX + 80, kAdviceWordY + 16);
  OutTextXY(kSettingX, kAdviceWordY, adviceAllowed ? tr("Autorisé") : tr("Refusé"));
}

void eraseMoveNumberField() {
  Bar(kMoveNumberFieldX, kMoveNumberFieldY - 2, kMoveNumberFieldX + 50, kMoveNumberFieldY + 14);
}

// Does not clear the old digits; eraseMoveNumberField does that.
void drawMoveNumberField(const Text& field, int color) {
  SetColor(color);
  OutTextXY(kMoveNumberFieldX, kMoveNumberFieldY, field);
}

void showParametersPage(const Text& northName, const Text& southName, bool soundOn,
                        bool adviceAllowed, int64_t moveNumber, const char* moveHistory,
                        const char (*scoreSnapshots)[7], int shownMoves) {
  SetActivePage(1);
  SetColor(kYellow);
  SetTextStyle(SmallFont, HorizDir, 5);
  SetTextJustify(LeftText, TopText);
  Bar(70, 54, 200, 70);
  OutTextXY(70, 54, northName);
  Bar(70, 94, 200, 110);
  OutTextXY(70, 94, southName);
  OutTextXY(70, 214, tr(kInoperative));
  OutTextXY(70, 254, tr(kInoperative));
  drawSettingWords(soundOn, adviceAllowed);

  eraseMoveNumberField();
  Text number;
  appendDecimalRight(number, static_cast<long>(moveNumber), 3);
  OutTextXY(kMoveNumberFieldX, kMoveNumberFieldY, number);
  drawHistory(moveHistory, scoreSnapshots, shownMoves);
  // Shown last, so the player doesn't see the page half drawn.
  SetVisualPage(1);
}

void closeParametersPage() {
  // drawCounts and other page 0 drawing count on centred text without setting it.
  SetTextJustify(CenterText, TopText);
  SetActivePage(0);
  SetVisualPage(0);
}
