// doviv-gallery: draws every font at every size the game uses, the code page in the bitmap
// font and the fill patterns, ellipses and sectors, and saves the page as a PNG for a person
// to look at (`make gallery`).
//   doviv-gallery [OUT.png]     build/artifacts/gallery.png by default
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "streams.h"

namespace {

// Draws one sample sheet on page 0 and saves it as a PNG: a title panel, a table of characters,
// fills and shapes, then a line of text for each sample. The drawing colour, font, justification
// and fill are shared state that lasts from call to call, so each helper sets what it relies on
// before it draws. The graphics must be open first, and the page must be the visible one by the
// time it is written out.
void drawTitlePanel() {
  // As the title screen has it, so centring and frames can be judged together.
  SetTextJustify(CenterText, TopText);
  SetColor(2);
  SetTextStyle(TriplexFont, HorizDir, 9);
  OutTextXY(319, 0, cp437("DOVIV"));
  SetTextStyle(ScriptFont, HorizDir, 4);
  OutTextXY(320, 116, cp437("Le jeu traditionnel de toute l'Afrique Noire"));
  OutTextXY(319, 117, cp437("Le jeu traditionnel de toute l'Afrique Noire"));
  Rectangle(156, 14, 483, 110);
  SetColor(10);
  Rectangle(159, 16, 480, 108);
  SetTextStyle(DefaultFont, HorizDir, 0);
  OutTextXY(319, 116, cp437("Recréation libre pour les machines modernes"));
}

void drawCodePage() {
  SetTextJustify(LeftText, TopText);
  SetTextStyle(DefaultFont, HorizDir, 1);
  SetColor(15);
  // Codes 32 to 255, sixteen to a row: the last row starts at 32 + 16 * 13 = 240.
  for (int row = 0; row < 14; ++row) {
    Text line;
    for (int i = 0; i < 16; ++i) line.push(static_cast<uint8_t>(32 + 16 * row + i));
    OutTextXY(4, 2 + 9 * row, line);
  }
}

void drawShapes() {
  const int patterns[] = {EmptyFill, SolidFill, InterleaveFill, WideDotFill};
  for (int i = 0; i < 4; ++i) {
    SetFillStyle(patterns[i], 6);
    // Boxes start every 34 pixels, at x = 500, 534, 568 and 602. The outline sits one pixel
    // outside the bar, so even the empty fill shows its extent.
    Bar(500 + 34 * i, 4, 528 + 34 * i, 40);
    SetColor(7);
    Rectangle(499 + 34 * i, 3, 529 + 34 * i, 41);
  }
  SetColor(6);
  SetFillStyle(InterleaveFill, 6);
  FillEllipse(530, 70, 26, 17);
  SetFillStyle(SolidFill, 0);
  // Drawn second to hollow out the dotted ellipse. Being smaller and 4 rows higher, it leaves a
  // rim of 1 row at the top (53 to 54) and 9 at the bottom (78 to 87).
  FillEllipse(530, 66, 24, 12);
  SetFillStyle(SolidFill, 6);
  // Angles run anticlockwise from three o'clock, so 240 to 300 is a wedge pointing straight down.
  Sector(600, 50, 240, 300, 40, 36);
  SetColor(12);
  SetFillStyle(SolidFill, 4);
  Sector(600, 100, 30, 160, 30, 20);
  SetFillStyle(WideDotFill, 14);
  FillEllipse(560, 112, 16, 10);
}

void drawSamples() {
  struct Sample {
    int font, size, color, y;
    Text text;
  };
  const Sample samples[] = {
      {TriplexFont, 4, 14, 160, cp437("48 25 0 7  σ Élève, ça coûte")},
      {TriplexFont, 3, 12, 196, cp437("σ Triplex 3 : àâçéèêëîïôöùûü ÄÇÉÑÖÜ «»°²")},
      {SmallFont, 6, 11, 222, cp437("JOUEUR NORD : Taper le nom ou, pour le PC, le niveau (0-9)")},
      {SmallFont, 6, 13, 246, cp437("àâäåçéèêëïîìæ ôöòûùüÿ áíóúñ ÄÅÇÉÆÑÖÜ ¿ «» n°²  σ")},
      {SmallFont, 5, 2, 270,
       cp437("4. Accès aux conseils :  Autorisé   3. Effets sonores :  Supprimés")},
      {SmallFont, 4, 2, 290,
       cp437("ESPACE  pour  continuer.   a b c d e f   A B C D E F   Inopérant")},
      {DefaultFont, 1, 7, 308, cp437("Default 1 : Réalisé à Noël, façon EGA. σ « » ° ²")},
      {ScriptFont, 4, 10, 316, cp437("Écrit à la main : être, où, Noël, garçon")},
  };
  SetTextJustify(LeftText, TopText);
  for (const Sample& s : samples) {
    SetColor(s.color);
    SetTextStyle(s.font, HorizDir, s.size);
    OutTextXY(4, s.y, s.text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-gallery");
  const std::filesystem::path out = argc > 1 ? argv[1] : DOVIV_ARTIFACTS_DIR "/gallery.png";
  InitGraph(EGA, EGAHi, "");
  SetActivePage(0);
  ClearViewPort();
  drawTitlePanel();
  drawCodePage();
  drawShapes();
  drawSamples();
  SetVisualPage(0);
  std::error_code error;
  // A bare file name has no parent to create. The error is not tested here: a folder that could
  // not be made shows up as the failed write below.
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), error);
  if (!writeVisiblePagePng(out.string())) {
    std::fprintf(stderr, "doviv-gallery: cannot write %s\n", out.string().c_str());
    return 1;
  }
  CloseGraph();
  std::printf("%s\n", out.string().c_str());
  return 0;
}
