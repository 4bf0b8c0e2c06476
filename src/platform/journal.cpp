/*
 * Checks, reads back and grows the text of a journal. decodeJournal verifies the trailer's check
 * first, then parses the header and every entry; JournalReader walks the entries again and relies
 * on that acceptance. JournalText appends entries to one buffer and rewrites the trailer behind
 * them, keeping a running hash of the body so that no change needs the whole text hashed again.
 * Entries store the distance from the one before, so both sides carry a current point along.
 */
#include "platform/journal.h"

namespace {

constexpr std::string_view kMagic = "doviv-journal 1 ";
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// Takes the hash so far, so that text can be hashed in pieces: hashing A, then B from that result,
// equals hashing AB at once.
uint32_t fnv(uint32_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * kFnvPrime;
  return hash;
}

bool isTap(char c) {
  return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == kTapMessageLine;
}

// Space and newline are left out because they end the fields of the header.
bool isVersionChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+' || c == '_' || c == '~';
}

// Reads a decimal number no larger than max, without leading zeros, moving the cursor.
bool readNumber(std::string_view& s, uint64_t max, uint64_t& out) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(s[n] - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
    ++n;
  }
  // One text for each journal.
  if (n == 0 || (n > 1 && s[0] == '0')) return false;
  s.remove_prefix(n);
  out = value;
  return true;
}

// Takes exactly this many digits, lowercase only, and moves the cursor only on success.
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

// Reads one line without its newline. With point at 5, 3k77g gives key 77 from the guest at point
// 8, and point moves on to 8 for the next line.
bool readEntry(std::string_view line, uint32_t& point, JournalEntry& entry) {
  uint64_t delta = 0;
  if (!readNumber(line, UINT32_MAX - point, delta) || line.empty()) return false;
  point += static_cast<uint32_t>(delta);
  // Clears what the caller's entry held from the line before, such as a tap or a guest origin.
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

// A few bytes written by hand (the browser build carries no printf), up to their room.
class Writer {
 public:
  Writer(char* to, size_t room) : to_(to), room_(room) {}
  // Past the room nothing is stored but the count goes on, so size() tells the caller that it did
  // not fit.
  void put(char c) {
    if (size_ < room_) to_[size_] = c;
    ++size_;
  }
  void text(std::string_view s) {
    for (const char c : s) put(c);
  }
  void number(uint64_t value) {
    // The largest 64-bit value has 20 digits. They come out lowest first and are put in reverse.
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) put(digits[--n]);
  }
  void hex(uint64_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      put("0123456789abcdef"[(value >> shift) & 15]);
  }
  // How much was written, or would have been: more than the room when it did not fit.
  size_t size() const { return size_; }

 private:
  char* to_;
  size_t room_;
  size_t size_ = 0;
};

}  // namespace

JournalFault decodeJournal(std::string_view text, std::string_view version, JournalHead& out) {
  out = {};
  if (text.size() > kJournalMaxBytes || !text.starts_with(kMagic) || !text.ends_with('\n'))
    return JournalFault::kDamaged;
  // The trailer: the last line, its check over everything before the check's digits.
  const size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string_view::npos) return JournalFault::kDamaged;
  std::string_view trailer = text.substr(last + 1, text.size() - last - 2);
  // The least a trailer can hold: "end ", one digit and a space, then the 8 digits of the check.
  if (!trailer.starts_with("end ") || trailer.size() < 4 + 2 + 8) return JournalFault::kDamaged;
  const size_t checkAt = text.size() - 1 - 8;
  std::string_view checkText = text.substr(checkAt, 8);
  uint64_t check = 0;
  if (!readHex(checkText, 8, check)) return JournalFault::kDamaged;
  // The hash also covers "end POINTS ", so a changed count is caught as well as a changed entry.
  if (fnv(kFnvOffset, text.substr(0, checkAt)) != check) return JournalFault::kDamaged;
  trailer.remove_prefix(4);
  uint64_t points = 0;
  if (!readNumber(trailer, UINT32_MAX, points) || !take(trailer, ' ') || trailer.size() != 8)
    return JournalFault::kDamaged;
  out.points = static_cast<uint32_t>(points);

  std::string_view body = text.substr(0, last + 1);
  const size_t headerEnd = body.find('\n');
  // The magic holds no newline and the text starts with it, so headerEnd is never less than its
  // size.
  std::string_view header = body.substr(kMagic.size(), headerEnd - kMagic.size());
  body.remove_prefix(headerEnd + 1);
  const size_t space = header.find(' ');
  if (space == std::string_view::npos || space == 0) return JournalFault::kDamaged;
  for (const char c : header.substr(0, space))
    if (!isVersionChar(c)) return JournalFault::kDamaged;
  out.version = header.substr(0, space);
  header.remove_prefix(space + 1);
  if (!readHex(header, 16, out.id) || !take(header, ' ') ||
      !readNumber(header, UINT64_MAX, out.seed) || !header.empty())
    return JournalFault::kDamaged;

  uint32_t point = 0;
  while (!body.empty()) {
    // body ends with a newline, so one is found for each line left.
    const size_t end = body.find('\n');
    JournalEntry entry;
    if (!readEntry(body.substr(0, end), point, entry)) return JournalFault::kDamaged;
    body.remove_prefix(end + 1);
  }
  // The count may exceed the last entry's point, since polls and reads that took nothing count
  // too, but it cannot be less.
  if (point > out.points) return JournalFault::kDamaged;
  // Checked last: a damaged journal is said to be damaged, whatever build wrote it.
  if (out.version != version) return JournalFault::kVersion;
  return JournalFault::kNone;
}

