// The browser platform: the visible page drawn on the page's canvas, keys from the page's
// events, tones on one Web Audio oscillator, and waits that hand the thread back to the
// browser (the game's stack is unwound and rewound around each of them). In a two-screen
// game the host's page also sends what it shows and sounds (host_link.cpp).
#include <emscripten.h>

#include <chrono>
#include <cstdint>

#include "platform/backend.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/journal.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/speaker.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/web/screen_reader.h"
#include "platform/web/web_link.h"
#include "platform/web/web_page.h"

// The page's side lives in page.js, as the global Doviv; these are the calls into it.
// clang-format off
EM_JS(void, jsPresent, (const uint32_t* rgba), { Doviv.display.present(rgba); });
EM_JS(int, jsKeyCount, (), { return Doviv.keyboard.count(); });
EM_JS(double, jsPopKey, (), { return Doviv.keyboard.pop(); });
EM_ASYNC_JS(double, jsNextKey, (), { return await Doviv.keyboard.next(); });
EM_ASYNC_JS(void, jsYield, (), { await Doviv.clock.delay(0); });
EM_ASYNC_JS(void, jsDelay, (double ms), { await Doviv.clock.delay(ms); });
EM_JS(void, jsStartTone, (int hertz), { Doviv.sound.start(hertz); });
EM_JS(void, jsStopTone, (), { Doviv.sound.stop(); });
EM_JS(double, jsSeed, (), { return Doviv.page.seed(); });
EM_JS(int, jsOpenedFromLink, (), { return Doviv.link.fromLink ? 1 : 0; });
EM_JS(void, jsJournalStore, (const char* text, int length), {
  Doviv.journal.store(HEAPU8.subarray(text, text + length));
});
EM_JS(void, jsJournalDrop, (int full), { Doviv.journal.drop(full !== 0); });
EM_ASYNC_JS(int, jsJournalChoose, (), { return await Doviv.journal.choose(); });
EM_JS(void, jsJournalRefused, (int why), { Doviv.journal.refused(why); });
EM_JS(void, jsJournalReplayed, (), { Doviv.journal.replayed(); });
// The page lists the languages as the catalogues are numbered: French, then each by its code.
EM_JS(int, jsLanguage, (), { return Doviv.language.codes.indexOf(Doviv.language.code); });
// The end never returns: exit() from a resumed stack would throw in the page.
EM_ASYNC_JS(void, jsEnd, (int code), { Doviv.page.end(code); await new Promise(() => {}); });
// clang-format on

namespace {

uint32_t canvasPixels[kScreenHeight][kScreenWidth];  // RGBA bytes, as ImageData holds them
uint32_t presentedGeneration = 0;
bool presented = false;
bool replaying = false;  // a journal played again: no waits, no tones, nothing shown
// Where the page puts a journal's text, to check it or to resume it.
char journalBox[kJournalMaxBytes];
size_t journalBoxSize = 0;
const char* buildVersion = "";  // the game's, to check a journal with

// The visible page with the palette in force, handed to the canvas when it changed.
void present() {
  if (replaying) return;
  webShowScreenWords();
  if (presented && graphics.generation == presentedGeneration) return;
  webShowPage(graphics.pages[graphics.visualPage & 1], graphics.palette);
  presentedGeneration = graphics.generation;
  presented = true;
}

// The page's buffer holds a key as its code and a tap as 256 + its target; a guest's input
// adds 512, and 1024 times the number of the update its screen showed.
Input inputFromEntry(double entry) {
  const auto value = static_cast<uint64_t>(entry);
  Input in;
  const auto code = static_cast<unsigned>(value & 511);
  if (code >= 256) {
    in.tap = static_cast<uint8_t>(code - 256);
  } else {
    in.key = static_cast<uint8_t>(code);
  }
  if (value & 512) {
    in.origin = kFromGuest;
    in.shown = static_cast<uint32_t>(value >> 10);
  }
  return in;
}

}  // namespace

void webShowPage(const uint8_t (&page)[net::kPageHeight][net::kPageWidth],
                 const uint8_t (&palette)[net::kPaletteSize]) {
  uint32_t rgba[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = egaColorToRgb(palette[i] & 63);
    rgba[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  }
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) canvasPixels[y][x] = rgba[page[y][x] & 15];
  jsPresent(&canvasPixels[0][0]);
}

