#include "replay/replay_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/catalogue.h"
#include "ui/layout.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Appends a code point below 0x10000 as UTF-8.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One flat JSON object of strings and integers, as the trace writes them, each key once and
// nothing after it; strings names the keys whose values were strings.
bool parseLine(const std::string& line, Fields& fields, std::set<std::string>& strings) {
  fields.clear();
  strings.clear();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  auto readString = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        out += line[i];
        continue;
      }
      if (++i >= line.size()) return false;
      if (line[i] == 'u') {
        if (i + 4 >= line.size()) return false;
        unsigned code = 0;
        if (std::sscanf(line.c_str() + i + 1, "%4x", &code) != 1) return false;
        appendUtf8(out, code);
        i += 4;
      } else {
        out += line[i] == 'n' ? '\n' : line[i] == 't' ? '\t' : line[i];
      }
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  skipBlanks();
  if (i >= line.size() || line[i++] != '{') return false;
  for (;;) {
    skipBlanks();
    if (i < line.size() && line[i] == '}') {
      ++i;
      skipBlanks();
      return i == line.size();
    }
    std::string key, value;
    if (!readString(key)) return false;
    skipBlanks();
    if (i >= line.size() || line[i++] != ':') return false;
    skipBlanks();
    if (i < line.size() && line[i] == '"') {
      if (!readString(value)) return false;
      strings.insert(key);
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ')
        value += line[i++];
      if (value.empty()) return false;
    }
    if (!fields.emplace(key, value).second) return false;
    skipBlanks();
    if (i < line.size() && line[i] == ',')
      ++i;
    else if (i >= line.size() || line[i] != '}')
      return false;
  }
}

// What each event holds besides t and ev: its numbers and strings, and those it may hold.
struct EventShape {
  const char* ev;
  const char* numbers;
  const char* strings;
  const char* optionalNumbers = "";
  const char* optionalStrings = "";
};
constexpr EventShape kEventShapes[] = {
    {"text", "page x y size color", "font hjust vjust text"},
    {"bar", "page x1 y1 x2 y2 fill color", ""},
    {"rect", "page x1 y1 x2 y2 color", ""},
    {"line", "page x1 y1 x2 y2 color", ""},
    {"fill_ellipse", "page x y rx ry color fill fill_color", ""},
    {"sector", "page x y start end rx ry color fill fill_color", ""},
    {"clear", "page", ""},
    {"active_page", "page", ""},
    {"visual_page", "page", ""},
    {"palette", "entry value", ""},
    {"tone", "hz", ""},
    {"tone_off", "", ""},
    {"delay", "ms", ""},
    {"key", "code", "", "shown", "from"},
    {"tap", "", "on", "shown", "from"},
    // A key's code or a tap's pit: exactly one of the two, checked below.
    {"dropped", "", "from why", "code", "on"},
    {"alone", "", ""},
    {"starved", "", ""},
    {"exit", "code", ""},
};

bool isInteger(const std::string& value) {
  size_t at = value[0] == '-' ? 1 : 0;
  if (at == value.size() || value.size() - at > 18) return false;
  if (value[at] == '0' && value.size() > at + 1) return false;
  return value.find_first_not_of("0123456789", at) == std::string::npos;
}

bool listed(const char* names, const std::string& name) {
  const std::string padded = std::string(" ") + names + " ";
  return padded.find(" " + name + " ") != std::string::npos;
}

