// The SDL platform: a window showing the visible page as an EGA monitor would, the
// keyboard buffer fed by SDL events, the clock, and the exit.
#include <SDL.h>
#include <SDL_syswm.h>
#ifndef _WIN32
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_options.h"
#include "platform/sdl/window_icon.h"
#include "platform/speaker.h"
#include "platform/system.h"
#include "platform/timer.h"

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 960;
// How long a busy game (deep in a search) gets to notice a quit before it is cut short.
constexpr uint32_t kQuitGraceMs = 500;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* pageTexture = nullptr;   // 640x350, one texel per pixel
SDL_Texture* sharpTexture = nullptr;  // the page blown up by whole factors
int sharpWidth = 0;
int sharpHeight = 0;
uint32_t presentedGeneration = 0;
bool repaintNeeded = true;
// When the latest Alt+Enter was pressed, until its outcome has been checked.
uint64_t toggledAtMs = 0;
constexpr uint64_t kWindowManagerGraceMs = 400;

// From the command line: 0 x 0 for the default size.
bool startFullscreen = false;
int requestedWidth = 0;
int requestedHeight = 0;

// The keyboard buffer: codes and taps wait here until the game reads them.
constexpr int kRingSize = 256;
Input keyRing[kRingSize];
uint8_t ringHead = 0;  // next entry to read
int ringCount = 0;
bool swallowText = false;

std::atomic<bool> exiting{false};

void pushInput(Input input) {
  if (ringCount == kRingSize) return;  // full: the key or tap is lost
  keyRing[static_cast<uint8_t>(ringHead + ringCount)] = input;
  ++ringCount;
}

void pushKey(uint8_t code) {
  pushInput({code, kTapNone});
}

Input popInput() {
  Input input = keyRing[ringHead++];
  --ringCount;
  return input;
}

void destroyTextures() {
  if (sharpTexture) SDL_DestroyTexture(sharpTexture);
  if (pageTexture) SDL_DestroyTexture(pageTexture);
  sharpTexture = pageTexture = nullptr;
  sharpWidth = sharpHeight = 0;
}

// The largest 4:3 rectangle centred in the output; the rest stays black.
SDL_Rect letterbox(int width, int height) {
  SDL_Rect r{0, 0, width, height};
  if (width * 3 > height * 4) {
    r.w = height * 4 / 3;
    r.x = (width - r.w) / 2;
  } else {
    r.h = width * 3 / 4;
    r.y = (height - r.h) / 2;
  }
  return r;
}

// The desktop: the box around every display. A window larger than that is mostly off screen,
// and its drawing buffers (a window-sized one or two wherever the renderer draws on the
// processor) would grow with it, so the window is kept within it and so is the upscale.
void desktopSize(int& width, int& height) {
  SDL_Rect box{0, 0, 0, 0};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0 || r.w <= 0 || r.h <= 0) continue;
    if (box.w == 0) {
      box = r;
    } else {
      SDL_UnionRect(&box, &r, &box);
    }
  }
  width = box.w > 0 ? box.w : kDefaultWidth;
  height = box.h > 0 ? box.h : kDefaultHeight;
}

void keepWithinDesktop(int width, int height) {
  if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return;
  int maxWidth = 0, maxHeight = 0;
  desktopSize(maxWidth, maxHeight);
  if (width <= maxWidth && height <= maxHeight) return;
  SDL_SetWindowSize(window, width < maxWidth ? width : maxWidth,
                    height < maxHeight ? height : maxHeight);
}

// Nearest-neighbour upscale by whole factors at least as large as the destination, then
// one linear downscale: pixels stay crisp and rows even at any window size. The factors
// stop at the desktop's size, so the texture's memory does not grow with the window.
SDL_Texture* sharpTextureFor(const SDL_Rect& dest) {
  int limitWidth = 0, limitHeight = 0;
  desktopSize(limitWidth, limitHeight);
  const int wantWidth = dest.w < limitWidth ? dest.w : limitWidth;
  const int wantHeight = dest.h < limitHeight ? dest.h : limitHeight;
  int kx = (wantWidth + kScreenWidth - 1) / kScreenWidth;
  int ky = (wantHeight + kScreenHeight - 1) / kScreenHeight;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0 && info.max_texture_width > 0) {
    while (kx > 1 && kx * kScreenWidth > info.max_texture_width) --kx;
    while (ky > 1 && ky * kScreenHeight > info.max_texture_height) --ky;
  }
  kx = kx < 1 ? 1 : kx;
  ky = ky < 1 ? 1 : ky;
  if (sharpTexture && sharpWidth == kx * kScreenWidth && sharpHeight == ky * kScreenHeight)
    return sharpTexture;
  if (sharpTexture) SDL_DestroyTexture(sharpTexture);
  sharpWidth = kx * kScreenWidth;
  sharpHeight = ky * kScreenHeight;
  sharpTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   sharpWidth, sharpHeight);
  if (sharpTexture) SDL_SetTextureScaleMode(sharpTexture, SDL_ScaleModeLinear);
  return sharpTexture;
}

