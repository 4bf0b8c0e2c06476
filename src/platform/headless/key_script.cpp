/*
 * Turns the text of a key script into a flat list of steps, in the order written. parseKeyScript
 * skips blanks and comments, cuts out one token at a time, strips its guest prefixes and hands the
 * rest to Parser, which appends to the caller's list. A time token changes state that stamps the
 * keys and taps after it, while the guest flags are set afresh for each token. The first bad token
 * fills in the error and ends the parse, and the steps appended before it stay in the list.
 */
#include "platform/headless/key_script.h"

#include "platform/keyboard.h"
#include "platform/quoted.h"
#include "platform/text.h"

namespace {

struct NamedKey {
  const char* name;
  bool extended;  // gives 0 first, then code
  uint8_t code;
};

// Names match whole and with their case, so enter is a bad token. The name is looked up only after
// the test for a single character.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", false, 13},      {"Space", false, 32},
    {"Backspace", false, 8},   {"Esc", false, 27},
    {"Tab", false, 9},         {"Bel", false, 7},
    {"Left", true, kScanLeft}, {"Right", true, kScanRight},
    {"Up", true, kScanUp},     {"Down", true, kScanDown},
    {"Home", true, kScanHome}, {"End", true, kScanEnd},
    {"PgUp", true, kScanPgUp}, {"PgDn", true, kScanPgDn},
    {"Ins", true, kScanIns},   {"Del", true, kScanDel},
    {"F1", true, 59},          {"F2", true, 60},
    {"F3", true, 61},          {"F4", true, 62},
    {"F5", true, 63},          {"F6", true, 64},
    {"F7", true, 65},          {"F8", true, 66},
    {"F9", true, 67},          {"F10", true, kScanF10},
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// One UTF-8 code point from the front of s; its length in bytes, 0 when malformed.
size_t decodeUtf8(std::string_view s, uint32_t& cp) {
  if (s.empty()) return 0;
  uint8_t lead = static_cast<uint8_t>(s[0]);
  // 9 marks a byte that cannot begin a sequence: a continuation byte, C0 or C1 (only overlong
  // forms), or F5 and above.
  size_t extra = lead < 0x80   ? 0
                 : lead < 0xC2 ? 9
                 : lead < 0xE0 ? 1
                 : lead < 0xF0 ? 2
                 : lead < 0xF5 ? 3
                               : 9;
  if (extra == 9 || s.size() < 1 + extra) return 0;
  // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 bytes to follow. For é, C3 A9, the lead
  // gives 3, and 3 << 6 | 0x29 is 0xE9.
  cp = extra ? lead & (0x3F >> extra) : lead;
  for (size_t k = 1; k <= extra; ++k) {
    uint8_t b = static_cast<uint8_t>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return 1 + extra;
}

// A decimal number made only of digits, no larger than limit.
bool parseNumber(std::string_view digits, uint64_t limit, uint64_t& value) {
  // Nineteen digits, leading zeros included, always fit in 64 bits, so the sum below cannot wrap
  // before it is compared with limit.
  if (digits.empty() || digits.size() > 19) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= limit;
}

bool isShotName(std::string_view name) {
  // The name becomes part of a file name: no slash passes the loop below, and a leading dot would
  // allow names such as .. here.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

struct Parser {
  std::vector<ScriptStep>& steps;
  std::string& error;
  int line = 1;
  // Stays in force for every key and tap until the next time token; 0 until the first one.
  uint64_t readyAt = 0;
  bool relative = false;  // readyAt counts from the last @+T's start
  bool guest = false;     // the token being read has the guest: prefix
  bool ahead = false;     // and ahead: after it

  // Returns false in every case, so that a caller can report and give up in one return statement.
  bool fail(const char* what, std::string_view token) {
    error = "line " + std::to_string(line) + ": " + what + " " + quotedText(std::string(token));
    return false;
  }
  void key(uint8_t code) {
    ScriptStep s;
    s.code = code;
    s.readyAt = readyAt;
    s.relative = relative;
    s.guest = guest;
    s.ahead = ahead;
    steps.push_back(s);
  }
  // For steps that are not typed: value goes into readyAt whatever its meaning for the kind, and
  // the guest flags and relative stay false.
  void addStep(ScriptStep::Kind kind, uint64_t value) {
    ScriptStep s;
    s.kind = kind;
    s.readyAt = value;
    steps.push_back(s);
  }
  // Every character of a UTF-8 text as its code page 437 code.
  bool typeText(std::string_view text, std::string_view token) {
    // An empty text types nothing and succeeds. A failure midway leaves the characters before it
    // in steps.
    while (!text.empty()) {
      uint32_t cp = 0;
      size_t n = decodeUtf8(text, cp);
      if (n == 0) return fail("malformed UTF-8 in", token);
      int code = cp437FromUnicode(cp);
      if (code < 0) return fail("no code page 437 character for", token);
      key(static_cast<uint8_t>(code));
      text.remove_prefix(n);
    }
    return true;
  }
  // t is the token without its prefix, whole the token as written.
  bool token(std::string_view t, std::string_view whole) {
    if (t.empty()) return fail("bad token", whole);
    uint32_t cp = 0;
    // A token that is one whole character is typed as itself, so a lone #, @ or 7 never reaches
    // the tests below. A malformed token decodes to 0, which is never the size of a token that is
    // not empty.
    if (decodeUtf8(t, cp) == t.size()) return typeText(t, whole);
    for (const NamedKey& k : kNamedKeys) {
      if (t != k.name) continue;
      // Left becomes two steps, 0 then 75, both with the same time and guest flags.
      if (k.extended) key(0);
      key(k.code);
      return true;
    }
    uint64_t value = 0;
    if (t[0] == '#') {
      if (!parseNumber(t.substr(1), 255, value)) return fail("code out of 0..255 in", whole);
      key(static_cast<uint8_t>(value));
      return true;
    }
    // Time, shots, the guest's delay and the host playing alone belong to no screen.
    if (guest &&
        (t[0] == '@' || t.starts_with("shot:") || t.starts_with("guest-delay:") || t == "alone"))
      return fail("guest: takes a key or a tap, not", whole);
    // Tested before the plain @, which would also match and then refuse the + as a digit.
    if (t.starts_with("@+")) {
      if (!parseNumber(t.substr(2), UINT64_MAX / 10, value)) return fail("bad time in", t);
      readyAt = value;
      relative = true;
      // The keys after this carry T itself, since the time it counts from is known only when the
      // script runs. The step marks in the list where the hold starts.
      addStep(ScriptStep::kHold, value);
      return true;
    }
    // An absolute time adds no step: in @500 a b, both keys simply get readyAt 500.
    if (t[0] == '@') {
      if (!parseNumber(t.substr(1), UINT64_MAX / 10, value)) return fail("bad time in", t);
      readyAt = value;
      relative = false;
      return true;
    }
    if (t.starts_with("guest-delay:")) {
      if (!parseNumber(t.substr(12), kMaxGuestDelayMs, value)) return fail("bad guest delay in", t);
      addStep(ScriptStep::kGuestDelay, value);
      return true;
    }
    if (t.starts_with("tap:")) {
      const std::string_view on = t.substr(4);
      const bool pit =
          on.size() == 1 && ((on[0] >= 'A' && on[0] <= 'F') || (on[0] >= 'a' && on[0] <= 'f'));
      if (!pit && on != "line") return fail("bad tap in", whole);
      ScriptStep s;
      s.kind = ScriptStep::kTap;
      // The letter keeps its case, which tells the two sides apart: tap:A stores 65, tap:a stores
      // 97.
      s.code = pit ? static_cast<uint8_t>(on[0]) : kTapMessageLine;
      s.readyAt = readyAt;
      s.relative = relative;
      s.guest = guest;
      s.ahead = ahead;
      steps.push_back(s);
      return true;
    }
    // A shot carries no time of its own; its place among the steps says when it is due.
    if (t.starts_with("shot:")) {
      if (!isShotName(t.substr(5))) return fail("bad screenshot name in", t);
      ScriptStep s;
      s.kind = ScriptStep::kShot;
      s.shotName = std::string(t.substr(5));
      steps.push_back(s);
      return true;
    }
    if (t == "alone") {
      addStep(ScriptStep::kAlone, 0);
      return true;
    }
    return fail("bad token", whole);
  }
};

}  // namespace

bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error) {
  steps.clear();
  Parser p{steps, error};
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // The newline that ends a comment is counted here too, because the skip below stops in front
    // of it.
    if (c == '\n') ++p.line;
    if (isBlank(c)) {
      ++i;
      continue;
    }
    // Only at the start of a token: a//b is read as one token, and refused.
    if (text.substr(i, 2) == "//") {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    // The screen the token is typed on.
    size_t body = i;
    // i stays at the token's first byte while body moves past the prefixes, so that errors quote
    // the token as written. ahead: is taken only after guest:.
    p.guest = p.ahead = false;
    if (text.substr(body).starts_with("guest:")) {
      p.guest = true;
      body += 6;
      if (text.substr(body).starts_with("ahead:")) {
        p.ahead = true;
        body += 6;
      }
    }
    size_t end = body;
    if (end < text.size() && text[end] == '"') {
      // Quoted text closes on its own line and stands alone as a token.
      end = body + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\n') ++end;
      size_t lineEnd = text.find('\n', i);
      std::string_view rest =
          text.substr(i, lineEnd == std::string_view::npos ? lineEnd : lineEnd - i);
      if (end >= text.size() || text[end] != '"') return p.fail("unterminated text", rest);
      ++end;
      // Text stuck to the closing quote, as in "AB"c, is gathered up to the next blank so that the
      // error shows all of it.
      if (end < text.size() && !isBlank(text[end])) {
        while (end < text.size() && !isBlank(text[end])) ++end;
        return p.fail("bad token", text.substr(i, end - i));
      }
      // end is now one past the closing quote: for "AB" at body 0 it is 4, and the 2 characters
      // from 1 are typed.
      if (!p.typeText(text.substr(body + 1, end - body - 2), text.substr(i, end - i))) return false;
    } else {
      while (end < text.size() && !isBlank(text[end])) ++end;
      if (!p.token(text.substr(body, end - body), text.substr(i, end - i))) return false;
    }
    i = end;
  }
  return true;
}
