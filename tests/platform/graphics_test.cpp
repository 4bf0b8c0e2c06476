/*
 * Calls the drawing operations and reads back the palette indices they leave in the two pages, so
 * shapes, clipping, fills and page separation are judged by pixels. The fixture opens the graphics
 * before each test and closes them after it. Parameterised suites put several patterns, radii and
 * angles through the same checks. Other tests follow what goes out of the pages: trace lines, PNG
 * files, and the error that ends the program when an operation comes before InitGraph.
 */
#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"

namespace {

// The parameterised suites derive from this class, so each of their cases also starts from a fresh
// InitGraph.
class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGraph(EGA, EGAHi, ""); }
  void TearDown() override { CloseGraph(); }

  // Gives the palette index, not the colour shown. The coordinates are used as they are, so they
  // must lie on the screen.
  static int at(int x, int y, int page = 0) { return graphics.pages[page][y][x]; }

  // Starts inside out, so the first pixel sets every side; x2 still at -1 means a blank page.
  struct Box {
    int x1 = kScreenWidth, y1 = kScreenHeight, x2 = -1, y2 = -1;
  };
  // The smallest box holding every non-black pixel of a page.
  static Box drawnBox(int page = 0) {
    Box b;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (at(x, y, page)) {
          b.x1 = std::min(b.x1, x);
          b.y1 = std::min(b.y1, y);
          b.x2 = std::max(b.x2, x);
          b.y2 = std::max(b.y2, y);
        }
    return b;
  }
};

TEST_F(GraphicsTest, InitGraphStartsBlackWithDefaults) {
  // Pages, palette, colour and fill are all moved away from their defaults first, so that the
  // second InitGraph has something to put back.
  SetActivePage(1);
  SetFillStyle(SolidFill, 4);
  Bar(0, 0, 639, 349);
  SetPalette(6, 0);
  SetColor(3);
  InitGraph(EGA, EGAHi, "");
  EXPECT_EQ(drawnBox(0).x2, -1);
  EXPECT_EQ(drawnBox(1).x2, -1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(graphics.palette[i], kEgaDefaultPalette[i]) << i;
  EXPECT_EQ(graphics.activePage, 0);
  EXPECT_EQ(graphics.visualPage, 0);
  EXPECT_EQ(graphics.color, 15);
  EXPECT_EQ(graphics.fillPattern, SolidFill);
  EXPECT_EQ(graphics.fillColor, 15);
}

TEST_F(GraphicsTest, BarFillsInclusiveCornersWithoutOutline) {
  // A drawing colour different from the fill's: if Bar drew an outline, 2 would appear among the
  // 4s.
  SetColor(2);
  SetFillStyle(SolidFill, 4);
  Bar(13, 22, 10, 20);  // corners in either order
  Box b = drawnBox();
  EXPECT_EQ(b.x1, 10);
  EXPECT_EQ(b.y1, 20);
  EXPECT_EQ(b.x2, 13);
  EXPECT_EQ(b.y2, 22);
  for (int y = 20; y <= 22; ++y)
    for (int x = 10; x <= 13; ++x) EXPECT_EQ(at(x, y), 4);
}

TEST_F(GraphicsTest, BarClipsToTheScreen) {
  SetFillStyle(SolidFill, 4);
  // The bar passes the screen on all four sides; both far corners must still be painted.
  Bar(-20, -20, 700, 400);
  EXPECT_EQ(at(0, 0), 4);
  EXPECT_EQ(at(639, 349), 4);
}

TEST_F(GraphicsTest, RectangleIsAOnePixelOutline) {
  SetColor(3);
  Rectangle(10, 20, 15, 25);
  Box b = drawnBox();
  EXPECT_EQ(b.x1, 10);
  EXPECT_EQ(b.y1, 20);
  EXPECT_EQ(b.x2, 15);
  EXPECT_EQ(b.y2, 25);
  EXPECT_EQ(at(10, 20), 3);
  EXPECT_EQ(at(15, 25), 3);
  EXPECT_EQ(at(12, 20), 3);
  EXPECT_EQ(at(15, 23), 3);
  // The inside keeps the background: the rectangle has no fill.
  for (int y = 21; y <= 24; ++y)
    for (int x = 11; x <= 14; ++x) EXPECT_EQ(at(x, y), 0);
}

TEST_F(GraphicsTest, LineIncludesBothEndsAndOnePixelPerStep) {
  SetColor(9);
  Line(5, 3, 0, 0);
  EXPECT_EQ(at(0, 0), 9);
  EXPECT_EQ(at(5, 3), 9);
  int count = 0;
  for (int y = 0; y <= 3; ++y)
    for (int x = 0; x <= 5; ++x) count += at(x, y) == 9;
  // The longer side decides: 5 steps across make 6 pixels, one per column, though the line is
  // drawn from its lower right end.
  EXPECT_EQ(count, 6);
}

TEST_F(GraphicsTest, EmptyFillPaintsBlackWhateverTheColour) {
  SetFillStyle(SolidFill, 5);
  Bar(0, 0, 20, 20);
  SetFillStyle(EmptyFill, 12);
  // The fill's colour 12 must not appear. The empty fill is still opaque: it replaces the 5s under
  // it with black.
  Bar(5, 5, 10, 10);
  EXPECT_EQ(at(5, 5), 0);
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(4, 5), 5);
}

