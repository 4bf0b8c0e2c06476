// The window's icon, drawn at build time by doviv-icongen from the game's own art.
#pragma once

#include <cstdint>

constexpr int kWindowIconSize = 64;
// Rows from the top, four bytes a pixel: red, green, blue, alpha.
extern const uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];
