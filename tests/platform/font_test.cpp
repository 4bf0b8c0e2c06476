// The fonts as the game's screens need them: every check is made on the pixels drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/trace.h"

namespace {

// The inclusive box around the pixels drawn. It starts inside out, so the first inked pixel sets
// all four sides, and x1 stays -1 when there is none. Check any() before using the sizes: an empty
// box has a width of -10000.
struct Ink {
  int x0 = 10000, y0 = 10000, x1 = -1, y1 = -1;
  bool any() const { return x1 >= 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Ink is any non-zero palette index anywhere on page 0, so whatever was on the page before the
// text counts too; draw clears it first.
Ink inkOnPage0() {
  Ink ink;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (graphics.pages[0][y][x]) {
        if (x < ink.x0) ink.x0 = x;
        if (x > ink.x1) ink.x1 = x;
        if (y < ink.y0) ink.y0 = y;
        if (y > ink.y1) ink.y1 = y;
      }
  return ink;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGraph(EGA, EGAHi, ""); }

  // Draws one text alone on a cleared page 0 and returns where its ink went.
  Ink draw(int font, int size, int h, int v, int x, int y, const Text& text) {
    // The page is chosen before the clearing, which acts on the active page. Colour 15 is
    // non-zero, so inkOnPage0 sees it. The font and size stay set afterwards, and TextWidth and
    // TextHeight measure with the style in force.
    SetActivePage(0);
    ClearViewPort();
    SetColor(15);
    SetTextStyle(font, HorizDir, size);
    SetTextJustify(h, v);
    OutTextXY(x, y, text);
    return inkOnPage0();
  }
  Ink drawCentred(int font, int size, int x, int y, const Text& text) {
    return draw(font, size, CenterText, TopText, x, y, text);
  }
};

// The limits are inclusive. A fatal failure here only leaves this helper: the calling test goes on
// to its next line.
void expectInside(const Ink& ink, int x0, int y0, int x1, int y1) {
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.x0, x0);
  EXPECT_GE(ink.y0, y0);
  EXPECT_LE(ink.x1, x1);
  EXPECT_LE(ink.y1, y1);
}

TEST_F(FontTest, MessageLineHoldsTheLongestMessages) {
  const Text messages[] = {
      cp437("JOUEUR NORD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"),
      cp437("Taper le numéro du paramètre à modifier ( 3, 4 ou 7)"),
      cp437("En cours de partie :  A = Abandon  C = Conseil  P = Paramètres"),
  };
  for (const Text& m : messages) {
    SCOPED_TRACE(std::string(m.view()));
    // The whole width of the screen may be used, but only rows 310 to 332, 23 in all.
    expectInside(drawCentred(SmallFont, 6, 319, 310, m), 0, 310, 639, 332);
  }
}

TEST_F(FontTest, SmallFont4FitsPromptLettersAndClosingLines) {
  expectInside(drawCentred(SmallFont, 4, 319, 333, cp437("ESPACE  pour  continuer.")), 0, 333, 639,
               349);
  for (char c : std::string("abcdefABCDEF")) {
    Text letter;
    letter.push(static_cast<uint8_t>(c));
    SCOPED_TRACE(c);
    Ink ink = drawCentred(SmallFont, 4, 107, 292, letter);
    ASSERT_TRUE(ink.any());
    // Drawn from row 292, a letter has rows 292 to 304 at most, capitals and descenders alike.
    EXPECT_LT(ink.y1, 305);
  }
  Text body = cp437("Semez, capturez par 2 ou 3, et recoltez 25 graines pour gagner");
  // The sentence has 62 characters, so this length leaves out its final r.
  body.len = 61;
  Ink ink = draw(SmallFont, 4, CenterText, BottomText, 320, 150, body);
  expectInside(ink, 121, 0, 519, 150);
  EXPECT_LE(ink.height(), 15);
}

TEST_F(FontTest, CountsStayInsideTheirBoxes) {
  for (const char* n : {"48", "44", "00", "28", "7"}) {
    SCOPED_TRACE(n);
    Text t = textFromBytes(n);
    // The text is placed at row 180 but its ink may not start before 184: the blank rows above the
    // digits are relied on to clear the top of the box. The next check has the full 41 rows from
    // 80 to 120.
    expectInside(drawCentred(TriplexFont, 4, 69, 180, t), 53, 184, 86, 214);
    expectInside(drawCentred(TriplexFont, 4, 70, 80, t), 46, 80, 94, 120);
  }
}

TEST_F(FontTest, DefaultFontIsEightByEight) {
  const Text credit = cp437("Recréation libre pour les machines modernes");
  // In code page 437 the é is one byte, so the length is the number of characters; in UTF-8 it
  // would be 44. At 8 pixels each, 43 characters give the width of 344 expected below.
  ASSERT_EQ(credit.len, 43);
  // Size 0 must measure the same as size 1.
  for (int size : {0, 1}) {
    SetTextStyle(DefaultFont, HorizDir, size);
    EXPECT_EQ(TextWidth(cp437("abc")), 24);
    EXPECT_EQ(TextHeight(cp437("abc")), 8);
    EXPECT_EQ(TextWidth(credit), 344);
  }
  // The full block shows the cell exactly, and size n makes n x n pixels of each bit.
  Text block;
  block.push(0xDB);
  Ink ink = draw(DefaultFont, 1, LeftText, TopText, 100, 50, block);
  EXPECT_EQ(ink.x0, 100);
  EXPECT_EQ(ink.y0, 50);
  EXPECT_EQ(ink.width(), 8);
  EXPECT_EQ(ink.height(), 8);
  ink = draw(DefaultFont, 3, LeftText, TopText, 100, 50, block);
  EXPECT_EQ(ink.width(), 24);
  EXPECT_EQ(ink.height(), 24);
  // Half of 344 is 172, so centring on 319 puts the cells from about 147 to 490, inside 144 to
  // 495. The rows allowed, 116 to 123, are exactly one cell high.
  expectInside(drawCentred(DefaultFont, 0, 319, 116, credit), 144, 116, 495, 123);
}

TEST_F(FontTest, TitleFillsTheInnerFrame) {
  Ink ink = drawCentred(TriplexFont, 9, 319, 0, cp437("DOVIV"));
  expectInside(ink, 160, 17, 479, 107);
  // The frame alone would accept a tiny title; this makes it take at least 200 of the 320 columns.
  EXPECT_GE(ink.width(), 200);
}

TEST_F(FontTest, MarkerIsVisibleBesideAPit) {
  Text sigma;
  // The sigma is pushed as its code page 437 byte, with no conversion from the source text.
  sigma.push(0xE5);
  Ink ink = drawCentred(TriplexFont, 3, 25, 210, sigma);
  expectInside(ink, 5, 210, 45, 242);
  EXPECT_GE(ink.height(), 8);
}

TEST_F(FontTest, ParametersPageTextsEndBeforeTheirFields) {
  struct Case {
    int x;
    Text text;
    int endsBefore;
  };
  // The last number is the first column the ink must not reach. Nine W's starting at 70 have 130
  // columns before 200, a little over 14 for each letter.
  const Case cases[] = {
      {20, cp437("7. Retour au coup n°"), 178},
      {20, cp437("4. Accès aux conseils :"), 238},
      {70, cp437("Supprimés"), 150},
      {70, cp437("WWWWWWWWW"), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.view()));
    Ink ink = draw(SmallFont, 5, LeftText, TopText, c.x, 134, c.text);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.x0, c.x);
    EXPECT_LT(ink.x1, c.endsBefore);
  }
  expectInside(draw(SmallFont, 5, LeftText, TopText, 70, 134, cp437("Supprimés")), 70, 134, 149,
               150);
  for (char c : std::string("abcdefABCDEF")) {
    Text letter;
    letter.push(static_cast<uint8_t>(c));
    SCOPED_TRACE(c);
    EXPECT_LE(draw(SmallFont, 5, LeftText, TopText, 300, 60, letter).width(), 12);
  }
  // The two parts make 80 characters on one line. Centred on 324, the text has only 315 columns to
  // its right, so it can be about 631 wide before it passes column 639.
  Text title = cp437("Gestion des paramètres   D O V I V   ");
  title.append(cp437("Recréation libre pour les machines modernes"));
  expectInside(drawCentred(SmallFont, 5, 324, 4, title), 0, 4, 639, 21);
}