// Whether the fields are one event of the trace: a t of 0 or more, a known ev and exactly that
// event's fields, each of its kind. Otherwise why says what is wrong.
bool isTraceEvent(const Fields& fields, const std::set<std::string>& strings, std::string& why) {
  const auto t = fields.find("t");
  if (t == fields.end() || strings.count("t") || !isInteger(t->second) || t->second[0] == '-') {
    why = "no time t";
    return false;
  }
  const auto ev = fields.find("ev");
  if (ev == fields.end() || !strings.count("ev")) {
    why = "no event ev";
    return false;
  }
  const EventShape* shape = nullptr;
  for (const EventShape& s : kEventShapes)
    if (ev->second == s.ev) shape = &s;
  if (!shape) {
    why = "unknown event " + ev->second;
    return false;
  }
  for (const auto& [key, value] : fields) {
    if (key == "t" || key == "ev") continue;
    const bool number = listed(shape->numbers, key) || listed(shape->optionalNumbers, key);
    const bool string = listed(shape->strings, key) || listed(shape->optionalStrings, key);
    if (!number && !string) {
      why = "no field " + key + " in a " + shape->ev + " event";
      return false;
    }
    if (string != (strings.count(key) != 0) || (number && !isInteger(value))) {
      why = "the field " + key + " of a " + shape->ev + " event is not " +
            (number ? "an integer" : "a string");
      return false;
    }
  }
  for (const char* names : {shape->numbers, shape->strings}) {
    const std::string list = names;
    for (size_t at = 0; at < list.size();) {
      const size_t end = std::min(list.find(' ', at), list.size());
      const std::string key = list.substr(at, end - at);
      if (!fields.count(key)) {
        why = "a " + std::string(shape->ev) + " event without its field " + key;
        return false;
      }
      at = end + 1;
    }
  }
  if (ev->second == "dropped" && fields.count("code") == fields.count("on")) {
    why = "a dropped event names either a key code or a tap";
    return false;
  }
  return true;
}

long number(const Fields& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return -1;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  return end != it->second.c_str() && *end == '\0' ? value : -1;
}

const std::string& text(const Fields& fields, const char* key) {
  static const std::string kNone;
  const auto it = fields.find(key);
  return it == fields.end() ? kNone : it->second;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Where the game writes its counts: the stores, North's row (f to a from the left) and
// South's (A to F). -1 for any other place.
int countCell(long x, long y) {
  if (y == kStoreCountY) return x == kSouthStoreX ? 7 : x == kNorthStoreX ? 0 : -1;
  const long left = pitCentreX(0), step = pitCentreX(1) - pitCentreX(0);
  if ((y != kNorthCountY && y != kSouthCountY) || x < left || (x - left) % step != 0 ||
      (x - left) / step > 5)
    return -1;
  const int column = static_cast<int>((x - left) / step);
  return y == kNorthCountY ? 6 - column : 8 + column;
}

// The order in which a full redraw of the counts writes them.
constexpr std::array<int, 14> kRedrawOrder = {7, 0, 6, 8, 5, 9, 4, 10, 3, 11, 2, 12, 1, 13};

constexpr char kPitLetters[] = "?abcdef?ABCDEF";

std::string keyName(long code) {
  if (code == 13) return "Enter";
  if (code == 32) return "Space";
  if (code == 8) return "Backspace";
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  return "#" + std::to_string(code);
}

struct Observer {
  std::vector<std::string> lines;
  std::array<int, 14> cells{};
  size_t redrawn = 0;  // how far a full redraw of the counts has come

  bool movePending = false;
  std::string moveLine;
  std::string shownMoveNumber = "?";  // from the last "Coup" message

  int rewindRedraws = -1;  // full redraws since the parameters screen closed; -1 when not looking
  bool paramsOpen = false;
  std::string paramsKeys;
  std::string soundWord, adviceWord;

  std::string answers;    // the keys that answer the question on the message line
  long messageLine = -1;  // the line of the last message, for its SPACE prompt
  std::string plates[2];  // South's, North's

  long keysRead = 0;
  // A key is taken in only at the next event, which may say that the game dropped it.
  bool keyPending = false;
  long pendingCode = 0;
  bool pendingGuest = false;
  long lastTime = 0;
  std::string ending;
};

std::string countsText(const std::array<int, 14>& cells) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "N %2d | a-f %2d %2d %2d %2d %2d %2d | S %2d | A-F %2d %2d %2d %2d %2d %2d",
                cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7],
                cells[8], cells[9], cells[10], cells[11], cells[12], cells[13]);
  return buf;
}

