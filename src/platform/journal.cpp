#include "platform/journal.h"

#include <cstdio>

namespace {

constexpr std::string_view kMagic = "doviv-journal 1 ";
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

uint32_t fnv(uint32_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * kFnvPrime;
  return hash;
}

bool isTap(char c) {
  return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == kTapMessageLine;
}

bool isVersionChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+' || c == '_' || c == '~';
}

// Reads a decimal number of at most 20 digits no larger than max, moving the cursor.
bool readNumber(std::string_view& s, uint64_t max, uint64_t& out) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(s[n] - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
    ++n;
  }
  // No leading zeros: one text for each journal.
  if (n == 0 || (n > 1 && s[0] == '0')) return false;
  s.remove_prefix(n);
  out = value;
  return true;
}

bool readHex(std::string_view& s, size_t digits, uint64_t& out) {
  if (s.size() < digits) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = s[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) return false;
    value = value << 4 | static_cast<uint64_t>(v);
  }
  s.remove_prefix(digits);
  out = value;
  return true;
}

bool take(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

bool readEntry(std::string_view line, uint32_t& point, JournalEntry& entry) {
  uint64_t delta = 0;
  if (!readNumber(line, UINT32_MAX - point, delta) || line.empty()) return false;
  point += static_cast<uint32_t>(delta);
  entry = {};
  entry.point = point;
  const char kind = line[0];
  line.remove_prefix(1);
  if (kind == 'a') {
    entry.alone = true;
    return line.empty();
  }
  if (kind == 'k') {
    uint64_t code = 0;
    if (!readNumber(line, 255, code)) return false;
    entry.input.key = static_cast<uint8_t>(code);
  } else if (kind == 't') {
    if (line.empty() || !isTap(line[0])) return false;
    entry.input.tap = static_cast<uint8_t>(line[0]);
    line.remove_prefix(1);
  } else {
    return false;
  }
  if (take(line, 'g')) entry.input.origin = kFromGuest;
  return line.empty();
}

void appendNumber(std::string& out, uint64_t value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  out += digits;
}

}  // namespace

JournalFault decodeJournal(std::string_view text, std::string_view version, Journal& out) {
  out = {};
  if (text.size() > kJournalMaxBytes || !text.starts_with(kMagic) || !text.ends_with('\n'))
    return JournalFault::kDamaged;
  // The trailer: the last line, its check over everything before the check's digits.
  const size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string_view::npos) return JournalFault::kDamaged;
  std::string_view trailer = text.substr(last + 1, text.size() - last - 2);
  if (!trailer.starts_with("end ") || trailer.size() < 4 + 2 + 8) return JournalFault::kDamaged;
  const size_t checkAt = text.size() - 1 - 8;
  std::string_view checkText = text.substr(checkAt, 8);
  uint64_t check = 0;
  if (text[checkAt - 1] != ' ' || !readHex(checkText, 8, check)) return JournalFault::kDamaged;
  if (fnv(kFnvOffset, text.substr(0, checkAt)) != check) return JournalFault::kDamaged;
  trailer.remove_prefix(4);
  uint64_t points = 0;
  if (!readNumber(trailer, UINT32_MAX, points) || !take(trailer, ' ') || trailer.size() != 8)
    return JournalFault::kDamaged;
  out.points = static_cast<uint32_t>(points);

  std::string_view body = text.substr(0, last + 1);
  const size_t headerEnd = body.find('\n');
  std::string_view header = body.substr(kMagic.size(), headerEnd - kMagic.size());
  body.remove_prefix(headerEnd + 1);
  const size_t space = header.find(' ');
  if (space == std::string_view::npos || space == 0) return JournalFault::kDamaged;
  for (const char c : header.substr(0, space))
    if (!isVersionChar(c)) return JournalFault::kDamaged;
  out.version = std::string(header.substr(0, space));
  header.remove_prefix(space + 1);
  if (!readHex(header, 16, out.id) || !take(header, ' ') ||
      !readNumber(header, UINT64_MAX, out.seed) || !header.empty())
    return JournalFault::kDamaged;

  uint32_t point = 0;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    JournalEntry entry;
    if (!readEntry(body.substr(0, end), point, entry)) return JournalFault::kDamaged;
    out.entries.push_back(entry);
    body.remove_prefix(end + 1);
  }
  if (point > out.points) return JournalFault::kDamaged;
  // Checked last: a damaged journal is said to be damaged, whatever build wrote it.
  if (out.version != version) return JournalFault::kVersion;
  return JournalFault::kNone;
}

void JournalText::start(std::string_view version, uint64_t id, uint64_t seed) {
  body_ = kMagic;
  body_ += version;
  char rest[48];
  snprintf(rest, sizeof rest, " %016llx %llu\n", static_cast<unsigned long long>(id),
           static_cast<unsigned long long>(seed));
  body_ += rest;
  bodyHash_ = fnv(kFnvOffset, body_);
  lastPoint_ = points_ = 0;
}

void JournalText::resume(std::string_view text, const Journal& decoded) {
  const size_t last = text.rfind('\n', text.size() - 2);
  body_ = std::string(text.substr(0, last + 1));
  bodyHash_ = fnv(kFnvOffset, body_);
  lastPoint_ = decoded.entries.empty() ? 0 : decoded.entries.back().point;
  points_ = decoded.points;
}

bool JournalText::add(const JournalEntry& entry) {
  std::string line;
  appendNumber(line, entry.point - lastPoint_);
  if (entry.alone) {
    line += 'a';
  } else if (entry.input.tap != kTapNone) {
    line += 't';
    line += static_cast<char>(entry.input.tap);
  } else {
    line += 'k';
    appendNumber(line, entry.input.key);
  }
  if (!entry.alone && entry.input.origin == kFromGuest) line += 'g';
  line += '\n';
  const uint32_t points = entry.point > points_ ? entry.point : points_;
  if (body_.size() + line.size() + trailerFor(points).size() > kJournalMaxBytes) return false;
  body_ += line;
  bodyHash_ = fnv(bodyHash_, line);
  lastPoint_ = entry.point;
  points_ = points;
  return true;
}

bool JournalText::setPoints(uint32_t points) {
  if (body_.size() + trailerFor(points).size() > kJournalMaxBytes) return false;
  points_ = points;
  return true;
}

std::string JournalText::trailerFor(uint32_t points) const {
  std::string line = "end ";
  appendNumber(line, points);
  line += ' ';
  char check[12];
  snprintf(check, sizeof check, "%08x\n", fnv(bodyHash_, line));
  return line + check;
}