// The pattern fills over a lit area: opaque, anchored to the screen, and of the
// density their look calls for.
struct PatternCase {
  int pattern;
  double minShare, maxShare;
};

// Joins the fixture, which opens the graphics, with the parameter that names the pattern.
class PatternTest : public GraphicsTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTest, OpaqueAndAnchoredToTheScreen) {
  const PatternCase& c = GetParam();
  // The ground is lit in a third colour, so a 5 left inside a patterned bar would mean that its
  // holes are transparent.
  SetFillStyle(SolidFill, 5);
  Bar(0, 0, 99, 99);
  SetFillStyle(c.pattern, 6);
  Bar(0, 0, 63, 63);
  Bar(67, 3, 99, 99);  // another origin: the pattern must still line up
  int lit = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_TRUE(at(x, y) == 0 || at(x, y) == 6) << x << "," << y;
      lit += at(x, y) == 6;
    }
  // The pattern must repeat every 8 pixels both ways. Stopping at 56 keeps the compared pixel
  // inside the first bar, which ends at 63.
  for (int y = 0; y < 56; ++y)
    for (int x = 0; x < 56; ++x) {
      ASSERT_EQ(at(x, y), at(x + 8, y)) << x << "," << y;
      ASSERT_EQ(at(x, y), at(x, y + 8)) << x << "," << y;
    }
  // The second bar starts at (67, 3), off the 8-pixel grid. Its pixels are compared with those 64
  // columns to the left, a multiple of 8, so they agree only if the pattern is counted from the
  // screen's corner and not from the bar's.
  for (int y = 8; y < 64; ++y)
    for (int x = 72; x < 100; ++x) ASSERT_EQ(at(x, y), at(x - 64, y)) << x << "," << y;
  EXPECT_GE(lit, c.minShare * 64 * 64);
  EXPECT_LE(lit, c.maxShare * 64 * 64);
}

// Of the 4096 pixels examined, the interleaved fill must light 1434 to 2662 and the wide dots 41
// to 286.
INSTANTIATE_TEST_SUITE_P(Fills, PatternTest,
                         ::testing::Values(PatternCase{InterleaveFill, 0.35, 0.65},
                                           PatternCase{WideDotFill, 0.01, 0.07}));

struct EllipseCase {
  int rx, ry;
};

class EllipseTest : public GraphicsTest, public ::testing::WithParamInterface<EllipseCase> {};

