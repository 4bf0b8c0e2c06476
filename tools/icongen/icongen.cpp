// doviv-icongen: draws the game's icon, a pit of the board holding four seeds, with the
// game's own graphics primitives on its software page, and writes it out at the sizes a
// desktop asks for:
//
//   doviv-icongen --icons DIR --table icon_data.cpp
//
// DIR/doviv-N.png for N in 16 32 48 64 128 256, DIR/doviv.ico (the same PNGs in one icon
// file) and a C++ table of the 64x64 icon's RGBA pixels for the window.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "streams.h"

namespace {

constexpr int kArtSize = 256;  // drawn once, in square pixels, then scaled down
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int kTableSize = 64;
constexpr int kClear = 5;  // a palette entry the art does not use: the transparent parts

struct Image {
  int size = 0;
  std::vector<uint8_t> rgba;  // straight (not premultiplied) alpha
};

// The board's pit (a dotted brown rim round a black hollow, drawn as drawBoard draws them)
// seen larger, with four yellow seeds in it.
void drawArt() {
  InitGraph(EGA, EGAHi, "");
  SetFillStyle(SolidFill, kClear);
  Bar(0, 0, kArtSize - 1, kArtSize - 1);
  SetColor(6);
  SetFillStyle(InterleaveFill, 6);
  FillEllipse(128, 130, 124, 100);
  SetFillStyle(SolidFill, 0);
  FillEllipse(128, 102, 116, 72);
  struct Seed {
    int x, y;
  };
  constexpr Seed kSeeds[] = {{84, 98}, {130, 76}, {174, 100}, {126, 126}};
  for (const Seed& s : kSeeds) {
    SetColor(6);
    SetFillStyle(SolidFill, 14);
    FillEllipse(s.x, s.y, 24, 17);
    SetColor(15);
    SetFillStyle(SolidFill, 15);
    FillEllipse(s.x - 9, s.y - 6, 6, 4);
  }
}

Image artImage() {
  Image art;
  art.size = kArtSize;
  art.rgba.resize(kArtSize * kArtSize * 4);
  const auto& page = graphics.pages[graphics.activePage];
  for (int y = 0; y < kArtSize; ++y)
    for (int x = 0; x < kArtSize; ++x) {
      const int entry = page[y][x] & 15;
      const uint32_t rgb = egaColorToRgb(graphics.palette[entry] & 63);
      uint8_t* p = &art.rgba[(y * kArtSize + x) * 4];
      p[0] = static_cast<uint8_t>(rgb >> 16);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb);
      p[3] = entry == kClear ? 0 : 255;
    }
  return art;
}

// Each pixel of the smaller image averages the part of the art it covers (weighted by
// coverage and by alpha, so the clear surround lends no colour to the edge).
Image scaled(const Image& art, int size) {
  Image out;
  out.size = size;
  out.rgba.resize(static_cast<size_t>(size) * size * 4);
  const double step = static_cast<double>(art.size) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      const double y0 = y * step, y1 = (y + 1) * step, x0 = x * step, x1 = (x + 1) * step;
      for (int sy = static_cast<int>(y0); sy < y1 && sy < art.size; ++sy) {
        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < x1 && sx < art.size; ++sx) {
          const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          const uint8_t* p = &art.rgba[(sy * art.size + sx) * 4];
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += w * a * p[c];
          sum[3] += w * a;
          area += w;
        }
      }
      uint8_t* q = &out.rgba[(y * size + x) * 4];
      for (int c = 0; c < 3; ++c)
        q[c] = sum[3] > 0 ? static_cast<uint8_t>(sum[c] / sum[3] + 0.5) : 0;
      q[3] = static_cast<uint8_t>(255.0 * sum[3] / area + 0.5);
    }
  return out;
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

bool encodePng(const Image& image, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, appendPngBytes, nullptr);
  png_set_IHDR(png, info, image.size, image.size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.size; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.rgba[static_cast<size_t>(y) * image.size * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An icon file whose images are PNGs: a header, one 16-byte entry per image, the images.
std::vector<uint8_t> iconFile(const std::vector<std::vector<uint8_t>>& pngs) {
  std::vector<uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon
  put16(out, static_cast<unsigned>(pngs.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(pngs.size());
  for (size_t i = 0; i < pngs.size(); ++i) {
    out.push_back(static_cast<uint8_t>(kSizes[i] == 256 ? 0 : kSizes[i]));  // 0 means 256
    out.push_back(static_cast<uint8_t>(kSizes[i] == 256 ? 0 : kSizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    put16(out, 1);     // colour planes
    put16(out, 32);    // bits per pixel
    put32(out, static_cast<uint32_t>(pngs[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(pngs[i].size());
  }
  for (const auto& png : pngs) out.insert(out.end(), png.begin(), png.end());
  return out;
}

std::vector<uint8_t> tableSource(const Image& icon) {
  std::string text =
      "// Generated by doviv-icongen from the game's own drawing: do not edit.\n"
      "#include \"platform/sdl/window_icon.h\"\n\n"
      "const uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4] = {\n";
  for (size_t i = 0; i < icon.rgba.size(); ++i) {
    text += std::to_string(icon.rgba[i]);
    text += (i + 1) % 16 == 0 ? ",\n" : ",";
  }
  text += "};\n";
  return {text.begin(), text.end()};
}

constexpr const char* kUsage = "usage: doviv-icongen --icons DIR --table FILE.cpp\n";

int usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-icongen");
  std::string iconsDir, tablePath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
      iconsDir = argv[++i];
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      tablePath = argv[++i];
    } else if (cli::answersHelpOrVersion("doviv-icongen", argv[i], kUsage)) {
      return 0;
    } else {
      return usage();
    }
  }
  if (iconsDir.empty() || tablePath.empty()) return usage();

  drawArt();
  const Image art = artImage();
  std::vector<std::vector<uint8_t>> pngs;
  for (int size : kSizes) {
    std::vector<uint8_t> png;
    const std::string path = iconsDir + "/doviv-" + std::to_string(size) + ".png";
    if (!encodePng(scaled(art, size), png) || !writeFile(path, png)) {
      std::fprintf(stderr, "doviv-icongen: cannot write %s\n", path.c_str());
      return 1;
    }
    pngs.push_back(png);
  }
  const std::string ico = iconsDir + "/doviv.ico";
  if (!writeFile(ico, iconFile(pngs))) {
    std::fprintf(stderr, "doviv-icongen: cannot write %s\n", ico.c_str());
    return 1;
  }
  if (!writeFile(tablePath, tableSource(scaled(art, kTableSize)))) {
    std::fprintf(stderr, "doviv-icongen: cannot write %s\n", tablePath.c_str());
    return 1;
  }
  return 0;
}
