#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/system.h"
#include "platform/trace.h"

GraphicsState graphics;

const uint8_t kEgaDefaultPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

uint32_t egaColorToRgb(uint8_t value) {
  // rgbRGB: bits 0-2 give two thirds of blue, green, red; bits 3-5 the last third.
  auto channel = [value](int bit) -> uint32_t {
    return 0xAA * ((value >> bit) & 1) + 0x55 * ((value >> (bit + 3)) & 1);
  };
  return channel(2) << 16 | channel(1) << 8 | channel(0);
}

void requireGraphics() {
  if (graphics.initialized) return;
  std::fputs("BGI Error: Graphics not initialized (use InitGraph)\n", stdout);
  std::fflush(stdout);
  platformExit(1);
}

namespace {
// 8x8 fill patterns, one byte a row, leftmost pixel in the top bit, anchored to the
// screen so that neighbouring shapes line up. Interleave is a basket weave of two-pixel
// strands that swap over every four rows; WideDot sets one dot per 8x4 cell, shifted by
// half a cell from one band of four rows to the next.
constexpr uint8_t kInterleavePattern[8] = {0xCC, 0x33, 0xCC, 0x33, 0x33, 0xCC, 0x33, 0xCC};
constexpr uint8_t kWideDotPattern[8] = {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};

// The palette entry the fill style paints at a screen pixel.
uint8_t fillEntry(int x, int y) {
  const uint8_t* pattern = nullptr;
  switch (graphics.fillPattern) {
    case EmptyFill:
      return 0;
    case InterleaveFill:
      pattern = kInterleavePattern;
      break;
    case WideDotFill:
      pattern = kWideDotPattern;
      break;
    default:  // SolidFill, and the patterns the game never asks for
      return static_cast<uint8_t>(graphics.fillColor);
  }
  bool set = pattern[y & 7] & (0x80 >> (x & 7));
  return set ? static_cast<uint8_t>(graphics.fillColor) : 0;
}

// One row of the active page from x1 to x2 with the fill style, clipped to the screen.
void fillSpan(int y, int x1, int x2) {
  if (y < 0 || y >= kScreenHeight) return;
  if (x1 < 0) x1 = 0;
  if (x2 >= kScreenWidth) x2 = kScreenWidth - 1;
  if (x1 > x2) return;
  uint8_t* row = graphics.pages[graphics.activePage][y];
  if (graphics.fillPattern == InterleaveFill || graphics.fillPattern == WideDotFill) {
    for (int x = x1; x <= x2; ++x) row[x] = fillEntry(x, y);
  } else {
    // Solid or empty: the same entry all along the row.
    std::memset(row + x1, fillEntry(x1, y), static_cast<size_t>(x2 - x1 + 1));
  }
  if (graphics.activePage == graphics.visualPage) ++graphics.generation;
}

struct Direction {
  double x, y;
};

// Unit vector at an angle in degrees, y up; exact on the axes so that a quarter
// slice has straight radii.
Direction direction(int degrees) {
  int a = ((degrees % 360) + 360) % 360;
  switch (a) {
    case 0:
      return {1, 0};
    case 90:
      return {0, 1};
    case 180:
      return {-1, 0};
    case 270:
      return {0, -1};
  }
  double r = a * (std::numbers::pi / 180.0);
  return {std::cos(r), std::sin(r)};
}

// An ellipse, or an elliptic pie slice, around its centre. Measuring against radii
// plus half a pixel keeps the extents at exactly the radii while rounding the ends.
struct Shape {
  int rx, ry;
  bool slice;
  Direction start, end;
  int sweep;  // degrees anticlockwise from start to end, 0..360
};

bool insideShape(const Shape& s, int dx, int dy) {
  int64_t a = 2 * s.rx + 1, b = 2 * s.ry + 1;
  int64_t u = 2 * dx * b, v = -2 * dy * a;  // y up, scaled to a circle of radius a * b
  if (u * u + v * v > a * a * b * b) return false;
  if (!s.slice || s.sweep >= 360) return true;
  // Angles are those of the point on the circle the ellipse is stretched from.
  double px = static_cast<double>(u), py = static_cast<double>(v);
  auto cross = [](Direction d, double x, double y) { return d.x * y - d.y * x; };
  if (s.sweep <= 180) {
    double towardMiddle = (s.start.x + s.end.x) * px + (s.start.y + s.end.y) * py;
    return cross(s.start, px, py) >= 0 && cross(s.end, px, py) <= 0 && towardMiddle >= 0;
  }
  // Wider than a half: everything but the open wedge from end round to start.
  return !(cross(s.end, px, py) > 0 && cross(s.start, px, py) < 0);
}

// The half width of row dy of the shape's ellipse (-1 for a row outside it), by the same
// integer test as insideShape.
int64_t halfWidth(const Shape& s, int dy) {
  if (dy < -s.ry || dy > s.ry) return -1;
  const int64_t a = 2 * s.rx + 1, b = 2 * s.ry + 1;
  const int64_t room = a * a * b * b - 4 * int64_t{dy} * dy * a * a;
  if (room < 0) return -1;
  int64_t half = static_cast<int64_t>(std::sqrt(static_cast<double>(room) / (4 * b * b)));
  while (4 * (half + 1) * (half + 1) * b * b <= room) ++half;
  while (half >= 0 && 4 * half * half * b * b > room) --half;
  return half > s.rx ? s.rx : half;
}

// Fills the shape with the fill style, then outlines it in the current colour: the
// outline is every pixel of the shape with a side neighbour outside it. Rows are done
// one at a time, filled and then outlined.
void drawShape(int cx, int cy, const Shape& s) {
  if (s.rx < 0 || s.ry < 0) return;
  if (!s.slice || s.sweep >= 360) {
    // A whole ellipse: each row is one run, and its outline lies where the row reaches
    // past either of its neighbours.
    for (int dy = -s.ry; dy <= s.ry; ++dy) {
      const int64_t h = halfWidth(s, dy);
      if (h < 0) continue;
      fillSpan(cy + dy, static_cast<int>(cx - h), static_cast<int>(cx + h));
      // Pixels with |dx| <= inner have the shape on all four sides.
      const int64_t inner = std::min({halfWidth(s, dy - 1), halfWidth(s, dy + 1), h - 1});
      for (int64_t dx = -h; dx <= -inner - 1; ++dx)
        plotPixel(static_cast<int>(cx + dx), cy + dy, graphics.color);
      for (int64_t dx = std::max(inner + 1, -inner); dx <= h; ++dx)
        plotPixel(static_cast<int>(cx + dx), cy + dy, graphics.color);
    }
    return;
  }
  // A slice: each pixel within the ellipse is measured once, three rows at a time, with a
  // margin of one all round for the outline's test.
  const int w = 2 * s.rx + 3;
  std::vector<uint8_t> rows(3 * static_cast<size_t>(w), 0);
  auto row = [&](int dy) { return &rows[static_cast<size_t>((dy + s.ry + 3) % 3) * w + s.rx + 1]; };
  auto measure = [&](int dy) {
    uint8_t* r = row(dy);
    std::memset(r - s.rx - 1, 0, static_cast<size_t>(w));
    const int half = static_cast<int>(halfWidth(s, dy));
    if (half < 0) return;
    // A slice of at most a half turn is convex, and each of its tests is monotonic along a
    // row, so its part of the row is one run: from a pixel found inside it on the middle
    // ray, both ends are found by halving.
    if (s.sweep <= 180) {
      const double mx = s.start.x + s.end.x, my = s.start.y + s.end.y;
      const double py = -2.0 * dy * (2 * s.rx + 1);
      if (std::fabs(my) > 1e-9 && py * my > 0) {
        const double guess = py * mx / my / (2.0 * (2 * s.ry + 1));
        int k = static_cast<int>(std::lround(std::clamp(guess, -double(half), double(half))));
        if (!insideShape(s, k, dy)) k = k > -half && insideShape(s, k - 1, dy) ? k - 1 : k + 1;
        if (k >= -half && k <= half && insideShape(s, k, dy)) {
          int lo = -half, hi = k;  // the first pixel inside lies in [lo, hi]
          while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (insideShape(s, mid, dy))
              hi = mid;
            else
              lo = mid + 1;
          }
          int first = lo;
          lo = k, hi = half;  // the last pixel inside lies in [lo, hi]
          while (lo < hi) {
            const int mid = hi - (hi - lo) / 2;
            if (insideShape(s, mid, dy))
              lo = mid;
            else
              hi = mid - 1;
          }
          std::memset(r + first, 1, static_cast<size_t>(lo - first + 1));
          return;
        }
      }
    }
    for (int dx = -half; dx <= half; ++dx) r[dx] = insideShape(s, dx, dy);
  };
  std::memset(row(-s.ry - 1) - s.rx - 1, 0, static_cast<size_t>(w));
  measure(-s.ry);
  for (int dy = -s.ry; dy <= s.ry; ++dy) {
    measure(dy + 1);
    const uint8_t *up = row(dy - 1), *in = row(dy), *down = row(dy + 1);
    int dx = -s.rx;
    while (dx <= s.rx) {
      if (!in[dx]) {
        ++dx;
        continue;
      }
      int first = dx;
      while (dx <= s.rx && in[dx]) ++dx;
      fillSpan(cy + dy, cx + first, cx + dx - 1);
    }
    for (dx = -s.rx; dx <= s.rx; ++dx)
      if (in[dx] && (!in[dx - 1] || !in[dx + 1] || !up[dx] || !down[dx]))
        plotPixel(cx + dx, cy + dy, graphics.color);
  }
}