TEST_F(FontTest, SubtitleClearsTheCreditLineAndThePits) {
  Ink ink =
      drawCentred(ScriptFont, 4, 320, 116, cp437("Le jeu traditionnel de toute l'Afrique Noire"));
  // The text is placed at row 116, the row of the credit line, whose cells end at 123. Only the
  // blank space at the top of the script letters keeps the two apart, hence ink no higher than
  // 125.
  expectInside(ink, 0, 125, 639, 159);
}

TEST_F(FontTest, SizesGrowWithTheSizeNumber) {
  const Text sample = cp437("Ag");
  for (int font : {TriplexFont, SmallFont, ScriptFont}) {
    SCOPED_TRACE(font);
    int lastWidth = 0, lastHeight = 0;
    // Both measures must grow strictly at each step, so two neighbouring sizes may not round to
    // the same width or height. The last values start again at 0 for each font.
    for (int size = 1; size <= 10; ++size) {
      SetTextStyle(font, HorizDir, size);
      EXPECT_GT(TextWidth(sample), lastWidth);
      EXPECT_GT(TextHeight(sample), lastHeight);
      lastWidth = TextWidth(sample);
      lastHeight = TextHeight(sample);
    }
  }
}

// A text drawn with any justification is the same picture moved by the offsets that
// TextWidth and TextHeight give.
TEST_F(FontTest, JustificationMovesTheTextByItsSize) {
  const Text text = cp437("Gestion des paramètres");
  for (int font : {DefaultFont, TriplexFont, SmallFont, ScriptFont}) {
    SCOPED_TRACE(font);
    // Everything is compared with this left and top justified drawing. The measures are taken
    // after it, with the same font and size in force.
    Ink reference = draw(font, 4, LeftText, TopText, 200, 150, text);
    SetTextStyle(font, HorizDir, 4);
    int w = TextWidth(text);
    int h = TextHeight(text);
    // At size 4 the bitmap font has h = 32 and fills rows 150 to 181 from the top at 150, so
    // BottomText must be given 181, that is 150 + 31. The stroked fonts take the full h.
    int bottomShift = font == DefaultFont ? h - 1 : h;  // the bitmap's last row lies on y
    struct Case {
      int hj, vj, x, y;
    };
    // An odd width is halved rounding down, and the drawing has to round the same way or the
    // centred case is off by one pixel.
    const Case cases[] = {
        {RightText, TopText, 200 + w, 150},
        {CenterText, TopText, 200 + w / 2, 150},
        {LeftText, BottomText, 200, 150 + bottomShift},
        {RightText, BottomText, 200 + w, 150 + bottomShift},
    };
    for (const Case& c : cases) {
      Ink ink = draw(font, 4, c.hj, c.vj, c.x, c.y, text);
      EXPECT_EQ(ink.x0, reference.x0);
      EXPECT_EQ(ink.x1, reference.x1);
      EXPECT_EQ(ink.y0, reference.y0);
      EXPECT_EQ(ink.y1, reference.y1);
    }
  }
}

