// What the command-line tools share: --help and --version, plain decimal numbers, and
// bad input quoted safely in their messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "version.h"

namespace cli {

// Answers --help (usage on standard output) and --version, and tells the caller to exit
// 0; returns false for any other argument.
inline bool answersHelpOrVersion(const char* program, const char* arg, const char* usage) {
  if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
    std::printf("%s", usage);
    return true;
  }
  if (!std::strcmp(arg, "--version")) {
    std::printf("%s %s\n", program, DOVIV_VERSION);
    return true;
  }
  return false;
}

// At most kQuoted bytes of text, with control bytes, backslashes and bytes that are not
// UTF-8 written as \xNN, so that a message stays one short, printable line.
constexpr size_t kQuoted = 40;
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  for (; i < text.size() && i < kQuoted;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A whole UTF-8 sequence passes as it is.
    size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    bool valid = c >= 0x20 && c != 0x7F && c != '\\' && c != '"' && (c < 0x80 || n > 1);
    for (size_t k = 1; valid && k < n; ++k)
      valid = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  out += '"';
  if (i < text.size()) out += "...";
  return out;
}

enum class Number { kOk, kNotANumber, kTooLarge };

// A plain decimal count: digits only, no sign, no spaces, within max.
inline Number parseCount(const char* s, uint64_t max, uint64_t& value) {
  if (*s == '\0') return Number::kNotANumber;
  uint64_t v = 0;
  bool tooLarge = false;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return Number::kNotANumber;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (digit > max || v > (max - digit) / 10) tooLarge = true;
    if (!tooLarge) v = v * 10 + digit;
  }
  if (tooLarge) return Number::kTooLarge;
  value = v;
  return Number::kOk;
}

}  // namespace cli
