// The real game in a real X window: a private Xvfb server, the game started on it with the
// SDL x11 video and disk audio drivers, keys typed with xdotool, the window read back as the
// game's 640x350 page, the sound file split into tones.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// True when Xvfb and xdotool can be run; the window tests skip otherwise.
bool windowToolsPresent();

// An Xvfb server on a free display, with a screen large enough for the game's default window.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { stop(); }

  // With DOVIV_TEST_WINDOW_MANAGER set (openbox), that window manager runs on the server too,
  // started before the game and managing its window.
  bool start();
  void stop();
  const std::string& display() const { return display_; }
  // The window manager's name, empty when none runs.
  const std::string& windowManager() const { return windowManager_; }

 private:
  bool startWindowManager(const std::string& name);

  pid_t pid_ = -1;
  pid_t windowManagerPid_ = -1;
  std::string display_;
  std::string windowManager_;
};

struct GameOptions {
  std::string display;               // empty: DISPLAY is unset
  std::string videoDriver = "x11";   // SDL_VIDEODRIVER; empty: unset, SDL chooses
  std::string audioDriver = "disk";  // SDL_AUDIODRIVER; empty: unset
  std::string audioFile;             // SDL_DISKAUDIOFILE
  std::string outputPath;            // the game's standard output and error
  std::string errorPath;             // if set, its standard error alone goes there
  std::string program = DOVIV_GAME_BINARY;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // set last; empty: unset
};

// A started program; the destructor kills it if it is still running.
class GameProcess {
 public:
  GameProcess() = default;
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess();

  bool start(const GameOptions& options);
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code, or -1 when it has not ended within timeoutMs (or died of a signal).
  int waitExit(int timeoutMs);
  // CPU time used so far, in clock ticks, from /proc.
  uint64_t cpuTicks() const;
  // Peak resident memory in kB (VmHWM), from /proc.
  long peakMemoryKb() const;
  // After the end: the peak resident memory the kernel recorded for the child, in kB.
  long finalPeakKb() const { return finalPeakKb_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  long finalPeakKb_ = 0;
};

// A game page, 640x350 RGB.
struct Page {
  std::vector<uint8_t> rgb;
  bool empty() const { return rgb.empty(); }
};

struct PageArea {
  int x1, y1, x2, y2;  // inclusive
};
extern const PageArea kWholePage;
extern const PageArea kMessageBand;  // the message line and the SPACE prompt under it

// The X side of one session: finds the game's window, types, reads the window, closes it.
class WindowDriver {
 public:
  explicit WindowDriver(const std::string& display);
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;
  ~WindowDriver();

  // Waits for the window titled DOVIV of that process to be mapped, then gives it the keyboard
  // focus. On a failure, problem() says which step did not happen.
  bool findWindow(int timeoutMs, pid_t pid);
  const std::string& problem() const { return problem_; }
  // xdotool key names ("space", "Return", "Left", "p"), typed one after the other.
  bool keys(const std::string& names, int delayMs = 60);
  // Text typed as it stands, delayMs between characters.
  bool type(const std::string& text, int delayMs = 60);
  // A left click on the window over the game pixel (x, y) of the 640x350 page.
  bool click(int x, int y);
  // The window's image mapped back to the game page: the letterboxed 4:3 area, sampled at
  // the centre of each game pixel.
  Page capture();
  // What a window manager sends when the close button is pressed.
  void requestClose();
  // Resizes the window as a player dragging its corner would, with no window manager to
  // hold it to its hints.
  bool resize(int width, int height);
  bool move(int x, int y);
  // The window's size as the server has it; false when it cannot be read.
  bool size(int& width, int& height);
  // The icon the game gave its window (_NET_WM_ICON): its first image, ARGB pixels.
  std::vector<uint32_t> icon(int& width, int& height);

  // Polls the window until the regions match the expected page. On a timeout, writes the last
  // window image, the expected page and their difference into the artifacts folder as
  // NAME-window.png, NAME-expected.png and NAME-diff.png, and returns false.
  bool waitForPage(const Page& expected, const std::vector<PageArea>& regions,
                   const std::string& name, int timeoutMs = 20000);
  // Polls until the regions no longer match the page.
  bool waitForChange(const Page& from, const std::vector<PageArea>& regions, int timeoutMs);
  // Polls until the page has not changed for quietMs.
  Page waitForStill(int quietMs, int timeoutMs);

 private:
  bool xdotool(const std::string& arguments);

  std::string display_;
  void* x_ = nullptr;  // the Xlib Display
  unsigned long window_ = 0;
  std::string problem_;
};

// Pixels of the regions that differ by more than a blend of neighbours could explain.
int countMismatches(const Page& a, const Page& b, const std::vector<PageArea>& regions);
Page readPage(const std::string& pngPath);
bool writePage(const std::string& pngPath, const Page& page);
// The expected page in grey with the differing pixels in red.
Page diffPage(const Page& got, const Page& expected, const std::vector<PageArea>& regions);

// A tone found in the sound file: where it starts and stops (at half loudness, past the
// fades) and its frequency.
struct HeardTone {
  double startMs;
  double endMs;
  double hertz;
  double lengthMs() const { return endMs - startMs; }
};
// The disk driver writes the samples the callback made, in the format the speaker asked for:
// 32-bit floats, one channel, 48000 a second.
std::vector<HeardTone> readTones(const std::string& rawPath, int sampleRate = 48000);