// Accents sit above the letter (the cedilla below) and leave the advance alone.
TEST_F(FontTest, AccentedLettersAddTheirAccentToTheBaseLetter) {
  struct Case {
    Text accented;
    Text base;
    bool below;
  };
  const Case cases[] = {
      {cp437("é"), cp437("e"), false}, {cp437("è"), cp437("e"), false},
      {cp437("ê"), cp437("e"), false}, {cp437("ë"), cp437("e"), false},
      {cp437("à"), cp437("a"), false}, {cp437("â"), cp437("a"), false},
      {cp437("ô"), cp437("o"), false}, {cp437("ù"), cp437("u"), false},
      {cp437("û"), cp437("u"), false}, {cp437("ü"), cp437("u"), false},
      {cp437("ñ"), cp437("n"), false}, {cp437("É"), cp437("E"), false},
      {cp437("Ä"), cp437("A"), false}, {cp437("ç"), cp437("c"), true},
      {cp437("Ç"), cp437("C"), true},
  };
  for (int font : {TriplexFont, SmallFont, ScriptFont}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "font " << font << " byte " << int(c.accented[0]));
      // Both are drawn at the same point, with free space above and below, so a higher or lower
      // edge can only come from the accent and is not lost at the screen's border.
      Ink base = draw(font, 6, LeftText, TopText, 300, 100, c.base);
      Ink accented = draw(font, 6, LeftText, TopText, 300, 100, c.accented);
      SetTextStyle(font, HorizDir, 6);
      EXPECT_EQ(TextWidth(c.accented), TextWidth(c.base));
      if (c.below) {
        EXPECT_GT(accented.y1, base.y1);
        // A cedilla must leave the top of the letter where it was, just as an accent above must
        // leave its bottom.
        EXPECT_EQ(accented.y0, base.y0);
      } else {
        EXPECT_LT(accented.y0, base.y0);
        EXPECT_EQ(accented.y1, base.y1);
      }
    }
  }
}

