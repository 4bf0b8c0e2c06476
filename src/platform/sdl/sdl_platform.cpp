// The SDL platform: a window showing the visible page as an EGA monitor would, the
// keyboard buffer fed by SDL events, the clock, and the exit.
#include <SDL.h>
#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/sdl_audio.h"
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

// The keyboard buffer: codes wait here until the game reads them.
uint8_t keyRing[256];
uint8_t ringHead = 0;  // next code to read
int ringCount = 0;
bool swallowText = false;

std::atomic<bool> exiting{false};

void pushKey(uint8_t code) {
  if (ringCount == static_cast<int>(sizeof keyRing)) return;  // full: the key is lost
  keyRing[static_cast<uint8_t>(ringHead + ringCount)] = code;
  ++ringCount;
}

uint8_t popKey() {
  uint8_t code = keyRing[ringHead++];
  --ringCount;
  return code;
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

// Nearest-neighbour upscale by whole factors at least as large as the destination, then
// one linear downscale: pixels stay crisp and rows even at any window size.
SDL_Texture* sharpTextureFor(const SDL_Rect& dest) {
  int kx = (dest.w + kScreenWidth - 1) / kScreenWidth;
  int ky = (dest.h + kScreenHeight - 1) / kScreenHeight;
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

void presentIfChanged() {
  if (repaintNeeded || graphics.generation != presentedGeneration) present();
}

void handleKeyDown(const SDL_KeyboardEvent& e) {
  DosKey key = dosKeyFor(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
  swallowText = key.swallowText;
  if (key.toggleFullscreen && window) {
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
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

void chooseWindowSize(int& width, int& height) {
  width = kDefaultWidth;
  height = kDefaultHeight;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  if (usable.w >= width && usable.h >= height) return;
  SDL_Rect fit = letterbox(usable.w, usable.h);
  width = fit.w;
  height = fit.h;
}

}  // namespace

bool backendOpenDisplay() {
  if (window) return true;
  static bool watching = false;
  if (!watching) watchSignals();
  watching = true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  int width = 0, height = 0;
  chooseWindowSize(width, height);
  window = SDL_CreateWindow("DOVIV", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    SDL_Quit();
    return false;
  }
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
    return false;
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

uint8_t readKey() {
  serviceWindow();
  while (ringCount == 0) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) {
      SDL_Delay(10);
      continue;
    }
    handleEvent(e);
    serviceWindow();
  }
  return popKey();
}

bool keyWaiting() {
  serviceWindow();
  return ringCount > 0;
}

void delayMs(uint32_t ms) {
  uint64_t deadline = SDL_GetTicks64() + ms;
  serviceWindow();
  for (uint64_t now = SDL_GetTicks64(); now < deadline; now = SDL_GetTicks64()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(deadline - now))) {
      handleEvent(e);
      serviceWindow();
    }
  }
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
