// The Windows build as its player meets it, run under wine on a private X server: one file that
// needs nothing installed, a window program with the game's icon, Alt+Enter for the full
// screen, the close button, and the options answered in the console it was started from.
#include <dirent.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "window_fixture.h"

// After GoogleTest: Xlib defines macros that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const std::string kExe = DOVIV_WINDOWS_EXE;
const std::string kWine = DOVIV_GAME_BINARY;  // the wrapper that runs kExe under wine

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  return std::ifstream(path).good();
}

std::string folderOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// Without the cross-built file there is nothing to test; CI always builds it first.
class WindowsBuildPresent : public testing::Environment {
 public:
  void SetUp() override {
    if (exists(kExe)) return;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << kExe << " is missing: make windows";
    GTEST_SKIP() << kExe << " is missing: make windows builds it";
  }
};
[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new WindowsBuildPresent);

// An icon as 32-bit ARGB, the layout of _NET_WM_ICON.
struct Icon {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The images of a .ico file whose images are PNGs, as doviv-icongen writes it.
std::vector<Icon> readIco(const std::string& path) {
  const std::string data = readFile(path);
  std::vector<Icon> icons;
  if (data.size() < 6 || le16(data, 2) != 1) return icons;
  const int count = le16(data, 4);
  for (int i = 0; i < count && 6 + 16 * (i + 1) <= static_cast<int>(data.size()); ++i) {
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    const uint32_t size = le32(data, entry + 8), offset = le32(data, entry + 12);
    if (offset + size > data.size()) continue;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data() + offset, size)) continue;
    png.format = PNG_FORMAT_BGRA;  // as little-endian ARGB words
    Icon icon;
    icon.width = static_cast<int>(png.width);
    icon.height = static_cast<int>(png.height);
    icon.argb.resize(static_cast<size_t>(icon.width) * icon.height);
    if (png_image_finish_read(&png, nullptr, icon.argb.data(), 0, nullptr)) icons.push_back(icon);
  }
  return icons;
}

// The game's top-level X window, found by its title as the e2e driver does: among the root's
// children, or theirs (the frames of a window manager).
Window findGameWindow(Display* d, Window top = 0, int depth = 2) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(d, top ? top : DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name && std::strcmp(name, "DOVIV") == 0)
      found = children[i];
    if (name) XFree(name);
  }
  for (unsigned i = 0; i < count && !found && depth > 1; ++i)
    found = findGameWindow(d, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

// The icons the window manager is offered, from _NET_WM_ICON: width, height, pixels, ...
std::vector<Icon> windowIcons(Display* d, Window w) {
  std::vector<Icon> icons;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &items, &after, &raw) != Success ||
      !raw)
    return icons;
  const auto* words = reinterpret_cast<const unsigned long*>(raw);  // 32-bit items in longs
  for (unsigned long i = 0; i + 2 <= items;) {
    Icon icon;
    icon.width = static_cast<int>(words[i]);
    icon.height = static_cast<int>(words[i + 1]);
    const unsigned long n = static_cast<unsigned long>(icon.width) * icon.height;
    if (icon.width <= 0 || icon.height <= 0 || i + 2 + n > items) break;
    for (unsigned long p = 0; p < n; ++p)
      icon.argb.push_back(static_cast<uint32_t>(words[i + 2 + p]));
    icons.push_back(icon);
    i += 2 + n;
  }
  XFree(raw);
  return icons;
}

// The game's window on a wine session: the e2e fixture, with the X connection kept for
// looking at the window's size and properties.
class WindowsWindow : public WindowGame {
 protected:
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  Display* display() {
    if (!x) x = XOpenDisplay(server.display().c_str());
    return x;
  }
  // Polls the window's size until it is width x height.
  bool waitForSize(int width, int height, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    do {
      Window w = findGameWindow(display());
      XWindowAttributes a;
      if (w && XGetWindowAttributes(display(), w, &a) && a.width == width && a.height == height)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs));
    return false;
  }

  // Polls the frame the window manager gives the window (_NET_FRAME_EXTENTS) until it has a
  // title bar above the window.
  bool waitForTitleBar(int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    do {
      Atom type;
      int format;
      unsigned long items = 0, after;
      unsigned char* raw = nullptr;
      const Window w = findGameWindow(display());
      long top = 0;
      if (w &&
          XGetWindowProperty(display(), w, XInternAtom(display(), "_NET_FRAME_EXTENTS", False), 0,
                             4, False, XA_CARDINAL, &type, &format, &items, &after,
                             &raw) == Success &&
          raw && items == 4)
        top = reinterpret_cast<const long*>(raw)[2];  // left, right, top, bottom
      if (raw) XFree(raw);
      if (top > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs));
    return false;
  }

  Display* x = nullptr;
};

}  // namespace