TEST_F(FontTest, EveryFontDrawsTheMarkerAndTheFrenchLetters) {
  const Text text = cp437("σàâçéèêëîïôöùûüÉ°«»²");
  for (int font : {DefaultFont, TriplexFont, SmallFont, ScriptFont}) {
    // One character at a time: in a whole line, the ink of its neighbours would hide an empty
    // glyph.
    for (int i = 0; i < text.len; ++i) {
      Text one;
      one.push(text[i]);
      SCOPED_TRACE(testing::Message() << "font " << font << " byte " << int(text[i]));
      EXPECT_TRUE(draw(font, 4, LeftText, TopText, 300, 100, one).any());
    }
  }
}

// At the sizes of the prompts and messages the hyphen of " - " must not read as a dash.
TEST_F(FontTest, SmallHyphenIsAsWideAsANarrowLetter) {
  for (int size : {4, 5, 6}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    Ink hyphen = draw(SmallFont, size, LeftText, TopText, 300, 100, cp437("-"));
    Ink r = draw(SmallFont, size, LeftText, TopText, 300, 100, cp437("r"));
    Ink n = draw(SmallFont, size, LeftText, TopText, 300, 100, cp437("n"));
    ASSERT_TRUE(hyphen.any());
    EXPECT_EQ(hyphen.height(), 1);
    EXPECT_GE(hyphen.width(), 3);
    // The hyphen is held to two limits, one pixel more than r and no more than n, while at least 3
    // wide so that it stays visible.
    EXPECT_LE(hyphen.width(), r.width() + 1);
    EXPECT_LE(hyphen.width(), n.width());
    SetTextStyle(SmallFont, HorizDir, size);
    EXPECT_LE(TextWidth(cp437("-")), TextWidth(cp437("r")) + 1);
  }
}

// The dots of i, j, the full stop and the colon are round, not little carets: the first
// run of inked rows from the top is a square block, the same under either mirroring.
TEST_F(FontTest, SmallFontDotsAreRound) {
  for (int size : {4, 5, 6}) {
    for (uint8_t letter : std::initializer_list<uint8_t>{'i', 'j', '.', ':', 0x8B /* ï */}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " byte " << int(letter));
      Text one;
      one.push(letter);
      Ink ink = draw(SmallFont, size, LeftText, TopText, 300, 100, one);
      ASSERT_TRUE(ink.any());
      // From the first inked row, y1 goes down while the next row has ink, so it stops at the gap
      // under the dot of an i. For a full stop it stops at the end of the ink. The colon's lower
      // dot is not examined.
      int y1 = ink.y0;
      // Reads the page itself, so the letter drawn last must still be on it.
      auto rowInked = [](int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x)
          if (graphics.pages[0][y][x]) return true;
        return false;
      };
      while (rowInked(y1 + 1, ink.x0, ink.x1)) ++y1;
      // The dot's own columns; the diaeresis has two dots side by side, take the left one.
      int x0 = ink.x0;
      while (!rowInked(ink.y0, x0, x0) && !rowInked(y1, x0, x0)) ++x0;
      // The dot widens to the right until a column is blank. columnInked looks only at the dot's
      // rows, so the stem below cannot widen it, and the gap between the two dots of ï ends the
      // first one.
      int x1 = x0;
      auto columnInked = [&](int x) {
        for (int y = ink.y0; y <= y1; ++y)
          if (graphics.pages[0][y][x]) return true;
        return false;
      };
      while (columnInked(x1 + 1)) ++x1;
      const int w = x1 - x0 + 1, h = y1 - ink.y0 + 1;
      EXPECT_EQ(w, h);
      EXPECT_GE(w, 2);
      // Each pixel is compared with its mirror image left to right, then top to bottom. A caret is
      // narrow at the top and wide below, so it fails the second comparison.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          bool at = graphics.pages[0][ink.y0 + y][x0 + x] != 0;
          EXPECT_EQ(at, graphics.pages[0][ink.y0 + y][x1 - x] != 0) << x << "," << y;
          EXPECT_EQ(at, graphics.pages[0][y1 - y][x0 + x] != 0) << x << "," << y;
        }
      // Solid through its middle.
      EXPECT_TRUE(graphics.pages[0][ink.y0 + h / 2][x0 + w / 2]);
      // An even block has two middle rows: for h = 4 these are 2 and 1, while h = 3 gives 1 both
      // times.
      EXPECT_TRUE(graphics.pages[0][ink.y0 + (h - 1) / 2][x0 + (w - 1) / 2]);
    }
  }
}

