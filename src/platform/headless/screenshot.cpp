/*
 * Writes one of the two graphics pages as an 8-bit RGB PNG through libpng, turning palette indices
 * into colours with the palette as it stands at the call. A failure returns false and can leave a
 * partial file behind.
 */
#include <png.h>

#include <cstdio>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"

bool writePagePng(int page, const std::string& path) {
  if (page != 0 && page != 1) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Null when either creation failed; the destroy call accepts a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return false;
  }
  // libpng reports its failures by jumping back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = egaColorToRgb(graphics.palette[i]);
  png_byte row[kScreenWidth * 3];
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The mask keeps the index within the 16 entries of rgb.
      uint32_t c = rgb[graphics.pages[page][y][x] & 15];
      row[3 * x] = static_cast<png_byte>(c >> 16);
      row[3 * x + 1] = static_cast<png_byte>(c >> 8);
      row[3 * x + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  return std::fclose(file) == 0;
}

bool writeVisiblePagePng(const std::string& path) {
  return writePagePng(graphics.visualPage, path);
}