void present() {
  if (!renderer) return;
  if (!pageTexture) {
    pageTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kScreenWidth, kScreenHeight);
    if (!pageTexture) return;
    SDL_SetTextureScaleMode(pageTexture, SDL_ScaleModeNearest);
  }
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = 0xFF000000u | egaColorToRgb(graphics.palette[i] & 63);
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(pageTexture, nullptr, &texels, &pitch) == 0) {
    const auto& page = graphics.pages[graphics.visualPage & 1];
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texels) + y * pitch);
      for (int x = 0; x < kScreenWidth; ++x) row[x] = rgb[page[y][x] & 15];
    }
    SDL_UnlockTexture(pageTexture);
  }
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  SDL_Rect dest = letterbox(width, height);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_Texture* sharp = sharpTextureFor(dest);
  if (sharp && SDL_SetRenderTarget(renderer, sharp) == 0) {
    SDL_RenderCopy(renderer, pageTexture, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderCopy(renderer, sharp, nullptr, &dest);
  } else {
    SDL_RenderCopy(renderer, pageTexture, nullptr, &dest);
  }
  SDL_RenderPresent(renderer);
  presentedGeneration = graphics.generation;
  repaintNeeded = false;
}

// The window's size as the X server has it, read with the X library SDL has loaded; false
// on other video drivers.
bool serverWindowSize(int& width, int& height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  using GetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                 unsigned*, unsigned*);
  static GetGeometry getGeometry = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return x11 ? reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry")) : nullptr;
  }();
  if (!getGeometry) return false;
  Window root;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border,
                   &depth))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
#else
  (void)width;
  (void)height;
  return false;
#endif
}

// Full screen is the window manager's to carry out. With none running, nothing changes on
// the server, yet SDL takes the window to have the display's size and the picture would be
// drawn for a window that is not there, cropped. So a moment after Alt+Enter the server is
// asked: if it disagrees with SDL, the window goes back to a window, at the server's size.
void checkToggleOutcome() {
  if (toggledAtMs == 0 || SDL_GetTicks64() - toggledAtMs < kWindowManagerGraceMs) return;
  toggledAtMs = 0;
  int width = 0, height = 0, serverWidth = 0, serverHeight = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (!serverWindowSize(serverWidth, serverHeight)) return;
  if (serverWidth == width && serverHeight == height) return;
  SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowSize(window, serverWidth, serverHeight);
  repaintNeeded = true;
}

void presentIfChanged() {
  if (repaintNeeded || graphics.generation != presentedGeneration) present();
}

void handleKeyDown(const SDL_KeyboardEvent& e) {
  DosKey key = dosKeyFor(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
  swallowText = key.swallowText;
  if (key.toggleFullscreen && window) {
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    toggledAtMs = SDL_GetTicks64();
    if (toggledAtMs == 0) toggledAtMs = 1;
    repaintNeeded = true;
  }
  for (int i = 0; i < key.count; ++i) pushKey(key.codes[i]);
}

void handleText(const char* utf8) {
  if (swallowText) {
    swallowText = false;
    return;
  }
  uint8_t codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
  int count = dosCodesForText(utf8, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
  for (int i = 0; i < count; ++i) pushKey(codes[i]);
}

// A click (or a touch, which SDL also reports as a click) on the picture: the game pixel
// under it, through the letterbox, and what the game has there.
void handleClick(const SDL_MouseButtonEvent& e) {
  if (e.button != SDL_BUTTON_LEFT || !window || !renderer) return;
  int windowWidth = 0, windowHeight = 0, width = 0, height = 0;
  SDL_GetWindowSize(window, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer, &width, &height);
  if (windowWidth <= 0 || windowHeight <= 0) return;
  const SDL_Rect dest = letterbox(width, height);
  const int64_t px = static_cast<int64_t>(e.x) * width / windowWidth - dest.x;
  const int64_t py = static_cast<int64_t>(e.y) * height / windowHeight - dest.y;
  if (px < 0 || py < 0 || px >= dest.w || py >= dest.h) return;
  const uint8_t on = tapTarget(static_cast<int>(px * kScreenWidth / dest.w),
                               static_cast<int>(py * kScreenHeight / dest.h));
  if (on != kTapNone) pushInput({0, on});
}

void handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      platformExit(0);
    case SDL_KEYDOWN:
      handleKeyDown(e.key);
      break;
    case SDL_KEYUP:
      swallowText = false;
      break;
    case SDL_TEXTINPUT:
      handleText(e.text.text);
      break;
    case SDL_MOUSEBUTTONDOWN:
      handleClick(e.button);
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          keepWithinDesktop(e.window.data1, e.window.data2);
          repaintNeeded = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          repaintNeeded = true;
          break;
        default:
          break;
      }
      break;
    case SDL_DISPLAYEVENT:
      repaintNeeded = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      repaintNeeded = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      destroyTextures();
      repaintNeeded = true;
      break;
    default:
      break;
  }
}

void pumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handleEvent(e);
}

// Everything a wait does before and after sleeping: take the events, show the page.
void serviceWindow() {
  pumpEvents();
  checkToggleOutcome();
  presentIfChanged();
}

// Ctrl+C and kill end the game as closing the window does. The signals are blocked in
// every thread (those SDL and the GL driver start inherit the mask) and taken by one
// watcher, so the quit always reaches the event queue and wakes the main loop.
void watchSignals() {
#ifndef _WIN32  // Windows has no such signals; closing the window is its quit
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    SDL_Delay(kQuitGraceMs);
    if (exiting) return;
    closeSpeaker();
    _exit(0);
  }).detach();
#endif
}

// Whether a comma-separated list of driver names holds this one (SDL's own reading of it).
bool listNames(const char* list, const char* name) {
  const size_t length = SDL_strlen(name);
  for (const char* p = list; p && *p;) {
    const char* comma = SDL_strchr(p, ',');
    const size_t n = comma ? static_cast<size_t>(comma - p) : SDL_strlen(p);
    if (n == length && SDL_strncasecmp(p, name, n) == 0) return true;
    p = comma ? comma + 1 : nullptr;
  }
  return false;
}

// With no display to be had, SDL falls back on drivers that show nothing: the game would
// wait for keys nobody can type. Those are taken only when asked for by name.
bool videoDriverShows() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0 &&
      SDL_strcasecmp(driver, "evdev") != 0)
    return true;
  return listNames(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver);
}

void setWindowIcon() {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Whether the renderer SDL will take draws with OpenGL: the one SDL_RENDER_DRIVER names, else
// the first SDL tries (opengl on X11, direct3d on Windows). Only then is the window made for
// OpenGL: a GL renderer would otherwise destroy the window just shown and make another, and a
// window made for OpenGL but drawn by Direct3D is never idle under wine, whose Direct3D draws
// with OpenGL in a pixel format of its own: it sets it at every present and gives the window's
// back, each change a new X window under ours, each an exposure, and each exposure a present.
bool rendererDrawsWithOpenGl() {
  const char* name = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  SDL_RendererInfo info;
  if ((!name || !*name) && SDL_GetNumRenderDrivers() > 0 && SDL_GetRenderDriverInfo(0, &info) == 0)
    name = info.name;
  return name && SDL_strncasecmp(name, "opengl", 6) == 0;  // opengl, opengles2, opengles
}

void chooseWindowSize(int& width, int& height) {
  SDL_Rect usable;
  const bool bounded = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  if (requestedWidth > 0 && requestedHeight > 0) {
    // A size asked for is kept, but held to the screen: a larger window would be centred
    // off it, its title bar out of reach.
    width = bounded && requestedWidth > usable.w ? usable.w : requestedWidth;
    height = bounded && requestedHeight > usable.h ? usable.h : requestedHeight;
    return;
  }
  width = kDefaultWidth;
  height = kDefaultHeight;
  if (!bounded) return;
  if (usable.w >= width && usable.h >= height) return;
  SDL_Rect fit = letterbox(usable.w, usable.h);
  width = fit.w;
  height = fit.h;
}

}  // namespace

void sdlSetWindowOptions(bool fullscreen, int width, int height) {
  startFullscreen = fullscreen;
  requestedWidth = width;
  requestedHeight = height;
}

namespace {
// No window can be had: the player is told, on standard error, why and what to do, and the
// program ends with exit code 1 before anything is drawn.
[[noreturn]] void refuseWithoutDisplay(std::string why) {
  if (why.empty()) why = "SDL gave no reason";
  SDL_Quit();
  std::fprintf(stderr,
               "doviv: no display could be opened (%s): start the game in a graphical session, "
               "where DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) names the screen, or play it "
               "in the browser (make web, then make serve)\n",
               why.c_str());
  platformExit(1);
}
}  // namespace

