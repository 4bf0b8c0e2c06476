// Inside the graphics facility: the pages, the palette and the drawing state, shared by
// the primitives, the text renderer and the backends that show or save the screen.
// Game code includes graphics.h, never this.
#pragma once

#include <cstdint>

struct GraphicsState {
  bool initialized = false;
  uint8_t pages[2][350][640] = {};  // palette entries, 0..15
  uint8_t palette[16] = {};         // EGA colour values, 0..63 (rgbRGB)
  int activePage = 0;
  int visualPage = 0;
  int color = 15;
  int fillPattern = 1;  // SolidFill
  int fillColor = 15;
  int font = 0;
  int textSize = 1;
  int hJustify = 0;  // LeftText
  int vJustify = 2;  // TopText
  // Bumped by every change that can alter what the visual page shows, so a backend
  // presents only when something changed.
  uint32_t generation = 0;
};

extern GraphicsState graphics;

// The EGA default palette and the RGB colour of an EGA colour value (0x00/0x55/0xAA/0xFF).
extern const uint8_t kEgaDefaultPalette[16];
uint32_t egaColorToRgb(uint8_t value);  // 0x00RRGGBB

// Called at the top of every graphics operation: before InitGraph it writes the
// graphics error to the terminal and ends the program with exit code 1.
void requireGraphics();

// One pixel on the active page, clipped to the screen.
inline void plotPixel(int x, int y, int color) {
  if (x < 0 || y < 0 || x >= 640 || y >= 350) return;
  graphics.pages[graphics.activePage][y][x] = static_cast<uint8_t>(color & 15);
  if (graphics.activePage == graphics.visualPage) ++graphics.generation;
}
// A one-pixel line on the active page (Bresenham, both ends included).
void plotLine(int x1, int y1, int x2, int y2, int color);
