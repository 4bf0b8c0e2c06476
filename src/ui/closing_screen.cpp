/*
 * Paints a filled box over the screen and writes a heading and twelve lines in it, each passed
 * through tr as it is drawn. Texts and heights sit in two arrays matched by index. It waits for no
 * key and leaves its fill, colour and text settings in force.
 */
#include "ui/closing_screen.h"

#include "platform/catalogue.h"
#include "platform/graphics.h"
#include "platform/screen_words.h"
#include "ui/layout.h"

namespace {
constexpr Message kHeading = msg("Merci d'avoir joué au DOVIV");
constexpr Message kBody[12] = {
    msg("Le DOVIV est un jeu de semailles joué dans toute l'Afrique,"),
    msg("sur deux rangées de six godets creusés dans le bois."),
    msg("Chacun sème à son tour toutes les graines d'un de ses godets,"),
    msg("une par godet, en tournant dans le sens contraire des heures."),
    msg("La dernière graine qui fait 2 ou 3 chez l'adversaire prend"),
    msg("ce godet et ceux qui le précèdent s'ils ont aussi 2 ou 3."),
    msg("Un joueur ruiné reçoit les graines restantes de l'adversaire."),
    msg("Qui récolte au moins 25 des 48 graines gagne la partie."),
    msg("L'ordinateur joue à dix niveaux, de 0 (novice) à 9 (expert)."),
    msg("Version libre sous licence MIT."),
    msg("Polices d'après les tracés du Dr A. V. Hershey."),
    msg("A bientôt pour une nouvelle partie !"),
};
// Entry i places kBody[i]: steps of 16 down to 278, then 20, 18 and 18, ending at 334, above the
// panel's bottom edge at 342.
constexpr int kBodyY[12] = {150, 166, 182, 198, 214, 230, 246, 262, 278, 298, 316, 334};
}  // namespace

void showClosingPanel() {
  SetFillStyle(SolidFill, kLightGray);
  Bar(kClosingPanelLeft, kClosingPanelTop, kClosingPanelRight, kClosingPanelBottom);
  SetColor(kBlack);
  SetTextStyle(SmallFont, HorizDir, 5);
  // Drawn before SetTextJustify, so the heading takes the justification already in force.
  OutTextXY(kClosingTextX, kClosingHeadingY, tr(kHeading));
  SetTextJustify(CenterText, BottomText);
  SetTextStyle(SmallFont, HorizDir, 4);
  for (int i = 0; i < 12; ++i) OutTextXY(kClosingTextX, kBodyY[i], tr(kBody[i]));
  sayPanel(tr(kHeading));
}