TEST_P(EllipseTest, ExactExtentsClosedOutlineAndSymmetry) {
  const int x = 300, y = 150, rx = GetParam().rx, ry = GetParam().ry;
  SetColor(3);
  SetFillStyle(SolidFill, 5);
  FillEllipse(x, y, rx, ry);
  Box b = drawnBox();
  // The radii are exact: 42 by 27 covers 85 columns and 55 rows, the centre's included.
  EXPECT_EQ(b.x1, x - rx);
  EXPECT_EQ(b.x2, x + rx);
  EXPECT_EQ(b.y1, y - ry);
  EXPECT_EQ(b.y2, y + ry);
  EXPECT_EQ(at(x - rx, y), 3);
  EXPECT_EQ(at(x + rx, y), 3);
  EXPECT_EQ(at(x, y - ry), 3);
  EXPECT_EQ(at(x, y + ry), 3);
  // With rx = 0 the left, middle and right points are one pixel, which the checks above already
  // want in the outline's colour.
  if (rx > 1 && ry > 1) {
    EXPECT_EQ(at(x, y), 5);
  }
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx) {
      int p = at(x + dx, y + dy);
      ASSERT_EQ(p, at(x - dx, y + dy)) << dx << "," << dy;
      ASSERT_EQ(p, at(x + dx, y - dy)) << dx << "," << dy;
      // The fill never meets the background: the outline closes it.
      if (p == 5) {
        // The four direct neighbours of a fill pixel must be lit, by fill or by outline. Diagonal
        // neighbours are not looked at.
        ASSERT_TRUE(at(x + dx - 1, y + dy) && at(x + dx + 1, y + dy) && at(x + dx, y + dy - 1) &&
                    at(x + dx, y + dy + 1))
            << dx << "," << dy;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(BoardRadii, EllipseTest,
                         ::testing::Values(EllipseCase{42, 27}, EllipseCase{40, 20},
                                           EllipseCase{45, 6}, EllipseCase{24, 10},
                                           EllipseCase{1, 1}, EllipseCase{0, 5}));

TEST_F(GraphicsTest, EllipseFillsWithThePatternInside) {
  SetColor(6);
  SetFillStyle(InterleaveFill, 6);
  FillEllipse(100, 100, 42, 27);
  int black = 0;
  // Only 61 pixels of the middle row are read, well inside the radius of 42, so the black ones are
  // holes of the pattern and not the background.
  for (int dx = -30; dx <= 30; ++dx) black += at(100 + dx, 100) == 0;
  EXPECT_GT(black, 10);  // the pattern's holes show through, not a solid body
}

TEST_F(GraphicsTest, BoardWedgePointsDownFromItsTip) {
  const int x = 320, y = 100;
  SetColor(3);
  SetFillStyle(SolidFill, 5);
  // Angles turn anticlockwise from the right while y grows downwards, so 240 to 300 is centred on
  // 270, straight down.
  Sector(x, y, 240, 300, 124, 39);
  Box b = drawnBox();
  EXPECT_EQ(b.y1, y);  // nothing above the centre
  EXPECT_EQ(b.y2, y + 39);
  EXPECT_EQ(b.x1 - x, x - b.x2);
  EXPECT_LT(b.x2 - x, 124 / 2 + 2);  // the radii stop at 240 and 300 degrees
  // The cosine of 300 degrees is one half, so the wedge reaches about 62 columns to each side; 55
  // to 63 are accepted.
  EXPECT_GT(b.x2 - x, 124 / 2 - 8);
  EXPECT_EQ(at(x, y), 3);  // the tip
  EXPECT_EQ(at(x, y + 39), 3);
  EXPECT_EQ(at(x, y + 20), 5);
  EXPECT_EQ(at(x + 30, y + 35), 5);
  // The edges go about 62 across for 34 down, so two rows below the tip the wedge is only some 4
  // pixels wide on each side.
  EXPECT_EQ(at(x + 30, y + 2), 0);  // narrow near the tip
  for (int dy = 0; dy <= 39; ++dy)
    for (int dx = 1; dx <= 124; ++dx) ASSERT_EQ(at(x + dx, y + dy), at(x - dx, y + dy));
}

TEST_F(GraphicsTest, BoardWedgeAtTheTopEdge) {
  SetColor(6);
  SetFillStyle(SolidFill, 6);
  // The tip lies on the first row, where it must be a single pixel: the radii may not spread along
  // the screen's edge.
  Sector(70, 0, 240, 300, 120, 36);
  Box b = drawnBox();
  EXPECT_EQ(b.y1, 0);
  EXPECT_EQ(b.y2, 36);
  EXPECT_EQ(at(70, 0), 6);
  EXPECT_EQ(at(69, 0), 0);
  EXPECT_EQ(at(71, 0), 0);
}

TEST_F(GraphicsTest, FullTurnSectorIsTheEllipse) {
  SetColor(3);
  SetFillStyle(SolidFill, 5);
  FillEllipse(100, 100, 42, 27);
  // The ellipse stays on page 0 and the sector goes to page 1 at the same place, so the two can be
  // compared pixel by pixel. A radius drawn from the centre, as in a smaller slice, would make
  // them differ.
  SetActivePage(1);
  Sector(100, 100, 0, 360, 42, 27);
  for (int y = 60; y < 140; ++y)
    for (int x = 50; x < 150; ++x) ASSERT_EQ(at(x, y, 0), at(x, y, 1)) << x << "," << y;
}

// The angles of a slice, and which quarters around its centre must then be lit.
struct QuarterCase {
  int start, end;
  bool upperRight, upperLeft, lowerLeft, lowerRight;
};

class SectorTest : public GraphicsTest, public ::testing::WithParamInterface<QuarterCase> {};

TEST_P(SectorTest, CoversTheQuartersItsAnglesSpan) {
  const QuarterCase& c = GetParam();
  SetColor(3);
  SetFillStyle(SolidFill, 5);
  Sector(200, 150, c.start, c.end, 60, 40);
  // The four probes lie 20 across and 15 up or down from the centre, well inside the radii of 60
  // and 40. Row 135 is above the centre, since y grows downwards.
  EXPECT_EQ(at(220, 135) != 0, c.upperRight);
  EXPECT_EQ(at(180, 135) != 0, c.upperLeft);
  EXPECT_EQ(at(180, 165) != 0, c.lowerLeft);
  EXPECT_EQ(at(220, 165) != 0, c.lowerRight);
  EXPECT_NE(at(200, 150), 0);  // the tip belongs to every slice
}

// 270 to 450 runs past the full turn and 300 to 60 passes through 0. Both must cover the two
// right-hand quarters, whose probes lie about 37 degrees above and below the horizontal.
INSTANTIATE_TEST_SUITE_P(Angles, SectorTest,
                         ::testing::Values(QuarterCase{0, 90, true, false, false, false},
                                           QuarterCase{90, 180, false, true, false, false},
                                           QuarterCase{180, 360, false, false, true, true},
                                           QuarterCase{90, 360, false, true, true, true},
                                           QuarterCase{270, 450, true, false, false, true},
                                           QuarterCase{300, 60, true, false, false, true}));

TEST_F(GraphicsTest, PaletteRecoloursWithoutTouchingPixels) {
  SetFillStyle(SolidFill, 6);
  Bar(0, 0, 9, 9);
  EXPECT_EQ(egaColorToRgb(graphics.palette[6]), 0xAA5500u);
  SetPalette(6, 0);
  EXPECT_EQ(at(5, 5), 6);
  EXPECT_EQ(egaColorToRgb(graphics.palette[6]), 0u);
  // 20 is 16 + 4: in the EGA's six-bit colours, 4 is the strong red (AA) and 16 the weak green
  // (55), which together make the brown 0xAA5500.
  SetPalette(6, 20);
  EXPECT_EQ(at(5, 5), 6);
  EXPECT_EQ(egaColorToRgb(graphics.palette[6]), 0xAA5500u);
}

// Uses only the default table and the conversion, so it needs no InitGraph.
TEST(EgaColour, DefaultPaletteShowsTheSixteenColours) {
  const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(egaColorToRgb(kEgaDefaultPalette[i]), expected[i]) << i;
}

TEST_F(GraphicsTest, PagesAreIndependent) {
  SetActivePage(1);
  SetFillStyle(SolidFill, 4);
  Bar(0, 0, 9, 9);
  EXPECT_EQ(at(5, 5, 1), 4);
  EXPECT_EQ(at(5, 5, 0), 0);
  SetActivePage(0);
  Bar(20, 20, 29, 29);
  // Clears the active page alone: the bar on page 1 must survive.
  ClearViewPort();
  EXPECT_EQ(at(25, 25, 0), 0);
  EXPECT_EQ(at(5, 5, 1), 4);
  SetVisualPage(1);
  SetActivePage(2);  // no such page: ignored
  // A negative page is ignored like one too high, so each setting keeps the last valid page it was
  // given.
  SetVisualPage(-1);
  EXPECT_EQ(graphics.activePage, 0);
  EXPECT_EQ(graphics.visualPage, 1);
}

TEST_F(GraphicsTest, GenerationMovesOnlyWhenTheShownPageMayChange) {
  SetFillStyle(SolidFill, 4);
  SetActivePage(1);
  uint32_t before = graphics.generation;
  Bar(0, 0, 9, 9);
  FillEllipse(50, 50, 10, 10);
  // Page 0 is shown, so drawing on page 1 leaves the counter still. After that the palette and the
  // choice of page count as changes too. The tests ask only that the value differ, not by how
  // much.
  EXPECT_EQ(graphics.generation, before);
  SetActivePage(0);
  Bar(0, 0, 9, 9);
  EXPECT_NE(graphics.generation, before);
  before = graphics.generation;
  SetPalette(3, 1);
  EXPECT_NE(graphics.generation, before);
  before = graphics.generation;
  SetVisualPage(1);
  EXPECT_NE(graphics.generation, before);
}

TEST_F(GraphicsTest, TraceNamesEveryFieldOfAnOperation) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  traceOpen(out);
  SetColor(6);
  SetFillStyle(InterleaveFill, 6);
  FillEllipse(69, 207, 42, 27);
  SetFillStyle(SolidFill, 0);
  Sector(70, 0, 240, 300, 124, 39);
  Bar(46, 80, 94, 120);
  Line(1, 2, 3, 4);
  SetPalette(6, 20);
  // Read back before closing: the trace owns the file once closed.
  std::fflush(out);
  // One stream is written and then read, so it must be flushed and put back to its start in
  // between.
  std::rewind(out);
  std::vector<std::string> lines;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) lines.emplace_back(buffer);
  // The trace lets go of the file before it is closed; in the other order, later operations could
  // write to a closed stream.
  traceOpen(nullptr);
  std::fclose(out);
  // Each text is searched for within its line, so what stands before "ev" is free. For a bar,
  // "color" is the fill's 0, not the drawing colour 6.
  const char* expected[] = {
      "\"ev\":\"fill_ellipse\",\"page\":0,\"x\":69,\"y\":207,\"rx\":42,\"ry\":27,\"color\":6,"
      "\"fill\":9,\"fill_color\":6}",
      "\"ev\":\"sector\",\"page\":0,\"x\":70,\"y\":0,\"start\":240,\"end\":300,\"rx\":124,"
      "\"ry\":39,\"color\":6,\"fill\":1,\"fill_color\":0}",
      "\"ev\":\"bar\",\"page\":0,\"x1\":46,\"y1\":80,\"x2\":94,\"y2\":120,\"fill\":1,\"color\":0}",
      "\"ev\":\"line\",\"page\":0,\"x1\":1,\"y1\":2,\"x2\":3,\"y2\":4,\"color\":6}",
      "\"ev\":\"palette\",\"entry\":6,\"value\":20}",
  };
  // Eight calls give five lines: SetColor and SetFillStyle write none, and their values appear in
  // the operations that use them.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
}

