// SDL keys to the codes the DOS keyboard buffer held.
#pragma once

#include <SDL.h>

#include <cstdint>

struct DosKey {
  uint8_t count = 0;  // codes to buffer: 0, 1, or 2 for an extended key (0, scan code)
  uint8_t codes[2] = {};
  // The key's own text input, if SDL sends one, must not be delivered again.
  bool swallowText = false;
  bool toggleFullscreen = false;  // Alt+Enter
};

// What a key press gives. Keys that type printable characters give nothing here: their
// characters come with the text input event, in the keyboard layout's own way.
DosKey dosKeyFor(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod);

// The code page 437 codes of typed UTF-8 text, at most max of them; characters the page
// lacks are dropped. Returns the count.
int dosCodesForText(const char* utf8, uint8_t* out, int max);
