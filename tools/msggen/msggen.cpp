// doviv-msggen: turns the catalogues po/LANG.po (UTF-8, French msgids) into the tables the
// programs are built with, so that no catalogue is read at run time:
//   - the game's messages in code page 437, for the C++ lookup (platform/catalogue_data.h);
//   - the page's own words in UTF-8, for page.js (PageText).
// The templates say which messages are whose: the game's, extracted from the C++ sources,
// and the page's, extracted from page.js. Every message of a template must have a translation
// in every catalogue, not fuzzy, with the same placeholders (%d, %s) as its French text, and a
// game message must fit in code page 437 and in 255 bytes; otherwise nothing is written.
//
//   doviv-msggen --game-pot game.pot --page-pot page.pot --cpp message_data.cpp
//                --js page_text.js po/en.po ...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/catalogue_data.h"
#include "platform/text.h"

namespace {

struct Entry {
  std::string id, str;
  bool fuzzy = false;
  bool plural = false;
  int line = 0;
};

std::string file;  // the one being read, for the messages
int errors = 0;

void fail(int line, const std::string& why) {
  if (line > 0)
    fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, why.c_str());
  else
    fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
  ++errors;
}

// A quoted PO string with its C escapes.
bool unquote(const std::string& s, size_t at, std::string& out) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  if (at >= s.size() || s[at] != '"') return false;
  for (++at; at < s.size() && s[at] != '"'; ++at) {
    if (s[at] != '\\') {
      out += s[at];
      continue;
    }
    if (++at >= s.size()) return false;
    const char c = s[at];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return at < s.size();
}

// The entries of a PO or POT file; obsolete ones (#~) are left out, the header too.
bool readPo(const std::string& path, std::vector<Entry>& entries) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "doviv-msggen: cannot read %s\n", path.c_str());
    return false;
  }
  file = path;
  Entry current;
  bool fuzzyNext = false;
  std::string* target = nullptr;  // where a continuation line goes
  auto finish = [&] {
    if (target && !current.id.empty()) entries.push_back(current);
    current = Entry{};
    target = nullptr;
  };
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      finish();
      continue;
    }
    if (line[0] == '#') {
      if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) fuzzyNext = true;
      continue;
    }
    std::string* into = nullptr;
    size_t at = 0;
    if (line.rfind("msgid_plural", 0) == 0) {
      current.plural = true;
      into = &current.str;  // read and dropped: plurals are refused below
      at = 12;
    } else if (line.rfind("msgid", 0) == 0) {
      finish();
      current.line = lineNumber;
      current.fuzzy = fuzzyNext;
      fuzzyNext = false;
      into = &current.id;
      at = 5;
    } else if (line.rfind("msgstr", 0) == 0) {
      into = &current.str;
      current.str.clear();
      at = line.find(' ');
      if (at == std::string::npos) at = line.size();
    } else if (line.rfind("msgctxt", 0) == 0) {
      fail(lineNumber, "contexts are not used by this project");
      continue;
    } else if (line[0] == '"') {
      into = target;
    }
    if (!into || !unquote(line, at, *into)) {
      fail(lineNumber, "not a PO line: " + line);
      continue;
    }
    target = into;
  }
  finish();
  return true;
}

// The placeholders of a text in order: "d", "s" ("%%" is none).
std::string placeholders(const std::string& s) {
  std::string kinds;
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '%') {
      if (s[i + 1] != '%') kinds += s[i + 1];
      ++i;
    }
  return kinds;
}

