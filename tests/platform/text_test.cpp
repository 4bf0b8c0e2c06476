/*
 * Checks the conversion between Unicode and code page 437 in both directions, and the helpers that
 * build a Text and turn it into UTF-8. One table of letters, given as UTF-8, code point and byte,
 * serves both the round trip and the comparison with compile-time literals. The other tests use
 * fixed values or run a conversion through its own inverse.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Letter {
  const char* utf8;
  uint32_t unicode;
  uint8_t byte;
};

// The accented and special letters the French texts and the board use.
constexpr Letter kLetters[] = {
    {"é", 0xE9, 0x82}, {"è", 0xE8, 0x8A}, {"à", 0xE0, 0x85},  {"ç", 0xE7, 0x87},
    {"ô", 0xF4, 0x93}, {"²", 0xB2, 0xFD}, {"σ", 0x3C3, 0xE5}, {"«", 0xAB, 0xAE},
    {"»", 0xBB, 0xAF}, {"ê", 0xEA, 0x88}, {"É", 0xC9, 0x90},  {"û", 0xFB, 0x96},
};

TEST(Cp437, FrenchLettersRoundTrip) {
  for (const Letter& l : kLetters) {
    EXPECT_EQ(cp437FromUnicode(l.unicode), l.byte) << l.utf8;
    EXPECT_EQ(cp437ToUnicode(l.byte), l.unicode) << l.utf8;
    // Room for the longest Text: 255 characters of at most four UTF-8 bytes, plus the terminator.
    char utf8[4 * 255 + 1];
    Text one;
    one.push(l.byte);
    textToUtf8(one, utf8);
    EXPECT_STREQ(utf8, l.utf8);
  }
}

TEST(Cp437, CompileTimeLiteralsMatchTheRunTimeTable) {
  // The literal spells the first nine rows of kLetters in table order, so reordering those rows
  // breaks the comparison by index.
  constexpr Text t = cp437("éèàçô²σ«»");
  ASSERT_EQ(t.len, 9);
  for (int i = 0; i < t.len; ++i) EXPECT_EQ(t[i], kLetters[i].byte) << i;
  // Every character the compile-time converter knows maps to the same byte at run time.
  for (int c = 0x80; c < 256; ++c) {
    // The compile-time converter may know fewer characters and give -1, but it must not give a
    // different byte.
    int compiled = cp437detail::fromUnicode(cp437ToUnicode(static_cast<uint8_t>(c)));
    EXPECT_TRUE(compiled == -1 || compiled == c) << std::hex << c;
  }
}

TEST(Cp437, EveryByteRoundTrips) {
  // Byte 0 is left out. Two bytes sharing a character would fail here, since only one could come
  // back.
  for (int c = 1; c < 256; ++c)
    EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(static_cast<uint8_t>(c))), c) << std::hex << c;
}

TEST(Cp437, ControlBytesShowTheirSymbols) {
  EXPECT_EQ(cp437ToUnicode(0x01), 0x263Au);  // ☺
  EXPECT_EQ(cp437ToUnicode(0x03), 0x2665u);  // ♥
  EXPECT_EQ(cp437ToUnicode(0x1F), 0x25BCu);  // ▼
  EXPECT_EQ(cp437ToUnicode(0x7F), 0x2302u);  // ⌂
  EXPECT_EQ(cp437ToUnicode(0xFF), 0xA0u);
  EXPECT_EQ(cp437FromUnicode(0x263A), 0x01);
  EXPECT_EQ(cp437FromUnicode('\n'), '\n');
  EXPECT_EQ(cp437FromUnicode(0x20AC), -1);  // no euro sign on the page
}

TEST(TextHelpers, FromBytesCopiesUpTo255) {
  Text t = textFromBytes("NORD");
  ASSERT_EQ(t.len, 4);
  EXPECT_EQ(t.view(), "NORD");
  EXPECT_EQ(textFromBytes(std::string(300, 'x')).len, 255);
  EXPECT_TRUE(textFromBytes("").empty());
}

TEST(TextHelpers, Decimals) {
  struct Case {
    long value;
    int width;
    const char* shown;
  } cases[] = {
      {0, 0, "0"},       {7, 0, "7"},     {48, 2, "48"},         {5, 3, "  5"},
      {1234, 2, "1234"}, {-5, 4, "  -5"}, {-32000, 0, "-32000"}, {2147483647L, 0, "2147483647"},
  };
  for (const Case& c : cases) {
    Text t = cp437("n=");
    appendDecimalRight(t, c.value, c.width);
    // Padding applies to the number alone: 5 in width 3 gives "n=  5", while 1234 in width 2 is
    // kept whole.
    EXPECT_EQ(t.view(), std::string("n=") + c.shown) << c.value << " " << c.width;
    if (c.width == 0) {
      Text plain;
      appendDecimal(plain, c.value);
      EXPECT_EQ(plain.view(), c.shown);
    }
  }
  // LONG_MIN has no positive counterpart in a long, so code that negates the value first would
  // overflow here.
  Text smallest;
  appendDecimal(smallest, LONG_MIN);
  EXPECT_EQ(smallest.view(), std::to_string(LONG_MIN));
}

TEST(TextHelpers, Utf8OfAWholeText) {
  char out[4 * 255 + 1];
  textToUtf8(cp437("Accès aux conseils  «σ»"), out);
  EXPECT_STREQ(out, "Accès aux conseils  «σ»");
  textToUtf8(Text{}, out);
  EXPECT_STREQ(out, "");
}

}  // namespace
