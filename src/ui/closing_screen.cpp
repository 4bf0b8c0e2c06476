#include "ui/closing_screen.h"

#include "platform/graphics.h"
#include "platform/screen_words.h"
#include "ui/layout.h"

namespace {
constexpr Text kHeading = cp437("Merci d'avoir joué au DOVIV");
constexpr Text kBody[12] = {
    cp437("Le DOVIV est un jeu de semailles joué dans toute l'Afrique,"),
    cp437("sur deux rangées de six godets creusés dans le bois."),
    cp437("Chacun sème à son tour toutes les graines d'un de ses godets,"),
    cp437("une par godet, en tournant dans le sens contraire des heures."),
    cp437("La dernière graine qui fait 2 ou 3 chez l'adversaire prend"),
    cp437("ce godet et ceux qui le précèdent s'ils ont aussi 2 ou 3."),
    cp437("Un joueur ruiné reçoit les graines restantes de l'adversaire."),
    cp437("Qui récolte au moins 25 des 48 graines gagne la partie."),
    cp437("L'ordinateur joue à dix niveaux, de 0 (novice) à 9 (expert)."),
    cp437("Version libre sous licence MIT."),
    cp437("Polices d'après les tracés du Dr A. V. Hershey."),
    cp437("A bientôt pour une nouvelle partie !"),
};
constexpr int kBodyY[12] = {150, 166, 182, 198, 214, 230, 246, 262, 278, 298, 316, 334};
}  // namespace

void showClosingPanel() {
  SetFillStyle(SolidFill, kLightGray);
  Bar(kClosingPanelLeft, kClosingPanelTop, kClosingPanelRight, kClosingPanelBottom);
  SetColor(kBlack);
  SetTextStyle(SmallFont, HorizDir, 5);
  OutTextXY(kClosingTextX, kClosingHeadingY, kHeading);
  SetTextJustify(CenterText, BottomText);
  SetTextStyle(SmallFont, HorizDir, 4);
  for (int i = 0; i < 12; ++i) OutTextXY(kClosingTextX, kBodyY[i], kBody[i]);
  sayPanel(kHeading);
}