TEST(WindowsFile, OneWindowProgramImportingOnlySystemLibraries) {
  const CommandResult dump = runCommand("x86_64-w64-mingw32-objdump -p '" + kExe + "' 2>&1");
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  // No console of its own: the Windows GUI subsystem.
  EXPECT_NE(dump.output.find("(Windows GUI)"), std::string::npos);
  // Every library is one that ships with Windows: nothing to install beside the file.
  const std::set<std::string> system = {
      "advapi32.dll", "gdi32.dll",    "imm32.dll",   "kernel32.dll", "msvcrt.dll",  "ole32.dll",
      "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll",   "version.dll", "winmm.dll"};
  std::istringstream lines(dump.output);
  std::string imports;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("DLL Name: ");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 10);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_TRUE(system.count(name)) << name << " is not a system library";
    imports += " " + name;
    ++count;
  }
  EXPECT_GT(count, 0);
  std::cout << "[ figures  ] doviv.exe: " << readFile(kExe).size() << " bytes, imports" << imports
            << "\n";
}

TEST(WindowsFile, ZipHoldsTheProgramTheReadmeAndTheLicence) {
  std::string zip;
  int zips = 0;
  if (DIR* dir = opendir(folderOf(kExe).c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      const std::string end = "-windows-x86_64.zip";
      if (name.rfind("doviv-", 0) == 0 && name.size() > end.size() &&
          name.compare(name.size() - end.size(), end.size(), end) == 0) {
        zip = folderOf(kExe) + "/" + name;
        ++zips;
      }
    }
    closedir(dir);
  }
  ASSERT_EQ(zips, 1) << "not one doviv-VERSION-windows-x86_64.zip beside " << kExe;
  const CommandResult list = runCommand("unzip -Z1 '" + zip + "'");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  const std::string top = zip.substr(zip.rfind('/') + 1, zip.size() - zip.rfind('/') - 5);
  for (const char* file : {"doviv.exe", "README.txt", "LICENSE.txt", "LICENSE-SDL2.txt"})
    EXPECT_NE(list.output.find(top + "/" + file + "\n"), std::string::npos)
        << file << " is not in " << zip << ":\n"
        << list.output;
  const CommandResult same =
      runCommand("unzip -p '" + zip + "' '" + top + "/doviv.exe' | cmp -s - '" + kExe + "'");
  EXPECT_EQ(same.exitCode, 0) << "the zip's doviv.exe is not the one built";
}

// --version and --help answer as the native game does, exit 0, whether wine's output is taken
// directly or the program is started from a Windows console (cmd), which it has to attach to.
TEST(WindowsProgram, OptionsAnsweredLikeTheNativeGame) {
  // Without a display the game would wait for keys in a window nobody sees: hence the timeouts.
  const std::string run = "env -u DISPLAY timeout 60 ";
  for (const char* option : {"--version", "--help"}) {
    const CommandResult native =
        runCommand(run + "'" + std::string(DOVIV_NATIVE_GAME) + "' " + option + " 2>&1");
    ASSERT_EQ(native.exitCode, 0) << option << ": " << native.output;
    ASSERT_FALSE(native.output.empty());
    for (const char* how : {"", "--from-cmd "}) {
      const CommandResult wine = runCommand(run + "'" + kWine + "' " + how + option + " 2>&1");
      EXPECT_EQ(wine.exitCode, 0) << how << option;
      // The C runtime of Windows ends its text lines with CR LF.
      std::string text = wine.output;
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      EXPECT_EQ(text, native.output) << how << option;
      if (std::string(option) == "--version")
        std::cout << "[ figures  ] doviv.exe " << how << "--version under wine: " << text;
    }
  }
}

