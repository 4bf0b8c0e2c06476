// Text on the graphics pages: the 8x8 bitmap font and the three stroked fonts, placed by
// the justification in force and drawn in the current colour on the active page.
#include "platform/fonts.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/trace.h"

namespace {

// Stroke scales are in 64ths of a pixel per Hershey unit, so that placement is plain
// integer arithmetic and the same on every machine.
constexpr int kScaleShift = 6;
constexpr int kMaxSize = 10;

struct Scale {
  int x, y;
};

struct StrokeStyle {
  const StrokeFont* font;
  const char* name;
  // The lines that TopText and BottomText put at y, in Hershey units.
  int top, bottom;
  const Scale* scale;  // sizes 1..10
};

// The sizes the game uses are fitted to its boxes: triplex 3 the move marker, 4 the
// counts, 9 the title; small 4 the prompts and pit letters, 5 the parameters page, 6
// the message line; script 4 the subtitle. Each size has its own x and y scale, as
// each box has its own width and height. The triplex top line leaves room for accented
// capitals; the script one stands well above the capitals so that the subtitle clears
// the credit line drawn at the same y.
// x and y scales of sizes 1 to 10.
constexpr Scale kTriplexScales[kMaxSize] = {{24, 24},   {36, 36},  {48, 48},   {52, 72},
                                            {64, 88},   {80, 112}, {112, 152}, {152, 196},
                                            {192, 240}, {224, 280}};
constexpr Scale kSmallScales[kMaxSize] = {{12, 14}, {16, 18}, {20, 23}, {24, 28}, {28, 32},
                                          {34, 40}, {40, 48}, {48, 56}, {56, 64}, {64, 72}};
constexpr Scale kScriptScales[kMaxSize] = {{20, 18},   {32, 30},  {46, 43},   {60, 56},
                                           {72, 68},   {88, 84},  {104, 100}, {124, 120},
                                           {148, 144}, {172, 168}};

const StrokeStyle kTriplex = {&kTriplexStrokes, "triplex", -18, 16, kTriplexScales};
const StrokeStyle kSmall = {&kSmallStrokes, "small", -16, 16, kSmallScales};
const StrokeStyle kScript = {&kScriptStrokes, "script", -23, 21, kScriptScales};

// Hershey units to pixels, rounding halves up (the shift floors, negatives included).
int scaled(int units, int scale) {
  return (units * scale + (1 << (kScaleShift - 1))) >> kScaleShift;
}

int clampedSize(int size) {
  return size < 1 ? 1 : size > kMaxSize ? kMaxSize : size;
}

const StrokeStyle* strokeStyle(int font) {
  switch (font) {
    case TriplexFont:
      return &kTriplex;
    case SmallFont:
      return &kSmall;
    case ScriptFont:
      return &kScript;
    default:
      return nullptr;  // anything else is the bitmap font
  }
}

int advanceUnits(const StrokeFont& font, const Text& text) {
  int units = 0;
  for (int i = 0; i < text.len; ++i) units += strokeGlyph(font, text[i]).advance;
  return units;
}

int widthIn(int font, int textSize, const Text& text) {
  int size = clampedSize(textSize);
  const StrokeStyle* style = strokeStyle(font);
  if (!style) return 8 * size * text.len;
  return scaled(advanceUnits(*style->font, text), style->scale[size - 1].x);
}

int heightIn(int font, int textSize) {
  int size = clampedSize(textSize);
  const StrokeStyle* style = strokeStyle(font);
  if (!style) return 8 * size;
  return scaled(style->bottom - style->top, style->scale[size - 1].y);
}

int currentWidth(const Text& text) {
  return widthIn(graphics.font, graphics.textSize, text);
}

int currentHeight() {
  return heightIn(graphics.font, graphics.textSize);
}

int leftEdge(int hJustify, int x, int width) {
  switch (hJustify) {
    case CenterText:
      return x - width / 2;
    case RightText:
      return x - width;
    default:
      return x;
  }
}

void drawBitmapText(int x0, int y0, int size, const Text& text) {
  for (int i = 0; i < text.len; ++i) {
    const uint8_t* rows = bitmapGlyph(text[i]);
    int cx = x0 + 8 * size * i;
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 8; ++b) {
        if (!(rows[r] & (0x80 >> b))) continue;
        for (int dy = 0; dy < size; ++dy)
          for (int dx = 0; dx < size; ++dx)
            plotPixel(cx + b * size + dx, y0 + r * size + dy, graphics.color);
      }
  }
}