// Quoted as in the trace, so that a control character or a quote in a name stays readable.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void finishMove(Observer& o) {
  if (!o.movePending) return;
  o.lines.push_back(o.moveLine + "   " + countsText(o.cells));
  o.movePending = false;
}

// Counts redrawn after the parameters screen closed but no rewind followed: report the last.
void stopRewindWatch(Observer& o) {
  if (o.rewindRedraws > 0) o.lines.push_back("board   " + countsText(o.cells));
  o.rewindRedraws = -1;
}

void onRedrawDone(Observer& o) {
  if (o.movePending) {
    finishMove(o);
  } else if (o.rewindRedraws >= 0) {
    ++o.rewindRedraws;
  } else {
    o.lines.push_back("board   " + countsText(o.cells));
  }
}

void onCountText(Observer& o, int cell, const Fields& e) {
  const std::string& shown = text(e, "text");
  const long color = number(e, "color");
  // The sowing starts by greying the origin's count: that is where a move begins.
  if (color == 8 && cell != 0 && cell != 7) {
    finishMove(o);
    stopRewindWatch(o);
    const char* side = cell < 7 ? "North" : "South";
    o.moveLine = "move " + o.shownMoveNumber + " " + side + " " + kPitLetters[cell];
    o.shownMoveNumber = "?";
    o.movePending = true;
  }
  // An empty count is an empty pit; anything unexpected shows as -1.
  const long count = shown.empty() ? 0 : number(e, "text");
  o.cells[cell] = count >= 0 && count <= 48 ? static_cast<int>(count) : -1;
  // A full redraw writes all fourteen in yellow, South's store first.
  if (color == kYellow && kRedrawOrder[o.redrawn] == cell) {
    if (++o.redrawn == kRedrawOrder.size()) {
      o.redrawn = 0;
      onRedrawDone(o);
    }
  } else {
    o.redrawn = color == kYellow && cell == 7 ? 1 : 0;
  }
}

std::string utf8(const Text& text) {
  char out[4 * 255 + 1];
  textToUtf8(text, out);
  return out;
}

// The game's texts the summary knows, in every language of the catalogues, as the trace
// writes them.
struct KnownTexts {
  std::vector<std::string> rewinds, results, resultStarts, moveStarts;
  std::map<std::string, std::string> answers;  // a question, and the keys that answer it

  KnownTexts() {
    for (int lang = 0; lang < languageCount(); ++lang) {
      // The part of a message before its placeholder.
      auto start = [lang](const Message& m) {
        const std::string s = utf8(trIn(lang, m));
        return s.substr(0, s.find('%'));
      };
      rewinds.push_back(utf8(trIn(lang, "Retour effectué")));
      results.push_back(utf8(trIn(lang, "PARTIE INTERROMPUE")));
      results.push_back(utf8(trIn(lang, "PLUS ASSEZ DE GRAINES : MATCH NUL")));
      resultStarts.push_back(start("LA PARTIE EST GAGNEE PAR %s"));
      resultStarts.push_back(start("LA PARTIE EST GAGNEE PAR LE ROBOT%s"));
      moveStarts.push_back(start("Coup n° %d - Déplacer le repère « σ » et valider"));
      moveStarts.push_back(start("Coup %d  -  Recherche  NORD"));
      moveStarts.push_back(start("Coup %d  -  Recherche   SUD"));
      // O says yes in every language, and so does the language's own yes.
      std::string yes = "O" + utf8(trIn(lang, "O"));
      answers[utf8(trIn(lang, "INTERROMPRE LA PARTIE (O/N) ?"))] = yes + "N";
      answers[utf8(trIn(lang, "QUI COMMENCE ?  Taper S ou N"))] = "SN";
      answers[utf8(trIn(lang, "Q : Quitter  /   R : Rejouer  /   C : Changer"))] = "QRC";
    }
  }
};

