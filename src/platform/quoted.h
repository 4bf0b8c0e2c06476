// Bad input quoted safely in a message: the headless driver's and the tools' errors.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// At most kQuotedBytes bytes of text, with control bytes, backslashes and bytes that are not
// UTF-8 written as \xNN, so that a message stays one short, printable line.
constexpr size_t kQuotedBytes = 40;
inline std::string quotedText(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  for (; i < text.size() && i < kQuotedBytes;) {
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