// UTF-8 to code page 437; false when a character has no place there.
bool toCp437(const std::string& utf8, std::string& out, std::string& bad) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = static_cast<uint8_t>(utf8[i]);
    const int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
    if (extra) cp &= (0x3F >> extra);
    if (i + extra >= utf8.size() + (extra ? 0 : 1)) return false;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    const int c = cp < 0x20 ? -1 : cp437FromUnicode(cp);
    if (c < 0) {
      bad = utf8.substr(i, static_cast<size_t>(extra) + 1);
      return false;
    }
    out += static_cast<char>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string cLiteral(const std::string& bytes) {
  std::string out = "\"";
  char buf[8];
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string jsLiteral(const std::string& utf8) {
  std::string out = "\"";
  char buf[8];
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::set<std::string> idsOf(const std::vector<Entry>& entries) {
  std::set<std::string> ids;
  for (const Entry& e : entries) ids.insert(e.id);
  return ids;
}

struct Language {
  std::string code;
  std::vector<std::pair<uint32_t, std::string>> game;     // hash of the French, cp437 shown
  std::vector<std::pair<std::string, std::string>> page;  // UTF-8
};

// "po/en.po" -> "en": lower-case letters, then an optional _XX region.
std::string codeOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() < 4 || name.compare(name.size() - 3, 3, ".po") != 0) return "";
  name.resize(name.size() - 3);
  size_t i = 0;
  while (i < name.size() && name[i] >= 'a' && name[i] <= 'z') ++i;
  if (i < 2 || i > 3) return "";
  if (i < name.size() && (name[i] != '_' || name.size() != i + 3)) return "";
  return name;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) fprintf(stderr, "doviv-msggen: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string gamePot, pagePot, cppOut, jsOut;
  std::vector<std::string> catalogues;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = arg == "--game-pot"   ? &gamePot
                         : arg == "--page-pot" ? &pagePot
                         : arg == "--cpp"      ? &cppOut
                         : arg == "--js"       ? &jsOut
                                               : nullptr;
    if (value && i + 1 < argc) {
      *value = argv[++i];
    } else if (!value && arg.rfind("--", 0) != 0) {
      catalogues.push_back(arg);
    } else {
      catalogues.clear();
      gamePot.clear();
      break;
    }
  }
  if (gamePot.empty() || pagePot.empty() || cppOut.empty() || jsOut.empty()) {
    fprintf(stderr,
            "usage: doviv-msggen --game-pot FILE --page-pot FILE --cpp FILE --js FILE PO...\n");
    return 2;
  }
  std::vector<Entry> gameEntries, pageEntries;
  if (!readPo(gamePot, gameEntries) || !readPo(pagePot, pageEntries)) return 1;
  const std::set<std::string> gameIds = idsOf(gameEntries), pageIds = idsOf(pageEntries);
  std::map<uint32_t, std::string> hashes;
  for (const std::string& id : gameIds) {
    std::string bytes, bad;
    file = gamePot;
    if (!toCp437(id, bytes, bad)) fail(0, "the French text \"" + id + "\" is not code page 437");
    const auto [at, fresh] = hashes.emplace(catalogueHash(bytes), id);
    if (!fresh) fail(0, "\"" + id + "\" and \"" + at->second + "\" have one hash: reword one");
  }

  std::sort(catalogues.begin(), catalogues.end());
  std::vector<Language> languages;
  for (const std::string& path : catalogues) {
    Language language;
    language.code = codeOf(path);
    file = path;
    if (language.code.empty() || language.code == "fr") {
      fail(0, "a catalogue is named after its language, as en.po or pt_BR.po (fr is the source)");
      continue;
    }
    std::vector<Entry> entries;
    if (!readPo(path, entries)) return 1;
    std::map<std::string, const Entry*> byId;
    for (const Entry& e : entries) byId[e.id] = &e;
    for (const std::string& id : gameIds) {
      const auto it = byId.find(id);
      if (it == byId.end() || it->second->str.empty() || it->second->fuzzy) {
        fail(it == byId.end() ? 0 : it->second->line,
             "\"" + id + "\" has no translation" + (it == byId.end() ? "" : " (or a fuzzy one)"));
      }
    }
    for (const std::string& id : pageIds) {
      const auto it = byId.find(id);
      if (it == byId.end() || it->second->str.empty() || it->second->fuzzy)
        fail(it == byId.end() ? 0 : it->second->line, "\"" + id + "\" has no translation");
    }
    for (const Entry& e : entries) {
      const bool game = gameIds.count(e.id) != 0, page = pageIds.count(e.id) != 0;
      if (!game && !page) continue;  // a message no longer used: msgmerge marks it obsolete
      if (e.plural) fail(e.line, "plural forms are not used by this project");
      if (e.str.empty() || e.fuzzy) continue;
      if (placeholders(e.id) != placeholders(e.str))
        fail(e.line, "the translation of \"" + e.id + "\" has other placeholders");
      if (game) {
        std::string french, shown, bad;
        toCp437(e.id, french, bad);
        if (!toCp437(e.str, shown, bad))
          fail(e.line, "\"" + e.str + "\": " + bad + " is not in code page 437");
        else if (shown.size() > 255)
          fail(e.line, "\"" + e.str + "\" is longer than 255 characters");
        else
          language.game.emplace_back(catalogueHash(french), shown);
      }
      if (page) language.page.emplace_back(e.id, e.str);
    }
    std::sort(language.game.begin(), language.game.end());
    languages.push_back(std::move(language));
  }
  if (errors) return 1;

  std::ostringstream cpp;
  cpp << "// Written by doviv-msggen from the catalogues: do not edit.\n"
         "#include \"platform/catalogue_data.h\"\n\nnamespace {\n";
  for (const Language& language : languages) {
    cpp << "constexpr CatalogueEntry k_" << language.code << "[] = {\n";
    for (const auto& [french, shown] : language.game)
      cpp << "    {" << french << "u, " << cLiteral(shown) << ", " << shown.size() << "},\n";
    if (language.game.empty()) cpp << "    {0, \"\", 0},\n";
    cpp << "};\n";
  }
  cpp << "}  // namespace\n\nextern const Catalogue kCatalogues[] = {\n";
  for (const Language& language : languages)
    cpp << "    {\"" << language.code << "\", k_" << language.code << ", " << language.game.size()
        << "},\n";
  if (languages.empty()) cpp << "    {\"\", nullptr, 0},\n";
  cpp << "};\nextern const int kCatalogueCount = " << languages.size() << ";\n";

  std::ostringstream js;
  js << "// Written by doviv-msggen from the catalogues: do not edit.\n"
        "// The page's words in each language but French, which is the source.\n"
        "const PageText = Object.freeze({\n";
  for (const Language& language : languages) {
    js << "  " << language.code << ": Object.freeze({\n";
    for (const auto& [french, shown] : language.page)
      js << "    " << jsLiteral(french) << ": " << jsLiteral(shown) << ",\n";
    js << "  }),\n";
  }
  js << "});\n";
  return writeFile(cppOut, cpp.str()) && writeFile(jsOut, js.str()) ? 0 : 1;
}