TEST_F(WindowsWindow, CloseButtonEndsTheGameWithZero) {
  ASSERT_NO_FATAL_FAILURE(runReference("windows-close", "shot:rules1"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(startGame("windows-close"));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  const auto shown = std::chrono::steady_clock::now();
  window->requestClose();
  EXPECT_EQ(game.waitExit(20000), 0);
  std::cout << "[ figures  ] under wine, first screen shown after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count()
            << " ms\n";
}

// At a prompt the game waits for a key and draws nothing, so it costs next to no processor
// time, wine's threads (its Direct3D's among them) included, and leaves its window alone: a
// window whose every drawing exposes it again, each exposure drawn, keeps cores busy and has
// its hints rewritten hundreds of times a second. Processor time, not wall time: a loaded
// machine slows such a loop but does not make an idle program busy.
TEST_F(WindowsWindow, IdleAtAPromptCostsLittleProcessor) {
  ASSERT_NO_FATAL_FAILURE(runReference("windows-idle", "shot:rules1"));
  ASSERT_NO_FATAL_FAILURE(startGame("windows-idle"));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  window->waitForStill(500, 10000);
  const Window w = findGameWindow(display());
  ASSERT_NE(w, 0u);
  XSelectInput(display(), w, PropertyChangeMask);
  XSync(display(), True);  // forget what came before
  const uint64_t before = game.cpuTicks();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const uint64_t ticks = game.cpuTicks() - before;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int changes = 0;
  while (XPending(display()) > 0) {
    XEvent e;
    XNextEvent(display(), &e);
    changes += e.type == PropertyNotify;
  }
  const double percent = 100.0 * static_cast<double>(ticks) / sysconf(_SC_CLK_TCK) / seconds;
  const std::string manager =
      server.windowManager().empty() ? "no window manager" : server.windowManager();
  std::cout << "[ figures  ] doviv.exe under wine (" << manager << ") idle at a prompt: " << percent
            << "% of one processor over " << seconds << " s, " << changes
            << " changes of the window's properties\n";
  EXPECT_LT(percent, 20.0);
  EXPECT_LT(changes, 10);
  window->requestClose();
  EXPECT_EQ(game.waitExit(20000), 0);
}

// The game speaks the user's interface language, which wine takes from the locale: English
// here, where the other sessions run a French Windows.
TEST_F(WindowsWindow, TheInterfaceLanguageIsTheGames) {
  ASSERT_NO_FATAL_FAILURE(runReference("windows-english", "shot:rules1", "en"));
  ASSERT_NO_FATAL_FAILURE(startGame("windows-english", "dummy", {{"LC_ALL", "en_GB.UTF-8"}}));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  window->requestClose();
  EXPECT_EQ(game.waitExit(20000), 0);
}

// Explorer, the taskbar and the file's properties show the icon resource: it holds every image
// of the icon file the native build drew, byte for byte.
TEST(WindowsFile, IconResourceHoldsTheGamesIcon) {
  const std::string ico = readFile(DOVIV_NATIVE_ICON);
  ASSERT_GE(ico.size(), 6u) << DOVIV_NATIVE_ICON;
  const std::string exe = readFile(kExe);
  const int count = le16(ico, 4);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    const std::string image = ico.substr(le32(ico, entry + 12), le32(ico, entry + 8));
    EXPECT_NE(exe.find(image), std::string::npos)
        << "image " << i << " (" << static_cast<int>(static_cast<uint8_t>(ico[entry]))
        << " pixels wide) is not in " << kExe;
  }
}

uint32_t channel(uint32_t argb, int c) {
  return argb >> (8 * c) & 0xFF;
}

// Pixels of the window's 32x32 icon that are not the file's 32x32 image (where it is opaque or
// clear).
int differencesFromImage(const Icon& shown, const Icon& image) {
  int wrong = 0;
  for (size_t p = 0; p < image.argb.size(); ++p) {
    const uint32_t alpha = channel(image.argb[p], 3);
    if (alpha == 0xFF ? shown.argb[p] != image.argb[p]
                      : alpha == 0 && channel(shown.argb[p], 3) >= 0x80)
      ++wrong;
  }
  return wrong;
}

// Pixels of the window's 32x32 icon that are not the 64x64 image scaled down, whatever the
// filter: where the four pixels a shown one stands for are all opaque, it is their blend or near
// one of the sixteen around them; where they are all clear, it is clear. Red and green only:
// wine's copy of a window's icon loses most of a weak blue (0x55 comes out as 0x15 or 0).
// Counts the pixels compared in *compared.
int differencesFromHalved(const Icon& shown, const Icon& big, int* compared) {
  auto near = [](uint32_t a, uint32_t b) {
    for (int c = 1; c < 3; ++c)
      if (std::abs(static_cast<int>(channel(a, c)) - static_cast<int>(channel(b, c))) > 40)
        return false;
    return true;
  };
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, 63);
    y = std::clamp(y, 0, 63);
    return big.argb[static_cast<size_t>(y * 64 + x)];
  };
  int wrong = 0;
  *compared = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t opaque = 0, clear = 0, sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const uint32_t p = at(2 * x + k % 2, 2 * y + k / 2);
        opaque += channel(p, 3) == 0xFF;
        clear += channel(p, 3) == 0;
        for (int c = 0; c < 3; ++c) sum[c] += channel(p, c);
      }
      const uint32_t got = shown.argb[static_cast<size_t>(y * 32 + x)];
      if (opaque == 4) {
        bool right = near(got, sum[0] / 4 | sum[1] / 4 << 8 | sum[2] / 4 << 16);
        for (int k = 0; k < 16 && !right; ++k)
          right = near(got, at(2 * x - 1 + k % 4, 2 * y - 1 + k / 4));
        wrong += channel(got, 3) != 0xFF || !right;
        ++*compared;
      } else if (clear == 4) {
        wrong += channel(got, 3) >= 0x80;
        ++*compared;
      }
    }
  return wrong;
}

