/*
 * Holds the credit line and rules shared with other screens, and paints the title panel over the
 * middle of the board art, on whichever page is active.
 */
#include "ui/title_screen.h"

#include "platform/catalogue.h"
#include "platform/graphics.h"
#include "ui/layout.h"

// A const is local to its file by default; the extern declaration in the included header is what
// lets other files link to it.
const Message kCreditLine = msg("Version libre et moderne  -  licence MIT");

const Message kRules[kRuleCount] = {
    msg("Ce jeu oppose 2 joueurs, sud et nord, chacun possédant 6 godets"),
    msg("Chacun à tour de rôle sème toutes les graines d'un de ses godets"),
    msg("Le vainqueur est celui qui réussit à récolter au moins 25 graines"),
    msg("L'ordinateur peut jouer en sud, en nord, ou seul pour une démo"),
    msg("En cours de partie :  A = Abandon  C = Conseil  P = Paramètres"),
};

void drawTitle() {
  // The fill in force is the solid black the board drawing left.
  Bar(144, 10, 495, 124);
  // The outer frame is green and the inner one light green, 3 pixels in at the sides and 2 at top
  // and bottom.
  SetColor(kGreen);
  SetTextStyle(TriplexFont, HorizDir, 9);
  SetTextJustify(CenterText, TopText);
  OutTextXY(319, 0, cp437("DOVIV"));
  SetTextStyle(ScriptFont, HorizDir, 4);
  // Drawn twice, one pixel apart, to thicken the strokes.
  const Text kSubtitle = tr("Le jeu traditionnel de toute l'Afrique Noire");
  OutTextXY(320, 116, kSubtitle);
  OutTextXY(319, 117, kSubtitle);
  Rectangle(156, 14, 483, 110);
  SetColor(kLightGreen);
  Rectangle(159, 16, 480, 108);
  SetTextStyle(DefaultFont, HorizDir, 0);
  OutTextXY(319, 116, tr(kCreditLine));
}