TEST_F(GraphicsTest, ScreenshotUsesThePaletteInForce) {
  SetFillStyle(SolidFill, 6);
  Bar(0, 0, 0, 0);
  SetFillStyle(SolidFill, 14);
  Bar(639, 349, 639, 349);
  // The pixel is already drawn when entry 14 changes, so the file must take its colours from the
  // palette at the time of writing: 0x0000AA in that corner.
  SetPalette(14, 1);
  std::filesystem::create_directories(DOVIV_ARTIFACTS_DIR);
  std::string path = std::string(DOVIV_ARTIFACTS_DIR) + "/graphics_test_shot.png";
  ASSERT_TRUE(writeVisiblePagePng(path));

  png_image image{};
  // libpng wants the structure zeroed and its version set before reading begins.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 350u);
  // Beginning the read fills in the file's own format, so the one wanted is set after it, and
  // before the buffer is sized, since the size depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto pixel = [&](int x, int y) {
    // Three bytes per pixel, rows packed without padding: (639, 349) starts at byte 671997, the
    // last three of 672000.
    const png_byte* p = &rgb[3 * (y * 640 + x)];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  EXPECT_EQ(pixel(0, 0), 0xAA5500u);
  EXPECT_EQ(pixel(639, 349), 0x0000AAu);
  EXPECT_EQ(pixel(1, 0), 0u);
}

