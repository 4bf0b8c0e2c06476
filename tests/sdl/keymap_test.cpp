/*
 * Checks how key presses and typed text become DOS key codes. A table of presses, given as
 * scancode, key symbol and modifiers, goes through dosKeyFor, and the result is compared with the
 * expected codes and two flags. Presses that yield characters as text give no codes there; UTF-8
 * text goes through dosCodesForText, tested separately at the end.
 */
#include "platform/sdl/keymap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KeyCase {
  // Shown when a case fails. It holds spaces and punctuation, which test names do not allow, so
  // the tests are named by their index.
  const char* what;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  uint16_t mod;
  // Empty when the press itself gives no code, as for a plain letter, whose character comes as
  // text.
  std::vector<uint8_t> codes;
  // Set when the codes already stand for the key, so that its text event must not deliver it a
  // second time.
  bool swallowText = false;
  bool toggleFullscreen = false;
};

// Takes only the first count codes, so whatever lies after them in the array does not affect the
// comparison.
std::vector<uint8_t> codesOf(const DosKey& k) {
  return {k.codes, k.codes + k.count};
}

class DosKeyFor : public testing::TestWithParam<KeyCase> {};

TEST_P(DosKeyFor, GivesTheDosCodes) {
  const KeyCase& c = GetParam();
  DosKey k = dosKeyFor(c.scancode, c.sym, c.mod);
  EXPECT_EQ(codesOf(k), c.codes) << c.what;
  EXPECT_EQ(k.swallowText, c.swallowText) << c.what;
  EXPECT_EQ(k.toggleFullscreen, c.toggleFullscreen) << c.what;
}

// Arrows and function keys give 0 and then a scan code. Ctrl with a letter gives its place in the
// alphabet, going by the symbol and not the position: the A position on AZERTY carries q, so Ctrl
// gives 17. The key under Escape goes by position instead, and gives 253 on both layouts. Keypad 4
// acts as Left only with Num Lock off.
INSTANTIATE_TEST_SUITE_P(
    Keys, DosKeyFor,
    testing::Values(
        KeyCase{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, {13}},
        KeyCase{"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, {13}},
        KeyCase{"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, {}, false, true},
        KeyCase{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, {8}},
        KeyCase{"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, {27}},
        KeyCase{"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, {9}},
        KeyCase{"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, {0, 75}},
        KeyCase{"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_SHIFT, {0, 77}},
        KeyCase{"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, {0, 72}},
        KeyCase{"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, {0, 80}},
        KeyCase{"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, {0, 71}},
        KeyCase{"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, {0, 79}},
        KeyCase{"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, {0, 73}},
        KeyCase{"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
        KeyCase{"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, {0, 82}},
        KeyCase{"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, {0, 83}},
        KeyCase{"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, {0, 59}},
        KeyCase{"F7", SDL_SCANCODE_F7, SDLK_F7, KMOD_NONE, {0, 65}},
        KeyCase{"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, {0, 68}},
        KeyCase{"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, {}},
        KeyCase{"keypad 4, Num Lock off", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, {0, 75}},
        KeyCase{"keypad 0, Num Lock off", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NONE, {0, 82}},
        KeyCase{"keypad 4, Num Lock on: text", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, {}},
        KeyCase{
            "the key under Escape, US", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, KMOD_NONE, {253}, true},
        KeyCase{"the key under Escape, French", SDL_SCANCODE_GRAVE, 0xB2, KMOD_SHIFT, {253}, true},
        KeyCase{"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, {1}, true},
        KeyCase{"Ctrl+G rings", SDL_SCANCODE_G, SDLK_g, KMOD_RCTRL, {7}, true},
        KeyCase{"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_SHIFT, {26}, true},
        KeyCase{"Ctrl+Q on AZERTY", SDL_SCANCODE_A, SDLK_q, KMOD_LCTRL, {17}, true},
        KeyCase{"a: text", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, {}},
        KeyCase{"Space: text", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, {}},
        KeyCase{"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, {}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::to_string(info.index); });

TEST(DosCodesForText, TypesCodePage437) {
  uint8_t out[32];
  // Seven characters go in and six codes come out: the euro sign has no code and is dropped
  // without a substitute.
  int n = dosCodesForText("a \xC3\xA9\xC2\xB2\xE2\x82\xAC\xC3\x87!", out, 32);  // a é²€Ç!
  EXPECT_EQ(std::vector<uint8_t>(out, out + n),
            (std::vector<uint8_t>{'a', ' ', 130, 253, 128, '!'}));
  // The last argument limits the codes written, and the result is the number written, not the
  // number the text would need.
  EXPECT_EQ(dosCodesForText("abc", out, 2), 2);
}

}  // namespace