void traceLineEvent(const char* ev, int x1, int y1, int x2, int y2) {
  traceBegin(ev);
  traceInt("page", graphics.activePage);
  traceInt("x1", x1);
  traceInt("y1", y1);
  traceInt("x2", x2);
  traceInt("y2", y2);
  traceInt("color", graphics.color);
  traceEnd();
}
}  // namespace

void plotLine(int x1, int y1, int x2, int y2, int color) {
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    plotPixel(x1, y1, color);
    if (x1 == x2 && y1 == y2) return;
    int doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x1 += sx;
    }
    if (doubled <= dx) {
      error += dx;
      y1 += sy;
    }
  }
}

void InitGraph(int /*driver*/, int /*mode*/, const char* /*path*/) {
  std::memset(graphics.pages, 0, sizeof graphics.pages);
  std::memcpy(graphics.palette, kEgaDefaultPalette, sizeof graphics.palette);
  graphics.activePage = 0;
  graphics.visualPage = 0;
  graphics.color = 15;
  graphics.fillPattern = SolidFill;
  graphics.fillColor = 15;
  graphics.font = DefaultFont;
  graphics.textSize = 1;
  graphics.hJustify = LeftText;
  graphics.vJustify = TopText;
  ++graphics.generation;
  graphics.initialized = backendOpenDisplay();
}

