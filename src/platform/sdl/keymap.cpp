/*
 * Turns key presses and typed text into DOS key codes. A press is tried as a fixed key, then as a
 * keypad key, then as Ctrl+letter; one that matches nothing yields an empty DosKey, and its
 * character, if it has one, comes through dosCodesForText instead.
 */
#include "platform/sdl/keymap.h"

#include "platform/keyboard.h"
#include "platform/text.h"

namespace {

DosKey plain(uint8_t code) {
  DosKey k;
  k.count = 1;
  k.codes[0] = code;
  return k;
}

DosKey extended(uint8_t scan) {
  DosKey k;
  // codes[0] keeps its default 0, the prefix that marks an extended key.
  k.count = 2;
  k.codes[1] = scan;
  return k;
}

// The keypad's second meaning, when Num Lock is off.
uint8_t keypadScanCode(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_7:
      return kScanHome;
    case SDL_SCANCODE_KP_8:
      return kScanUp;
    case SDL_SCANCODE_KP_9:
      return kScanPgUp;
    case SDL_SCANCODE_KP_4:
      return kScanLeft;
    case SDL_SCANCODE_KP_6:
      return kScanRight;
    case SDL_SCANCODE_KP_1:
      return kScanEnd;
    case SDL_SCANCODE_KP_2:
      return kScanDown;
    case SDL_SCANCODE_KP_3:
      return kScanPgDn;
    case SDL_SCANCODE_KP_0:
      return kScanIns;
    case SDL_SCANCODE_KP_PERIOD:
      return kScanDel;
    default:
      return 0;
  }
}

}  // namespace

DosKey dosKeyFor(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
  // The key under Escape is the ² key of the French keyboard the game was made for.
  if (scancode == SDL_SCANCODE_GRAVE) {
    DosKey k = plain(253);
    k.swallowText = true;
    return k;
  }
  // Relies on F1 to F10 being consecutive in both numberings: F3 gives kScanF1 + 2. F11 and F12
  // fall through and give nothing.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
    return extended(static_cast<uint8_t>(kScanF1 + (scancode - SDL_SCANCODE_F1)));
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      if (mod & KMOD_ALT) {
        // The count stays 0, so the toggle leaves no Enter in the keyboard buffer.
        DosKey k;
        k.toggleFullscreen = true;
        return k;
      }
      return plain(13);
    case SDL_SCANCODE_BACKSPACE:
      return plain(8);
    case SDL_SCANCODE_ESCAPE:
      return plain(27);
    case SDL_SCANCODE_TAB:
      return plain(9);
    case SDL_SCANCODE_LEFT:
      return extended(kScanLeft);
    case SDL_SCANCODE_RIGHT:
      return extended(kScanRight);
    case SDL_SCANCODE_UP:
      return extended(kScanUp);
    case SDL_SCANCODE_DOWN:
      return extended(kScanDown);
    case SDL_SCANCODE_HOME:
      return extended(kScanHome);
    case SDL_SCANCODE_END:
      return extended(kScanEnd);
    case SDL_SCANCODE_PAGEUP:
      return extended(kScanPgUp);
    case SDL_SCANCODE_PAGEDOWN:
      return extended(kScanPgDn);
    case SDL_SCANCODE_INSERT:
      return extended(kScanIns);
    case SDL_SCANCODE_DELETE:
      return extended(kScanDel);
    default:
      break;
  }
  // With Num Lock on, the keypad's digits arrive as text, so a scan code here would deliver the
  // key twice.
  if (!(mod & KMOD_NUM)) {
    if (uint8_t scan = keypadScanCode(scancode)) return extended(scan);
  }
  // Ctrl+letter gives the control codes 1..26, by the letter the layout puts on the key.
  if ((mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_MODE)) && sym >= SDLK_a && sym <= SDLK_z) {
    DosKey k = plain(static_cast<uint8_t>(sym - SDLK_a + 1));
    k.swallowText = true;
    return k;
  }
  return {};
}

int dosCodesForText(const char* utf8, uint8_t* out, int max) {
  int count = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8);
  while (*s && count < max) {
    uint32_t cp = *s;
    int extra = cp < 0x80 ? 0 : cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : -1;
    ++s;
    if (extra < 0) continue;  // a stray continuation byte
    // Keeps only the lead byte's payload bits. For ² (C2 B2), extra is 1 and C2 becomes 2; the
    // loop then makes 2 * 64 + 0x32 = 0xB2.
    if (extra) cp &= 0x3Fu >> extra;
    bool whole = true;
    for (int k = 0; k < extra; ++k, ++s) {
      // The closing zero fails this test too, so a cut-off sequence never reads past the end. The
      // offending byte is not consumed: the outer loop takes it as the start of the next
      // character.
      if ((*s & 0xC0) != 0x80) {
        whole = false;
        break;
      }
      cp = (cp << 6) | (*s & 0x3F);
    }
    if (!whole) continue;
    int code = cp437FromUnicode(cp);
    // A code of 0 is dropped as well, since in the buffer it would pass for an extended key's
    // prefix.
    if (code > 0) out[count++] = static_cast<uint8_t>(code);
  }
  return count;
}