// The window's title bar and taskbar button show the game's icon: first the class icon Windows
// takes from the file's resource (its 32x32 image), then the one SDL gives the window (the 64x64
// image, which Windows, here wine, scales to its 32x32, with a pixel or two of its filter's own).
// Waits for either.
TEST_F(WindowsWindow, WindowShowsTheGamesIcon) {
  ASSERT_NO_FATAL_FAILURE(startGame("windows-icon"));
  const std::vector<Icon> file = readIco(DOVIV_NATIVE_ICON);
  auto sized = [&](int width) {
    return std::find_if(file.begin(), file.end(), [&](const Icon& i) { return i.width == width; });
  };
  ASSERT_NE(sized(32), file.end()) << "no 32x32 image in " << DOVIV_NATIVE_ICON;
  ASSERT_NE(sized(64), file.end()) << "no 64x64 image in " << DOVIV_NATIVE_ICON;
  const auto start = std::chrono::steady_clock::now();
  int fromImage = -1, fromHalved = -1, compared = 0;
  do {
    for (const Icon& shown : windowIcons(display(), findGameWindow(display()))) {
      if (shown.width != 32 || shown.height != 32) continue;
      fromImage = differencesFromImage(shown, *sized(32));
      fromHalved = differencesFromHalved(shown, *sized(64), &compared);
    }
    const bool halved = fromHalved >= 0 && fromHalved * 100 <= compared;
    if (fromImage == 0 || halved) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
  EXPECT_GT(compared, 32 * 32 / 2);
  EXPECT_TRUE(fromImage == 0 || (fromHalved >= 0 && fromHalved * 100 <= compared))
      << "the window's 32x32 icon differs from the 32x32 image in " << fromImage
      << " pixels, from the 64x64 one halved in " << fromHalved << " of " << compared
      << " (-1: no 32x32 icon)";
  std::cout << "[ figures  ] window icon: " << fromHalved << " of " << compared
            << " pixels off the 64x64 image halved\n";
}

TEST_F(WindowsWindow, AltEnterSwitchesToTheFullScreenAndBack) {
  ASSERT_NO_FATAL_FAILURE(runReference("windows-fullscreen", "shot:rules1"));
  ASSERT_NO_FATAL_FAILURE(startGame("windows-fullscreen"));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display(), findGameWindow(display()), &a));
  const int screenWidth = DisplayWidth(display(), DefaultScreen(display()));
  const int screenHeight = DisplayHeight(display(), DefaultScreen(display()));
  ASSERT_TRUE(a.width < screenWidth || a.height < screenHeight) << "the window starts full";
  window->keys("alt+Return");
  ASSERT_TRUE(waitForSize(screenWidth, screenHeight, 20000)) << "no full screen";
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  window->keys("alt+Return");
  ASSERT_TRUE(waitForSize(a.width, a.height, 20000)) << "the window size did not come back";
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  // Under a window manager the window is back in its frame, with its title bar.
  if (!server.windowManager().empty()) {
    EXPECT_TRUE(waitForTitleBar(20000)) << "the window came back without its title bar";
  }
  window->requestClose();
  EXPECT_EQ(game.waitExit(20000), 0);
}