bool webOpenedFromLink() {
  return jsOpenedFromLink() != 0;
}

// The page's typed characters go through the game's own code page table.
extern "C" EMSCRIPTEN_KEEPALIVE int webCodeForChar(uint32_t codePoint) {
  return cp437FromUnicode(codePoint);
}

// What a tap on the page at the game pixel (x, y) is on, asked by the page at the tap.
extern "C" EMSCRIPTEN_KEEPALIVE int webTapTarget(int x, int y) {
  return tapTarget(x, y);
}

bool backendOpenDisplay() {
  presented = false;
  return true;
}

// The last screen stays on the canvas when the game ends.
void backendCloseDisplay() {}

Input readInput() {
  present();
  if (jsKeyCount() > 0) {
    hostLinkFlush();
    return inputFromEntry(jsPopKey());
  }
  hostLinkKeyWait(true);
  const double entry = jsNextKey();
  hostLinkKeyWait(false);
  return inputFromEntry(entry);
}

// The poll also gives the browser a moment to deliver the events of a busy stretch.
bool keyWaiting() {
  present();
  hostLinkFlush();
  jsYield();
  return jsKeyCount() > 0;
}

void delayMs(uint32_t ms) {
  if (replaying) return;
  present();
  hostLinkDelay(ms);
  jsDelay(ms);
  hostLinkDelayDone();
}

uint8_t northScreen() {
  return hostNorthScreen();
}

uint32_t screenUpdateMark() {
  return hostUpdateMark();
}

uint64_t nowMs() {
  return static_cast<uint64_t>(emscripten_get_now());
}

void startTone(uint16_t hertz) {
  if (replaying) return;
  hostLinkTone(hertz);
  jsStartTone(hertz);
}

void stopTone() {
  if (replaying) return;
  hostLinkTone(0);
  jsStopTone();
}

// The journal, kept by the page in its own storage (page.js: Doviv.journal).
void journalStore(const char* text, size_t size) {
  jsJournalStore(text, static_cast<int>(size));
}

void journalDrop(bool full) {
  jsJournalDrop(full ? 1 : 0);
}

// The page asks whether to resume; it has put the journal's text in journalBox.
bool journalToResume(const char* version, const char*& text, size_t& size) {
  buildVersion = version;
  const int length = jsJournalChoose();
  if (length < 0 || static_cast<size_t>(length) != journalBoxSize) return false;
  text = journalBox;
  size = journalBoxSize;
  return true;
}

void journalRefused(int why) {
  jsJournalRefused(why);
}

void backendReplaying(bool on) {
  replaying = on;
  if (on) return;
  jsJournalReplayed();
  present();
}

// Room for a journal's text of length bytes, which the page then writes (nullptr past the
// limit: no journal is that long).
extern "C" EMSCRIPTEN_KEEPALIVE char* webJournalBox(int length) {
  if (length < 0 || static_cast<size_t>(length) > kJournalMaxBytes) return nullptr;
  journalBoxSize = static_cast<size_t>(length);
  return journalBox;
}

// Whether the journal in the box can be resumed by this build: 0, or kJournalVersion or
// kJournalDamaged, so that the page offers to resume only a journal that will be.
extern "C" EMSCRIPTEN_KEEPALIVE int webJournalCheck() {
  JournalHead head;
  switch (decodeJournal({journalBox, journalBoxSize}, buildVersion, head)) {
    case JournalFault::kNone:
      return 0;
    case JournalFault::kVersion:
      return kJournalVersion;
    case JournalFault::kDamaged:
      break;
  }
  return kJournalDamaged;
}

bool webAddressSeed(uint64_t& seed) {
  const double fixed = jsSeed();
  if (fixed < 0) return false;
  seed = static_cast<uint64_t>(fixed);
  return true;
}

int webPageLanguage() {
  const int language = jsLanguage();
  return language > 0 ? language : 0;
}

void seedRandomFromClock() {
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  seedRandom(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count()));
}

void platformExit(int code) {
  stopTone();
  if (graphics.initialized) present();
  hostLinkEnd();
  jsEnd(code);
  __builtin_unreachable();
}