// The console font draws its sigma as a less-or-equal sign; ours must be a sigma.
TEST_F(FontTest, BitmapSigmaIsNotLessOrEqual) {
  Text sigma, lessOrEqual;
  sigma.push(0xE5);
  lessOrEqual.push(0xF3);
  // Drawn at the corner with size 1, the cell is the first 8 columns of the first 8 rows. It is
  // copied out before the second draw clears the page.
  draw(DefaultFont, 1, LeftText, TopText, 0, 0, sigma);
  uint8_t a[8][8];
  for (int y = 0; y < 8; ++y) std::memcpy(a[y], graphics.pages[0][y], 8);
  draw(DefaultFont, 1, LeftText, TopText, 0, 0, lessOrEqual);
  bool same = true;
  for (int y = 0; y < 8; ++y) same = same && std::memcmp(a[y], graphics.pages[0][y], 8) == 0;
  EXPECT_FALSE(same);
}

TEST_F(FontTest, TextIsDrawnInTheColourOnTheActivePageOnly) {
  // Both pages are cleared first, so any ink found later comes from this text. Page 1 is then the
  // active one, though page 0 was cleared last.
  SetActivePage(1);
  ClearViewPort();
  SetActivePage(0);
  ClearViewPort();
  SetActivePage(1);
  SetColor(12);
  SetTextStyle(SmallFont, HorizDir, 6);
  SetTextJustify(CenterText, TopText);
  OutTextXY(319, 310, cp437("Conseil"));
  bool onPage1 = false, other = false;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t p = graphics.pages[1][y][x];
      if (p == 12) onPage1 = true;
      // Any index but 0 and 12 on page 1 counts as wrong, so the letters' edges may not be blended
      // with other colours.
      if ((p != 0 && p != 12) || graphics.pages[0][y][x] != 0) other = true;
    }
  EXPECT_TRUE(onPage1);
  EXPECT_FALSE(other);
}

TEST_F(FontTest, OutTextIsTraced) {
  char buffer[512] = {};
  // One byte less than the buffer is offered, so the last zero stays and the text read back always
  // ends.
  FILE* out = fmemopen(buffer, sizeof buffer - 1, "w");
  ASSERT_NE(out, nullptr);
  traceOpen(out);
  SetActivePage(1);
  SetColor(2);
  SetTextStyle(SmallFont, HorizDir, 6);
  SetTextJustify(LeftText, BottomText);
  OutTextXY(20, 36, cp437("Accès"));
  // Closing comes before reading: what the stream still holds reaches the buffer only when it is
  // flushed.
  traceClose();
  std::string line(buffer);
  // The text given as code page 437 must come out in UTF-8, and x and y as they were passed, not
  // moved by the justification. Whatever the line holds before "ev" is left unchecked.
  EXPECT_NE(line.find("\"ev\":\"text\",\"page\":1,\"x\":20,\"y\":36,\"font\":\"small\",\"size\":6,"
                      "\"color\":2,\"hjust\":\"left\",\"vjust\":\"bottom\",\"text\":\"Accès\"}"),
            std::string::npos)
      << line;
}

// The statement runs in a child process, so clearing the flag there does not disturb the other
// tests. The empty pattern accepts any message.
TEST(FontDeathTest, TextBeforeInitGraphEndsTheProgram) {
  EXPECT_EXIT(
      {
        graphics.initialized = false;
        OutTextXY(0, 0, cp437("x"));
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