bool backendOpenDisplay() {
  if (window) return true;
  static bool watching = false;
  if (!watching) watchSignals();
  watching = true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) refuseWithoutDisplay(SDL_GetError());
  if (!videoDriverShows())
    refuseWithoutDisplay(std::string("SDL found only its \"") + SDL_GetCurrentVideoDriver() +
                         "\" video driver, which shows nothing");
  int width = 0, height = 0;
  chooseWindowSize(width, height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (startFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = nullptr;
  if (rendererDrawsWithOpenGl())
    window = SDL_CreateWindow("DOVIV", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags | SDL_WINDOW_OPENGL);
  if (!window)
    window = SDL_CreateWindow("DOVIV", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags);
  if (!window) refuseWithoutDisplay(SDL_GetError());
  setWindowIcon();
  int maxWidth = 0, maxHeight = 0;
  desktopSize(maxWidth, maxHeight);
  SDL_SetWindowMaximumSize(window, maxWidth, maxHeight);
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    const std::string why = SDL_GetError();
    SDL_DestroyWindow(window);
    window = nullptr;
    refuseWithoutDisplay(why);
  }
  SDL_StartTextInput();
  openSpeaker();
  repaintNeeded = true;
  serviceWindow();
  return true;
}

void backendCloseDisplay() {
  destroyTextures();
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  renderer = nullptr;
  window = nullptr;
}

// The game's schedule: the moment its code is at, as its delays add up. A delay ends at the
// schedule's moment plus its length, however late the one before it came back and however long
// the drawing since took, so the moments the tones are stamped with are exactly those the
// delays add up to, and a tone or a silence lasts what its delay asked. The schedule starts
// afresh from the clock at a wait for a key and when the code since the last delay ran longer
// than drawing does (a search); a delay that finds it more than kMaxCatchUp behind (a stalled
// machine) starts it afresh too, so the game goes on at its pace instead of rushing.
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kMaxCatchUp{250};
constexpr std::chrono::milliseconds kLongestDrawing{20};
Clock::time_point scheduleAt{};  // the schedule's moment
Clock::time_point resumedAt{};   // when the code last came back from a delay or a key

Clock::time_point scheduleNow() {
  const Clock::time_point now = Clock::now();
  if (now - resumedAt > kLongestDrawing) {
    scheduleAt = now;
    resumedAt = now;
  }
  return scheduleAt;
}

int64_t scheduleNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(scheduleNow().time_since_epoch())
      .count();
}

Input readInput() {
  serviceWindow();
  while (ringCount == 0) {
    SDL_Event e;
    // While an Alt+Enter waits for its check, the wait wakes up for it.
    if (toggledAtMs != 0) {
      if (SDL_WaitEventTimeout(&e, 50)) handleEvent(e);
    } else if (SDL_WaitEvent(&e)) {
      handleEvent(e);
    } else {
      SDL_Delay(10);
    }
    serviceWindow();
  }
  scheduleAt = resumedAt = Clock::now();
  return popInput();
}

bool keyWaiting() {
  serviceWindow();
  return ringCount > 0;
}

// A delay ends on its deadline to a fraction of a millisecond. Events are taken while more
// than a millisecond remains (SDL waits in whole milliseconds); the rest is slept.
void delayMs(uint32_t ms) {
  Clock::time_point from = scheduleNow();
  if (Clock::now() - from > kMaxCatchUp) from = Clock::now();
  const Clock::time_point deadline = from + std::chrono::milliseconds(ms);
  holdTone(
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
  serviceWindow();
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() < 2) {
      std::this_thread::sleep_until(deadline);
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(left.count() - 1))) {
      handleEvent(e);
      serviceWindow();
    }
  }
  scheduleAt = deadline;
  resumedAt = Clock::now();
}

// One screen only.
uint8_t northScreen() {
  return kFromHost;
}

uint32_t screenUpdateMark() {
  return 0;
}

uint64_t nowMs() {
  return SDL_GetTicks64();
}

void seedRandomFromClock() {
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  seedRandom(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count()));
}

void platformExit(int code) {
  exiting = true;
  stopTone();
  closeSpeaker();
  backendCloseDisplay();
  SDL_Quit();
  fflush(stdout);
  std::exit(code);
}

// The window keeps no journal: a closed window ends its game, as it always has.
void journalStore(const char*, size_t) {}
void journalDrop(bool) {}
bool journalToResume(const char*, const char*&, size_t&) {
  return false;
}
void journalRefused(int) {}
void backendReplaying(bool) {}