void CloseGraph() {
  // Harmless when graphics never started: the exit path may call it either way.
  if (!graphics.initialized) return;
  backendCloseDisplay();
  graphics.initialized = false;
}

void SetActivePage(int page) {
  requireGraphics();
  if (page != 0 && page != 1) return;
  graphics.activePage = page;
  traceBegin("active_page");
  traceInt("page", page);
  traceEnd();
}

void SetVisualPage(int page) {
  requireGraphics();
  if (page != 0 && page != 1) return;
  graphics.visualPage = page;
  ++graphics.generation;
  traceBegin("visual_page");
  traceInt("page", page);
  traceEnd();
}

void ClearViewPort() {
  requireGraphics();
  std::memset(graphics.pages[graphics.activePage], 0, sizeof graphics.pages[0]);
  if (graphics.activePage == graphics.visualPage) ++graphics.generation;
  traceBegin("clear");
  traceInt("page", graphics.activePage);
  traceEnd();
}

void SetColor(int color) {
  requireGraphics();
  graphics.color = color & 15;
}

void SetFillStyle(int pattern, int color) {
  requireGraphics();
  graphics.fillPattern = pattern;
  graphics.fillColor = color & 15;
}

void SetPalette(int entry, int value) {
  requireGraphics();
  if (entry < 0 || entry > 15) return;
  graphics.palette[entry] = static_cast<uint8_t>(value & 63);
  ++graphics.generation;
  traceBegin("palette");
  traceInt("entry", entry);
  traceInt("value", value & 63);
  traceEnd();
}

void Bar(int x1, int y1, int x2, int y2) {
  requireGraphics();
  traceBegin("bar");
  traceInt("page", graphics.activePage);
  traceInt("x1", x1);
  traceInt("y1", y1);
  traceInt("x2", x2);
  traceInt("y2", y2);
  traceInt("fill", graphics.fillPattern);
  traceInt("color", graphics.fillColor);
  traceEnd();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) fillSpan(y, x1, x2);
}

void Rectangle(int x1, int y1, int x2, int y2) {
  requireGraphics();
  traceLineEvent("rect", x1, y1, x2, y2);
  plotLine(x1, y1, x2, y1, graphics.color);
  plotLine(x2, y1, x2, y2, graphics.color);
  plotLine(x2, y2, x1, y2, graphics.color);
  plotLine(x1, y2, x1, y1, graphics.color);
}

void Line(int x1, int y1, int x2, int y2) {
  requireGraphics();
  traceLineEvent("line", x1, y1, x2, y2);
  plotLine(x1, y1, x2, y2, graphics.color);
}

void FillEllipse(int x, int y, int rx, int ry) {
  requireGraphics();
  traceBegin("fill_ellipse");
  traceInt("page", graphics.activePage);
  traceInt("x", x);
  traceInt("y", y);
  traceInt("rx", rx);
  traceInt("ry", ry);
  traceInt("color", graphics.color);
  traceInt("fill", graphics.fillPattern);
  traceInt("fill_color", graphics.fillColor);
  traceEnd();
  Shape shape{std::abs(rx), std::abs(ry), false, {}, {}, 360};
  drawShape(x, y, shape);
}

void Sector(int x, int y, int startAngle, int endAngle, int rx, int ry) {
  requireGraphics();
  traceBegin("sector");
  traceInt("page", graphics.activePage);
  traceInt("x", x);
  traceInt("y", y);
  traceInt("start", startAngle);
  traceInt("end", endAngle);
  traceInt("rx", rx);
  traceInt("ry", ry);
  traceInt("color", graphics.color);
  traceInt("fill", graphics.fillPattern);
  traceInt("fill_color", graphics.fillColor);
  traceEnd();
  // Equal angles give a bare radius; an end at or past a full turn, the whole ellipse.
  int sweep = endAngle - startAngle;
  if (sweep < 0 || sweep > 360) sweep = ((sweep % 360) + 360) % 360;
  if (sweep == 0 && endAngle != startAngle) sweep = 360;
  Shape shape{std::abs(rx), std::abs(ry), true, direction(startAngle), direction(endAngle), sweep};
  drawShape(x, y, shape);
}
