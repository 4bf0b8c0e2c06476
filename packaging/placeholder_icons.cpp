// Stand-in icons until the game's own art is drawn by the build: a brown board with one
// pit of seeds, as doviv-N.png for each size given.
//   doviv-placeholder-icons OUTDIR 16 32 48 ...
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int a = 2; a < argc; ++a) {
    int n = std::atoi(argv[a]);
    if (n <= 0 || n > 1024) return 2;
    std::vector<png_byte> rgba(static_cast<size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        png_byte* p = &rgba[(static_cast<size_t>(y) * n + x) * 4];
        double dx = (x + 0.5) / n - 0.5, dy = (y + 0.5) / n - 0.5;
        bool pit = dx * dx + dy * dy < 0.09;
        p[0] = pit ? 0x55 : 0xAA;
        p[1] = pit ? 0x55 : 0x55;
        p[2] = pit ? 0x55 : 0x00;
        p[3] = 0xFF;
      }
    std::string path = std::string(argv[1]) + "/doviv-" + std::to_string(n) + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(n);
    image.height = static_cast<png_uint_32>(n);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) return 1;
  }
  return 0;
}