TEST_F(GraphicsTest, PageShotOfTheHiddenPage) {
  SetActivePage(1);
  SetFillStyle(SolidFill, 15);
  Bar(0, 0, 639, 349);
  std::filesystem::create_directories(DOVIV_ARTIFACTS_DIR);
  std::string path = std::string(DOVIV_ARTIFACTS_DIR) + "/graphics_test_page1.png";
  ASSERT_TRUE(writePagePng(1, path));
  // There are two pages, 0 and 1, so 2 is refused. The path is the same, and the file read next
  // must still hold page 1.
  EXPECT_FALSE(writePagePng(2, path));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(rgb[0], 0xFF);
}

// Every operation refuses to run before InitGraph, with the classic message on stdout.
class BeforeInitTest : public ::testing::TestWithParam<std::function<void()>> {};

TEST_P(BeforeInitTest, PrintsTheGraphicsErrorAndExitsWithOne) {
  EXPECT_EXIT(
      {
        CloseGraph();
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the message goes to stdout; death tests see stderr
        GetParam()();
      },
      ::testing::ExitedWithCode(1), "^BGI Error: Graphics not initialized \\(use InitGraph\\)\n$");
}

// The arguments are ordinary ones, so the missing InitGraph is the one reason for these calls to
// end the program.
INSTANTIATE_TEST_SUITE_P(Operations, BeforeInitTest,
                         ::testing::Values([] { Bar(0, 0, 1, 1); }, [] { SetColor(3); },
                                           [] { SetPalette(6, 0); }, [] { SetActivePage(1); },
                                           [] { ClearViewPort(); },
                                           [] { FillEllipse(10, 10, 5, 5); },
                                           [] { Sector(10, 10, 0, 90, 5, 5); },
                                           [] { Line(0, 0, 5, 5); }));

}  // namespace