const KnownTexts& known() {
  static const KnownTexts texts;
  return texts;
}

bool isResult(const std::string& s) {
  const KnownTexts& k = known();
  if (std::find(k.results.begin(), k.results.end(), s) != k.results.end()) return true;
  for (const std::string& start : k.resultStarts)
    if (startsWith(s, start.c_str())) return true;
  return false;
}

void onMessage(Observer& o, const Fields& e) {
  const std::string& shown = text(e, "text");
  const std::string color = std::to_string(number(e, "color"));
  const KnownTexts& k = known();
  if (std::find(k.rewinds.begin(), k.rewinds.end(), shown) != k.rewinds.end() &&
      o.rewindRedraws > 0) {
    o.lines.push_back("rewind to " + std::to_string(o.rewindRedraws) + "   " + countsText(o.cells));
    o.rewindRedraws = -1;
  }
  stopRewindWatch(o);
  // The move's number, as the entry's prompt or the search's message shows it.
  for (const std::string& start : k.moveStarts) {
    if (!startsWith(shown, start.c_str())) continue;
    const size_t at = start.size();
    const size_t end = shown.find_first_not_of("0123456789", at);
    if (end == at) continue;
    o.shownMoveNumber = shown.substr(at, end - at);
    break;
  }
  const auto question = k.answers.find(shown);
  o.answers = question == k.answers.end() ? "" : question->second;
  o.lines.push_back((isResult(shown) ? "result " : "msg ") + color + " " + quoted(shown));
  o.messageLine = static_cast<long>(o.lines.size()) - 1;
}

void onKey(Observer& o, long code, bool guest) {
  // A guest's key is written as the key script types it.
  const std::string from = guest ? "guest:" : "";
  if (o.paramsOpen) {
    if (!o.paramsKeys.empty()) o.paramsKeys += ' ';
    o.paramsKeys += from + keyName(code);
    return;
  }
  const long folded = code >= 'a' && code <= 'z' ? code - 32 : code;
  if (o.answers.empty() || folded <= 0 ||
      o.answers.find(static_cast<char>(folded)) == std::string::npos)
    return;
  o.lines.push_back("answer " + from + std::string(1, static_cast<char>(folded)));
  if (o.answers == "SN")
    o.lines.push_back("players South " + quoted(o.plates[0]) + " North " + quoted(o.plates[1]));
  o.answers.clear();
}

void takePendingKey(Observer& o) {
  if (!o.keyPending) return;
  o.keyPending = false;
  onKey(o, o.pendingCode, o.pendingGuest);
}

// An input the game read and did not take: from a screen that does not own the prompt, typed
// ahead on the guest's, or the guest's once the host plays alone.
void onDropped(Observer& o, const Fields& e) {
  const bool key = e.count("code") != 0;
  if (key && o.keyPending && o.pendingCode == number(e, "code")) o.keyPending = false;
  const std::string& why = text(e, "why");
  const std::string reason = why == "screen"     ? "not its prompt"
                             : why == "ahead"    ? "typed ahead"
                             : why == "watching" ? "the guest watches"
                                                 : why;
  o.lines.push_back("dropped " + text(e, "from") + " " +
                    (key ? keyName(number(e, "code")) : "tap:" + text(e, "on")) + " (" + reason +
                    ")");
}