// A round dot two Hershey units across, and never less than two pixels, centred on the
// point (x64, y64) given in 64ths of a pixel from (x0, y0).
void drawDot(int x0, int y0, int x64, int y64, int scaleX) {
  int d = scaled(2, scaleX);
  if (d < 2) d = 2;
  const int half = d << (kScaleShift - 1);
  // The first pixel whose centre lies in the dot: a ceiling, negatives included.
  const int left = x0 - ((half - x64) >> kScaleShift);
  const int top = y0 - ((half - y64) >> kScaleShift);
  for (int j = 0; j < d; ++j)
    for (int i = 0; i < d; ++i) {
      int u = 2 * i + 1 - d, v = 2 * j + 1 - d;
      if (u * u + v * v <= d * d) plotPixel(left + i, top + j, graphics.color);
    }
}

void drawStrokeText(int x0, int y0, const StrokeStyle& style, Scale scale, const Text& text) {
  const StrokeFont& font = *style.font;
  int pen = 0;  // in Hershey units, so that rounding never adds up along the line
  for (int i = 0; i < text.len; ++i) {
    const StrokeGlyph& glyph = strokeGlyph(font, text[i]);
    const StrokePoint* p = strokePoints(font, glyph);
    bool down = false;
    int lastX = 0, lastY = 0;
    for (int k = 0; k < glyph.count; ++k) {
      if (p[k].x == kPenUp) {
        down = false;
        continue;
      }
      int px = x0 + scaled(pen + p[k].x, scale.x);
      int py = y0 + scaled(p[k].y - style.top, scale.y);
      // A stroke of a single point is the dot of an i, a j or a full stop.
      bool alone = !down && (k + 1 == glyph.count || p[k + 1].x == kPenUp);
      if (alone)
        drawDot(x0, y0, (pen + p[k].x) * scale.x, (p[k].y - style.top) * scale.y, scale.x);
      else if (down)
        plotLine(lastX, lastY, px, py, graphics.color);
      lastX = px;
      lastY = py;
      down = true;
    }
    pen += glyph.advance;
  }
}

const char* hJustifyName(int h) {
  return h == CenterText ? "center" : h == RightText ? "right" : "left";
}
const char* vJustifyName(int v) {
  return v == TopText ? "top" : v == VCenterText ? "center" : "bottom";
}

}  // namespace

void SetTextStyle(int font, int /*direction*/, int size) {
  requireGraphics();
  graphics.font = font;
  graphics.textSize = size;
}

void SetTextJustify(int horiz, int vert) {
  requireGraphics();
  graphics.hJustify = horiz;
  graphics.vJustify = vert;
}

int TextWidth(const Text& text) {
  requireGraphics();
  return currentWidth(text);
}

int TextHeight(const Text& /*text*/) {
  requireGraphics();
  return currentHeight();
}

void OutTextXY(int x, int y, const Text& text) {
  requireGraphics();
  const StrokeStyle* style = strokeStyle(graphics.font);
  traceBegin("text");
  traceInt("page", graphics.activePage);
  traceInt("x", x);
  traceInt("y", y);
  traceStr("font", style ? style->name : "default");
  traceInt("size", graphics.textSize);
  traceInt("color", graphics.color);
  traceStr("hjust", hJustifyName(graphics.hJustify));
  traceStr("vjust", vJustifyName(graphics.vJustify));
  traceText("text", text);
  traceEnd();

  const TextBox box =
      textBox(graphics.font, graphics.textSize, graphics.hJustify, graphics.vJustify, x, y, text);
  int size = clampedSize(graphics.textSize);
  if (style)
    drawStrokeText(box.left, box.top, *style, style->scale[size - 1], text);
  else
    drawBitmapText(box.left, box.top, size, text);
}

TextBox textBox(int font, int size, int hJustify, int vJustify, int x, int y, const Text& text) {
  const int width = widthIn(font, size, text);
  const int height = heightIn(font, size);
  int x0 = leftEdge(hJustify, x, width);
  // y0 is the top line; for the bitmap font the bottom line is its last row of pixels.
  int y0 = y;
  if (vJustify == VCenterText) y0 = y - height / 2;
  if (vJustify == BottomText) y0 = strokeStyle(font) ? y - height : y - height + 1;
  return {x0, y0, x0 + width - 1, y0 + height - 1};
}