// Drops the trailer and the header line and keeps a view of the rest, so the text must outlive the
// reader. A journal without entries leaves it empty.
JournalReader::JournalReader(std::string_view text) {
  const size_t last = text.rfind('\n', text.size() - 2);
  rest_ = text.substr(0, last + 1);
  rest_.remove_prefix(rest_.find('\n') + 1);
}

bool JournalReader::next(JournalEntry& entry) {
  if (rest_.empty()) return false;
  const size_t end = rest_.find('\n');
  const bool read = readEntry(rest_.substr(0, end), point_, entry);
  rest_.remove_prefix(end + 1);
  return read;
}

void JournalText::start(std::string_view version, uint64_t id, uint64_t seed) {
  Writer out(buffer_, kJournalMaxBytes);
  out.text(kMagic);
  out.text(version);
  out.put(' ');
  out.hex(id, 16);
  out.put(' ');
  out.number(seed);
  out.put('\n');
  size_ = out.size();
  bodyHash_ = fnv(kFnvOffset, {buffer_, size_});
  lastPoint_ = 0;
  setPoints(0);
}

// text must not lie in this object's own buffer, since the copy does not allow overlap. The old
// trailer is left out and written anew by setPoints.
void JournalText::resume(std::string_view text, const JournalHead& head) {
  const size_t last = text.rfind('\n', text.size() - 2);
  size_ = last + 1;
  text.copy(buffer_, size_);
  bodyHash_ = fnv(kFnvOffset, {buffer_, size_});
  JournalReader entries(text);
  lastPoint_ = 0;
  // Lines hold only distances, so the last point is found by adding them all up.
  for (JournalEntry entry; entries.next(entry);) lastPoint_ = entry.point;
  setPoints(head.points);
}

bool JournalText::add(const JournalEntry& entry) {
  char line[32];
  Writer out(line, sizeof line);
  // The subtraction is unsigned: entries must come in order, with no point below the last one
  // added.
  out.number(entry.point - lastPoint_);
  if (entry.alone) {
    out.put('a');
  } else if (entry.input.tap != kTapNone) {
    out.put('t');
    out.put(static_cast<char>(entry.input.tap));
  } else {
    out.put('k');
    out.number(entry.input.key);
  }
  if (!entry.alone && entry.input.origin == kFromGuest) out.put('g');
  out.put('\n');
  const std::string_view added(line, out.size());
  const uint32_t hash = fnv(bodyHash_, added);
  // An entry can raise the count but never lower it.
  const uint32_t points = entry.point > points_ ? entry.point : points_;
  char trailer[32];
  const size_t trailerSize = trailerLine(hash, points, trailer);
  // Everything is prepared on the side up to here, which is why a refusal leaves the journal as it
  // was.
  if (size_ + added.size() + trailerSize > kJournalMaxBytes) return false;
  // Overwrites the old trailer; the new one follows the added line.
  added.copy(buffer_ + size_, added.size());
  size_ += added.size();
  std::string_view(trailer, trailerSize).copy(buffer_ + size_, trailerSize);
  trailerSize_ = trailerSize;
  bodyHash_ = hash;
  points_ = points;
  lastPoint_ = entry.point;
  return true;
}

// Rewrites only the trailer. points should not be below the last entry's point, or decodeJournal
// refuses the text.
bool JournalText::setPoints(uint32_t points) {
  char trailer[32];
  const size_t trailerSize = trailerLine(bodyHash_, points, trailer);
  if (size_ + trailerSize > kJournalMaxBytes) return false;
  std::string_view(trailer, trailerSize).copy(buffer_ + size_, trailerSize);
  trailerSize_ = trailerSize;
  points_ = points;
  return true;
}

// At most 24 bytes: 4 for "end ", 10 digits, a space, 8 hex digits and the newline.
size_t JournalText::trailerLine(uint32_t bodyHash, uint32_t points, char (&line)[32]) {
  Writer out(line, sizeof line);
  out.text("end ");
  out.number(points);
  out.put(' ');
  // Carries the body's hash on over "end POINTS ", the same span that decodeJournal checks.
  out.hex(fnv(bodyHash, {line, out.size()}), 8);
  out.put('\n');
  return out.size();
}