void onText(Observer& o, const Fields& e) {
  const long page = number(e, "page"), x = number(e, "x"), y = number(e, "y");
  if (page == 1) {
    // The parameters screen's setting words.
    if (x == kSettingX && y == kSoundWordY) o.soundWord = text(e, "text");
    if (x == kSettingX && y == kAdviceWordY) o.adviceWord = text(e, "text");
    return;
  }
  if (page != 0) return;
  if (x == kMessageX && y == kMessageY) {
    onMessage(o, e);
  } else if (x == kMessageX && y == kContinuePromptY) {
    // The SPACE prompt under the message it belongs to.
    if (o.messageLine == static_cast<long>(o.lines.size()) - 1) o.lines.back() += " wait";
  } else if (y == kNameY && (x == kSouthStoreX || x == kNorthStoreX)) {
    o.plates[x == kSouthStoreX ? 0 : 1] = text(e, "text");
  } else if (x == kClosingTextX && y == kClosingHeadingY && text(e, "font") == "small") {
    o.lines.push_back("panel " + quoted(text(e, "text")));
  } else if (const int cell = countCell(x, y); cell >= 0) {
    onCountText(o, cell, e);
  }
}

void onVisualPage(Observer& o, long page) {
  if (page == 1 && !o.paramsOpen) {
    stopRewindWatch(o);
    o.paramsOpen = true;
    o.paramsKeys.clear();
  } else if (page == 0 && o.paramsOpen) {
    o.paramsOpen = false;
    o.lines.push_back("params " + o.paramsKeys + " | sound " + quoted(o.soundWord) + " advice " +
                      quoted(o.adviceWord));
    o.rewindRedraws = 0;
  }
}

// The next line, without its newline; false at the end. A line longer than any event
// stops the reading there: no input makes the buffer grow, and an endless one ends.
constexpr size_t kMaxTraceLine = 64 * 1024;
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  for (int c; (c = buf->sbumpc()) != std::char_traits<char>::eof();) {
    if (c == '\n') return true;
    if (line.size() == kMaxTraceLine) {
      tooLong = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

}  // namespace

std::vector<std::string> summarizeTrace(std::istream& trace, bool* wellFormed) {
  Observer o;
  Fields e;
  std::set<std::string> strings;
  std::string why;
  long lineNumber = 0;
  bool allRead = true;
  bool tooLong = false;
  for (std::string line; readLine(trace, line, tooLong);) {
    ++lineNumber;
    if (tooLong) {
      o.lines.push_back("trace line " + std::to_string(lineNumber) + " longer than " +
                        std::to_string(kMaxTraceLine) + " bytes");
      allRead = false;
      break;
    }
    if (line.empty()) continue;
    if (!parseLine(line, e, strings)) {
      o.lines.push_back("unreadable trace line " + std::to_string(lineNumber));
      allRead = false;
      continue;
    }
    if (!isTraceEvent(e, strings, why)) {
      o.lines.push_back("trace line " + std::to_string(lineNumber) + " is not a trace event (" +
                        why + ")");
      allRead = false;
      continue;
    }
    if (const long t = number(e, "t"); t >= 0) o.lastTime = t;
    const std::string& ev = text(e, "ev");
    if (ev != "dropped") takePendingKey(o);
    if (ev == "text") {
      onText(o, e);
    } else if (ev == "key") {
      ++o.keysRead;
      o.keyPending = true;
      o.pendingCode = number(e, "code");
      o.pendingGuest = text(e, "from") == "guest";
    } else if (ev == "dropped") {
      onDropped(o, e);
    } else if (ev == "alone") {
      o.lines.push_back("alone");
    } else if (ev == "visual_page") {
      onVisualPage(o, number(e, "page"));
    } else if (ev == "exit") {
      o.ending = "exit " + std::to_string(number(e, "code"));
    } else if (ev == "starved") {
      o.ending = "starved";
    }
  }
  takePendingKey(o);
  finishMove(o);
  stopRewindWatch(o);
  o.lines.push_back("keys " + std::to_string(o.keysRead));
  o.lines.push_back("end " + (o.ending.empty() ? std::string("missing") : o.ending) + " at " +
                    std::to_string(o.lastTime) + " ms");
  if (wellFormed) *wellFormed = allRead;
  return o.lines;
}
