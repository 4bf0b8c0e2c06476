// Texts as the game stores them: at most 255 code page 437 bytes with their length.
// No allocation: a Text is a plain value of 256 bytes.
#pragma once

#include <cstdint>
#include <string_view>

struct Text {
  uint8_t len = 0;
  uint8_t data[255] = {};

  constexpr uint8_t operator[](int i) const { return data[i]; }
  constexpr bool empty() const { return len == 0; }
  // Appending past 255 characters drops the excess, as the old fixed strings did.
  constexpr void push(uint8_t c) {
    if (len < 255) data[len++] = c;
  }
  constexpr void append(const Text& t) {
    for (int i = 0; i < t.len; ++i) push(t.data[i]);
  }
  constexpr void clear() { len = 0; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data), len}; }
};

// Code page 437 byte for a Unicode code point, or -1 when the page has none.
int cp437FromUnicode(uint32_t cp);
// Unicode code point shown by a code page 437 byte (0..255).
uint32_t cp437ToUnicode(uint8_t c);

namespace cp437detail {
// Compile-time twin of cp437FromUnicode for the characters French texts use.
constexpr int fromUnicode(uint32_t cp) {
  if (cp < 128) return static_cast<int>(cp);
  constexpr struct {
    uint16_t u;
    uint8_t c;
  } table[] = {
      {0xC7, 0x80}, {0xFC, 0x81}, {0xE9, 0x82},  {0xE2, 0x83}, {0xE4, 0x84}, {0xE0, 0x85},
      {0xE5, 0x86}, {0xE7, 0x87}, {0xEA, 0x88},  {0xEB, 0x89}, {0xE8, 0x8A}, {0xEF, 0x8B},
      {0xEE, 0x8C}, {0xEC, 0x8D}, {0xC4, 0x8E},  {0xC5, 0x8F}, {0xC9, 0x90}, {0xE6, 0x91},
      {0xC6, 0x92}, {0xF4, 0x93}, {0xF6, 0x94},  {0xF2, 0x95}, {0xFB, 0x96}, {0xF9, 0x97},
      {0xFF, 0x98}, {0xD6, 0x99}, {0xDC, 0x9A},  {0xE1, 0xA0}, {0xED, 0xA1}, {0xF3, 0xA2},
      {0xFA, 0xA3}, {0xF1, 0xA4}, {0xD1, 0xA5},  {0xAA, 0xA6}, {0xBA, 0xA7}, {0xBF, 0xA8},
      {0xAB, 0xAE}, {0xBB, 0xAF}, {0x3C3, 0xE5}, {0xB0, 0xF8}, {0xB2, 0xFD}, {0xA0, 0xFF},
  };
  for (const auto& e : table)
    if (e.u == cp) return e.c;
  return -1;
}
}  // namespace cp437detail

// A text from a UTF-8 literal, converted to code page 437 at compile time:
// cp437("Accès aux conseils") stores è as byte 0x8A.
consteval Text cp437(std::string_view utf8) {
  Text t;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = static_cast<uint8_t>(utf8[i]);
    int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
    if (extra) cp &= (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    int c = cp437detail::fromUnicode(cp);
    if (c < 0)
      throw "character outside code page 437";  // a compile error, never thrown at run time
    t.push(static_cast<uint8_t>(c));
  }
  return t;
}

// Run-time helpers for building texts.
Text textFromBytes(std::string_view bytes);
void appendDecimal(Text& t, long value);                  // no padding
void appendDecimalRight(Text& t, long value, int width);  // right-aligned in width, wider if needed
// UTF-8 rendering of a text, for traces and logs; out must hold 4 * 255 + 1 bytes.
void textToUtf8(const Text& t, char* out);
