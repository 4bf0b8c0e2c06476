// The SDL backend on SDL's dummy video and audio drivers: no screen, real event queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/sdl/keymap.h"
#include "platform/speaker.h"
#include "platform/timer.h"

namespace {

class SdlBackend : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    InitGraph(EGA, EGAHi, "");
  }
  void SetUp() override {
    ASSERT_TRUE(graphics.initialized);
    while (keyWaiting()) readInput();
  }

  static void keyDown(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  static void keyUp(SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
  }
  static void text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
};

TEST_F(SdlBackend, PushedKeysComeOutInOrder) {
  // What a French keyboard sends for: a, Left, ², é, Enter, Ctrl+G.
  keyDown(SDL_SCANCODE_Q, SDLK_a);
  text("a");
  keyUp(SDL_SCANCODE_Q, SDLK_a);
  keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT);
  keyDown(SDL_SCANCODE_GRAVE, 0xB2);
  text("\xC2\xB2");  // the ² key's own text: delivered once, as 253
  keyUp(SDL_SCANCODE_GRAVE, 0xB2);
  keyDown(SDL_SCANCODE_2, SDLK_2);
  text("\xC3\xA9");
  keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN);
  keyDown(SDL_SCANCODE_G, SDLK_g, KMOD_LCTRL);
  keyUp(SDL_SCANCODE_G, SDLK_g);
  const uint8_t expected[] = {'a', 0, kScanLeft, 253, 130, 13, 7};
  for (uint8_t code : expected) {
    ASSERT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), code);
  }
  EXPECT_FALSE(keyWaiting());
}

// A dead key types nothing of its own: the letter after it comes as the composed text.
TEST_F(SdlBackend, ADeadKeyThenALetterGiveTheAccentedLetter) {
  // J, é, then ^ and o on a French keyboard: "Jô" and "é" once each.
  keyDown(SDL_SCANCODE_J, SDLK_j, KMOD_LSHIFT);
  text("J");
  keyUp(SDL_SCANCODE_J, SDLK_j);
  keyDown(SDL_SCANCODE_2, SDLK_2);
  text("\xC3\xA9");
  keyUp(SDL_SCANCODE_2, SDLK_2);
  keyDown(SDL_SCANCODE_LEFTBRACKET, SDLK_CARET);
  keyUp(SDL_SCANCODE_LEFTBRACKET, SDLK_CARET);
  keyDown(SDL_SCANCODE_O, SDLK_o);
  text("\xC3\xB4");
  keyUp(SDL_SCANCODE_O, SDLK_o);
  // An input method may commit a whole word at once; a letter code page 437 lacks (œ) is
  // dropped.
  text("No\xC3\xABl\xC5\x93");
  const uint8_t expected[] = {'J', 130, 147, 'N', 'o', 137, 'l'};
  for (uint8_t code : expected) {
    ASSERT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), code);
  }
  EXPECT_FALSE(keyWaiting());
}

// Where the game was asked about: a click is mapped to the game pixel under it.
int askedX = -1;
int askedY = -1;
uint8_t leftHalfIsPitC(int x, int y) {
  askedX = x;
  askedY = y;
  return x < 320 ? 'C' : kTapNone;
}

void click(int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = button;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

TEST_F(SdlBackend, ClicksAreTapsInTurnWithTheKeys) {
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  ASSERT_GT(width, 0);
  setTapTargets(leftHalfIsPitC);
  text("x");
  click(width / 4, height / 2);
  text("y");
  click(width * 3 / 4, height / 2);                // nothing there: no tap
  click(width / 4, height / 2, SDL_BUTTON_RIGHT);  // not a tap
  ASSERT_TRUE(keyWaiting());
  EXPECT_EQ(readInput().key, 'x');
  const Input tap = readInput();
  EXPECT_EQ(tap.tap, 'C');
  EXPECT_EQ(readKey(), 'y');
  EXPECT_FALSE(keyWaiting());
  EXPECT_NEAR(askedX, 480, 1);  // the last click asked about, at three quarters of the width
  EXPECT_NEAR(askedY, 175, 1);
  // readKey passes over a tap to the next key.
  click(width / 4, height / 2);
  text("z");
  EXPECT_EQ(readKey(), 'z');
  EXPECT_FALSE(keyWaiting());
  setTapTargets(nullptr);
}

TEST_F(SdlBackend, KeysTypedDuringADelayWait) {
  EXPECT_FALSE(keyWaiting());
  text("xy");
  uint64_t start = nowMs();
  delayMs(30);
  EXPECT_GE(nowMs() - start, 30u);
  ASSERT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'x');
  ASSERT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'y');
}

TEST_F(SdlBackend, DrawingAndTonesGoOnWithoutAScreen) {
  SetFillStyle(SolidFill, 14);
  Bar(10, 10, 100, 50);
  SetPalette(6, 20);
  startTone(262);
  delayMs(14);
  stopTone();
  stopTone();
  SetVisualPage(1);
  delayMs(0);
  SetVisualPage(0);
  EXPECT_FALSE(keyWaiting());
}

// With no display the window's backend says why and what to do, and the program ends at
// once, before any drawing.
TEST(SdlNoDisplay, OpeningSaysWhatToDoAndEnds) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        InitGraph(EGA, EGAHi, "");
        std::_Exit(3);  // not reached: the opening ends the program
      },
      testing::ExitedWithCode(1),
      "doviv: no display could be opened \\([^\n]+\\): [^\n]*DISPLAY \\(X11\\) or "
      "WAYLAND_DISPLAY \\(Wayland\\)[^\n]*browser");
}

}  // namespace
