// The glyph tables of the four fonts, generated at build time by tools/fontgen from the
// Debian console and Hershey font packages. Used by the text renderer only.
#pragma once

#include <cstdint>

// DefaultFont: 8 rows per code page 437 byte, bit 7 the leftmost pixel.
extern const uint8_t kBitmapGlyphs[256][8];

// Stroked fonts keep the Hershey grid: y grows downwards, the baseline is at 9, the
// capitals reach -12. x is relative to the pen position before the glyph.
struct StrokePoint {
  int8_t x, y;
};
// In a glyph's point list, lifts the pen between two strokes.
constexpr int8_t kPenUp = -128;

struct StrokeGlyph {
  uint8_t advance;  // how far the pen moves on, in Hershey units
  uint16_t first;   // index of the glyph's first point in the font's point list
  uint16_t count;   // number of points, pen lifts included; 0 for a blank
};

struct StrokeFont {
  const StrokeGlyph* glyphs;  // 256, by code page 437 byte
  const StrokePoint* points;
};

extern const StrokeFont kTriplexStrokes;  // TriplexFont
extern const StrokeFont kSmallStrokes;    // SmallFont
extern const StrokeFont kScriptStrokes;   // ScriptFont

inline const uint8_t* bitmapGlyph(uint8_t c) {
  return kBitmapGlyphs[c];
}
inline const StrokeGlyph& strokeGlyph(const StrokeFont& font, uint8_t c) {
  return font.glyphs[c];
}
inline const StrokePoint* strokePoints(const StrokeFont& font, const StrokeGlyph& g) {
  return font.points + g.first;
}
