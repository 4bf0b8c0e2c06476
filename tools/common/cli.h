// What the command-line tools share: --help and --version, plain decimal numbers, and
// bad input quoted safely in their messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/quoted.h"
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

// Bad input quoted safely in a message (platform/quoted.h).
inline std::string quoted(const std::string& text) {
  return quotedText(text);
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
