// The window itself: its size held to the desktop whatever it is dragged to, and its icon.
#include <png.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "window_fixture.h"

namespace {

// The Xvfb screen the tests run on (window_session.cpp).
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 1024;

bool waitForSize(WindowDriver& window, int width, int height, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  int w = 0, h = 0;
  do {
    if (window.size(w, h) && w == width && h == height) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs));
  return false;
}

std::vector<uint8_t> readRgba(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgba;
}

}  // namespace

TEST_F(WindowGame, AWindowDraggedHugeIsHeldToTheDesktop) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-huge-window", "shot:rules1"));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-huge-window"));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  const long before = game.peakMemoryKb();
  ASSERT_TRUE(window->resize(16000, 12000));
  ASSERT_TRUE(waitForSize(*window, kDesktopWidth, kDesktopHeight, 20000))
      << "the window was not brought back within the desktop";
  // The picture fills the window at its new size (read back once the window is all on the
  // screen: the server gives no image of a window partly off it).
  ASSERT_TRUE(window->move(0, 0));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  const long huge = game.peakMemoryKb();
  ASSERT_TRUE(window->resize(1280, 960));
  ASSERT_TRUE(waitForSize(*window, 1280, 960, 20000));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  std::cout << "[ figures  ] peak memory (VmHWM) before " << before << " kB, after dragging to "
            << "16000x12000 " << huge << " kB, after going back " << game.peakMemoryKb() << " kB\n";
  // A 16000x12000 buffer alone is 750 MB.
  EXPECT_LT(game.peakMemoryKb() - before, 100 * 1024);
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
}

// Alt+Enter with no window manager to carry it out: whatever size the window ends at, it shows
// the whole picture, going to full screen and back.
TEST_F(WindowGame, AltEnterShowsTheWholePicture) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-alt-enter", "shot:rules1"));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-alt-enter"));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  for (int toggle = 0; toggle < 2; ++toggle) {
    window->keys("alt+Return");
    window->waitForStill(500, 10000);
    ASSERT_NO_FATAL_FAILURE(expectScreen("rules1")) << "after Alt+Enter " << toggle + 1;
  }
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
}

TEST_F(WindowGame, TheWindowShowsTheGamesIcon) {
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-icon"));
  int width = 0, height = 0;
  const std::vector<uint32_t> icon = window->icon(width, height);
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 64);
  int pngWidth = 0, pngHeight = 0;
  const std::vector<uint8_t> png =
      readRgba(std::string(DOVIV_ICON_DIR) + "/doviv-64.png", pngWidth, pngHeight);
  ASSERT_EQ(pngWidth, 64);
  ASSERT_EQ(pngHeight, 64);
  int clear = 0, mismatches = 0;
  for (int i = 0; i < 64 * 64; ++i) {
    const uint8_t* p = &png[i * 4];
    const uint32_t argb = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    mismatches += icon[i] != argb;
    clear += p[3] == 0;
  }
  EXPECT_EQ(mismatches, 0) << "the window's icon is not the drawn one";
  EXPECT_GT(clear, 0) << "the pit stands on a clear ground";
  EXPECT_LT(clear, 64 * 64 / 2);

  // The icon file holds the six sizes, each a PNG.
  std::ifstream in(std::string(DOVIV_ICON_DIR) + "/doviv.ico", std::ios::binary);
  const std::vector<uint8_t> ico{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(ico[2] | ico[3] << 8, 1) << "an icon";
  ASSERT_EQ(ico[4] | ico[5] << 8, 6);
  const int sizes[] = {16, 32, 48, 64, 128, 256};
  for (int i = 0; i < 6; ++i) {
    const uint8_t* entry = &ico[6 + 16 * i];
    EXPECT_EQ(entry[0] == 0 ? 256 : entry[0], sizes[i]);
    const uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | entry[15] << 24;
    ASSERT_LT(offset + 8, ico.size());
    EXPECT_EQ(std::string(ico.begin() + offset + 1, ico.begin() + offset + 4), "PNG");
  }
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
}
