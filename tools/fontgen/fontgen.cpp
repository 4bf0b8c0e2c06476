// doviv-fontgen: turns the Debian console and Hershey fonts into the C++ tables of the
// game's four fonts, so that no font file is read at run time.
//
//   doviv-fontgen --psf Uni2-VGA8.psf.gz --hershey /usr/share/hershey-fonts --out font_data.cpp
//
// DefaultFont is the 8x8 console bitmap, looked up by the Unicode value of each code
// page 437 byte. The stroked fonts keep the Hershey grid (y down, baseline 9, capitals
// from -12); accented letters are composed here from their base letter and an accent.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "streams.h"

namespace {

// ---- Console bitmap ----

bool readGzip(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

using Bitmap = std::array<uint8_t, 8>;

// PSF1 with a Unicode table: each glyph lists its code points, ended by 0xFFFF;
// after 0xFFFE come combining sequences, which a single byte never needs.
bool loadPsf(const std::string& path, Bitmap (&glyphs)[256], std::vector<int>& substituted) {
  std::vector<uint8_t> data;
  if (!readGzip(path, data) || data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
    fprintf(stderr, "doviv-fontgen: %s is not a PSF1 font\n", path.c_str());
    return false;
  }
  int mode = data[2];
  size_t height = data[3];
  size_t count = (mode & 1) ? 512 : 256;
  size_t tableAt = 4 + count * height;
  if (height != 8 || !(mode & 2) || data.size() < tableAt) {
    fprintf(stderr, "doviv-fontgen: %s is not an 8x8 font with a Unicode table\n", path.c_str());
    return false;
  }
  std::map<uint32_t, size_t> glyphOf;
  size_t pos = tableAt;
  for (size_t g = 0; g < count && pos + 1 < data.size(); ++g) {
    bool sequence = false;
    while (pos + 1 < data.size()) {
      uint32_t u = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) sequence = true;
      if (!sequence) glyphOf.emplace(u, g);
    }
  }
  // A look-alike for the few the console font may lack.
  const std::map<uint32_t, uint32_t> lookAlike = {
      {0x00DF, 0x03B2}, {0x00B5, 0x03BC}, {0x03A9, 0x2126}, {0x2219, 0x00B7}, {0x03B5, 0x2208},
      {0x00A0, 0x0020}, {0x2302, 0x25B3}, {0x0000, 0x0020}, {0x25BA, 0x25B6}, {0x25C4, 0x25C0},
      {0x20A7, 0x0050}, {0x2310, 0x00AC}, {0x221E, 0x006F}, {0x2229, 0x006E}, {0x2261, 0x003D},
  };
  for (int c = 0; c < 256; ++c) {
    uint32_t u = cp437ToUnicode(static_cast<uint8_t>(c));
    auto it = glyphOf.find(u);
    if (it == glyphOf.end()) {
      auto alt = lookAlike.find(u);
      if (alt != lookAlike.end()) it = glyphOf.find(alt->second);
      substituted.push_back(c);
    }
    if (u == 0x03C3) {
      // This font draws its sigma as a less-or-equal sign: the PC's own sigma instead.
      glyphs[c] = {0x00, 0x00, 0x7E, 0xD8, 0xD8, 0xD8, 0x70, 0x00};
    } else if (it != glyphOf.end()) {
      std::memcpy(glyphs[c].data(), &data[4 + it->second * height], 8);
    } else {
      glyphs[c] = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};  // a plain box
    }
  }
  return true;
}

// ---- Hershey strokes ----

struct Point {
  int x, y;
};
using Stroke = std::vector<Point>;
// x is relative to the pen position; the glyph advances the pen by advance.
struct Glyph {
  int advance = 0;
  std::vector<Stroke> strokes;
};
using HersheyFont = std::vector<Glyph>;  // ASCII 32..127

bool loadJhf(const std::string& path, HersheyFont& font) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "doviv-fontgen: cannot read %s\n", path.c_str());
    return false;
  }
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  const bool read = cli::readToTheEnd(f, "doviv-fontgen", path.c_str());
  fclose(f);
  if (!read) return false;
  // A long glyph may go on over several lines: the line breaks carry no meaning.
  size_t pos = 0;
  auto next = [&]() -> int {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : -1;
  };
  while (font.size() < 96) {
    int first = next();
    if (first < 0) break;
    // A five-character number, then the count of coordinate pairs, bounds included.
    std::string head(1, static_cast<char>(first));
    for (int i = 1; i < 8; ++i) head.push_back(static_cast<char>(next()));
    int pairs = std::atoi(head.substr(5, 3).c_str());
    Glyph g;
    int left = next() - 'R';
    int right = next() - 'R';
    Stroke stroke;
    for (int i = 1; i < pairs; ++i) {
      int cx = next();
      int cy = next();
      if (cx == ' ' && cy == 'R') {
        if (!stroke.empty()) g.strokes.push_back(stroke);
        stroke.clear();
      } else {
        stroke.push_back({cx - 'R', cy - 'R'});
      }
    }
    if (!stroke.empty()) g.strokes.push_back(stroke);
    // A glyph may carry an empty left/right bound (the triplex J does): take its ink
    // with a little margin instead.
    if (right <= left && !g.strokes.empty()) {
      int lo = 1000, hi = -1000;
      for (const Stroke& s : g.strokes)
        for (Point p : s) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
      left = lo - 2;
      right = hi + 2;
    }
    for (Stroke& s : g.strokes)
      for (Point& p : s) p.x -= left;
    g.advance = right - left;
    font.push_back(g);
  }
  if (font.size() != 96) {
    fprintf(stderr, "doviv-fontgen: %s holds %zu glyphs, not 96\n", path.c_str(), font.size());
    return false;
  }
  return true;
}

struct Box {
  int x0 = 1000, x1 = -1000, y0 = 1000, y1 = -1000;
};

Box inkBox(const Glyph& g) {
  Box b;
  for (const Stroke& s : g.strokes)
    for (Point p : s) {
      b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x);
      b.y0 = std::min(b.y0, p.y), b.y1 = std::max(b.y1, p.y);
    }
  return b;
}

enum Accent { kNone, kAcute, kGrave, kCircumflex, kDiaeresis, kRing, kTilde, kCedilla };

struct Composed {
  uint8_t byte;
  char base;
  Accent accent;
};

// The letters of code page 437 that are a Latin letter with one accent.
constexpr Composed kComposed[] = {
    {0x80, 'C', kCedilla},    {0x81, 'u', kDiaeresis}, {0x82, 'e', kAcute},
    {0x83, 'a', kCircumflex}, {0x84, 'a', kDiaeresis}, {0x85, 'a', kGrave},
    {0x86, 'a', kRing},       {0x87, 'c', kCedilla},   {0x88, 'e', kCircumflex},
    {0x89, 'e', kDiaeresis},  {0x8A, 'e', kGrave},     {0x8B, 'i', kDiaeresis},
    {0x8C, 'i', kCircumflex}, {0x8D, 'i', kGrave},     {0x8E, 'A', kDiaeresis},
    {0x8F, 'A', kRing},       {0x90, 'E', kAcute},     {0x93, 'o', kCircumflex},
    {0x94, 'o', kDiaeresis},  {0x95, 'o', kGrave},     {0x96, 'u', kCircumflex},
    {0x97, 'u', kGrave},      {0x98, 'y', kDiaeresis}, {0x99, 'O', kDiaeresis},
    {0x9A, 'U', kDiaeresis},  {0xA0, 'a', kAcute},     {0xA1, 'i', kAcute},
    {0xA2, 'o', kAcute},      {0xA3, 'u', kAcute},     {0xA4, 'n', kTilde},
    {0xA5, 'N', kTilde},
};

// The Greek letters of code page 437, from greek.jhf, which puts each Greek letter on
// the key of its Latin look-alike (s for sigma).
constexpr struct {
  uint8_t byte;
  char key;
} kGreek[] = {
    {0xE0, 'a'}, {0xE1, 'b'}, {0xE2, 'G'}, {0xE3, 'p'}, {0xE4, 'S'}, {0xE5, 's'},
    {0xE6, 'm'}, {0xE7, 't'}, {0xE8, 'F'}, {0xE9, 'Q'}, {0xEA, 'W'}, {0xEB, 'd'},
};

void addDot(std::vector<Stroke>& out, int x, int y) {
  out.push_back({{x, y - 1}, {x - 1, y}, {x, y + 1}, {x + 1, y}, {x, y - 1}});
}

// The strokes of an accent centred on cx between the rows top and bottom (the
// cedilla hangs from the baseline instead). Bold accents are doubled for triplex.
std::vector<Stroke> accentStrokes(Accent a, int cx, int top, int bottom, int baseline, bool bold) {
  std::vector<Stroke> out;
  int mid = (top + bottom) / 2;
  switch (a) {
    case kAcute:
      out.push_back({{cx - 2, bottom}, {cx + 2, top}});
      break;
    case kGrave:
      out.push_back({{cx - 2, top}, {cx + 2, bottom}});
      break;
    case kCircumflex:
      out.push_back({{cx - 3, bottom}, {cx, top}, {cx + 3, bottom}});
      break;
    case kDiaeresis:
      if (bold) {
        addDot(out, cx - 3, mid);
        addDot(out, cx + 3, mid);
      } else {
        // Round dots of two pixels at the smallest sizes: set apart and clear of the
        // letter, so that they neither run together nor touch it.
        addDot(out, cx - 4, mid - 1);
        addDot(out, cx + 4, mid - 1);
      }
      break;
    case kRing:
      out.push_back({{cx - 1, mid - 2},
                     {cx + 1, mid - 2},
                     {cx + 2, mid - 1},
                     {cx + 2, mid + 1},
                     {cx + 1, mid + 2},
                     {cx - 1, mid + 2},
                     {cx - 2, mid + 1},
                     {cx - 2, mid - 1},
                     {cx - 1, mid - 2}});
      break;
    case kTilde:
      out.push_back({{cx - 4, mid + 1},
                     {cx - 3, mid - 1},
                     {cx - 1, mid - 1},
                     {cx + 1, mid + 1},
                     {cx + 3, mid + 1},
                     {cx + 4, mid - 1}});
      break;
    case kCedilla:
      out.push_back({{cx, baseline},
                     {cx, baseline + 2},
                     {cx + 2, baseline + 3},
                     {cx + 2, baseline + 5},
                     {cx - 2, baseline + 6}});
      break;
    case kNone:
      break;
  }
  if (bold && a != kDiaeresis && a != kNone) {
    size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
      Stroke s = out[i];
      for (Point& p : s) ++p.x;
      out.push_back(s);
    }
  }
  return out;
}

struct FontPlan {
  const char* name;    // C++ name of the table
  const char* source;  // Hershey file of the letters
  bool bold;           // accents doubled to match triple strokes
};

struct StrokeTable {
  Glyph glyphs[256];
};

const Glyph& ascii(const HersheyFont& f, char c) {
  return f[static_cast<unsigned char>(c) - 32];
}

void buildStrokeFont(const HersheyFont& latin, const HersheyFont& greek, bool bold,
                     StrokeTable& t) {
  const int xHeight = inkBox(ascii(latin, 'x')).y0;
  const int capHeight = inkBox(ascii(latin, 'X')).y0;
  const int baseline = inkBox(ascii(latin, 'x')).y1;
  const int blank = ascii(latin, ' ').advance;
  for (Glyph& g : t.glyphs) g = Glyph{blank, {}};
  for (int c = 32; c < 128; ++c) t.glyphs[c] = latin[c - 32];

  for (const Composed& k : kComposed) {
    Glyph g = ascii(latin, k.base);
    bool capital = k.base >= 'A' && k.base <= 'Z';
    int bodyTop = capital ? capHeight : xHeight;
    // An i loses its dot under an accent.
    std::erase_if(g.strokes, [&](const Stroke& s) {
      return std::all_of(s.begin(), s.end(), [&](Point p) { return p.y < bodyTop; });
    });
    // Centre the accent on the top of the letter's body, which in script lies right of
    // the middle of the whole glyph.
    int lo = 1000, hi = -1000;
    for (const Stroke& s : g.strokes)
      for (Point p : s)
        if (p.y >= bodyTop && p.y <= bodyTop + 4) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    if (lo > hi) {
      Box b = inkBox(g);
      lo = b.x0, hi = b.x1;
    }
    int cx = (lo + hi) / 2;
    if (k.accent == kCedilla) {
      Box b = inkBox(g);
      cx = (b.x0 + b.x1) / 2;
    }
    // Capitals get a flatter accent, so that it stays within a few units of the capital.
    int top = capital ? bodyTop - 4 : bodyTop - 7;
    int bottom = capital ? bodyTop - 1 : bodyTop - 2;
    for (Stroke& s : accentStrokes(k.accent, cx, top, bottom, baseline, bold))
      g.strokes.push_back(s);
    t.glyphs[k.byte] = g;
  }

  // ae and AE: the two letters run together.
  for (auto [byte, a, e] : {std::tuple{0x91, 'a', 'e'}, std::tuple{0x92, 'A', 'E'}}) {
    Glyph g = ascii(latin, a);
    const Glyph& second = ascii(latin, e);
    int shift = inkBox(g).x1 - inkBox(second).x0;
    for (Stroke s : second.strokes) {
      for (Point& p : s) p.x += shift;
      g.strokes.push_back(s);
    }
    g.advance = shift + second.advance;
    t.glyphs[byte] = g;
  }
  t.glyphs[0x9F] = ascii(latin, 'f');

  // Inverted ? and !: turned half a turn within the capital height.
  for (auto [byte, base] : {std::pair{0xA8, '?'}, std::pair{0xAD, '!'}}) {
    Glyph g = ascii(latin, base);
    for (Stroke& s : g.strokes)
      for (Point& p : s) p = {g.advance - p.x, capHeight + baseline - p.y};
    t.glyphs[byte] = g;
  }

  // Guillemets: two chevrons in the middle of the lower-case height.
  int mid = (xHeight + baseline) / 2;
  Glyph open{blank, {}};
  open.strokes = {{{7, mid - 4}, {3, mid}, {7, mid + 4}}, {{12, mid - 4}, {8, mid}, {12, mid + 4}}};
  Glyph close = open;
  for (Stroke& s : close.strokes)
    for (Point& p : s) p.x = blank - p.x;
  if (bold) {
    for (Glyph* g : {&open, &close}) {
      size_t n = g->strokes.size();
      for (size_t i = 0; i < n; ++i) {
        Stroke s = g->strokes[i];
        for (Point& p : s) ++p.x;
        g->strokes.push_back(s);
      }
    }
  }
  t.glyphs[0xAE] = open;
  t.glyphs[0xAF] = close;

  // Degree sign: a small ring at the top of the capitals.
  Glyph degree{12, {}};
  int dy = capHeight + 3;
  degree.strokes = {{{5, dy - 3},
                     {7, dy - 3},
                     {9, dy - 1},
                     {9, dy + 1},
                     {7, dy + 3},
                     {5, dy + 3},
                     {3, dy + 1},
                     {3, dy - 1},
                     {5, dy - 3}}};
  t.glyphs[0xF8] = degree;

  // Superscript two: the font's own 2 at half size, hung from the capital line.
  Glyph two = ascii(latin, '2');
  for (Stroke& s : two.strokes)
    for (Point& p : s) p = {(p.x + 1) / 2 + 1, capHeight + (p.y - capHeight) / 2};
  two.advance = two.advance / 2 + 3;
  t.glyphs[0xFD] = two;

  for (auto [byte, key] : kGreek) t.glyphs[byte] = ascii(greek, key);

  if (!bold) {
    // The light fonts serve small sizes, where the Hershey hyphen (18 units) reads as a
    // dash: a short one instead, about as wide as an r.
    Glyph& hyphen = t.glyphs[static_cast<int>('-')];
    const int y = inkBox(hyphen).y0;
    hyphen = Glyph{15, {{{3, y}, {12, y}}}};
    // Their dots are tiny diamonds, which a few pixels turn into carets: a single point
    // instead, which the renderer draws as a round dot.
    for (Glyph& g : t.glyphs)
      for (Stroke& s : g.strokes) {
        Box b = inkBox(Glyph{0, {s}});
        if (s.size() > 1 && b.x1 - b.x0 <= 2 && b.y1 - b.y0 <= 2)
          s = {{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}};
      }
  }
}

// ---- Output ----

void writeBitmap(FILE* out, const std::string& psfPath, const Bitmap (&glyphs)[256],
                 const std::vector<int>& substituted) {
  fprintf(out, "// DefaultFont, 8x8, bit 7 leftmost, one glyph per code page 437 byte.\n");
  fprintf(out, "// from console-setup-linux: %s\n", psfPath.c_str());
  if (!substituted.empty()) {
    fprintf(out, "// Not in that font, given a look-alike or a box:");
    for (int c : substituted) fprintf(out, " 0x%02X", c);
    fprintf(out, "\n");
  }
  fprintf(out, "// Sigma (0xE5), drawn there as a less-or-equal sign, is drawn here.\n");
  fprintf(out, "const uint8_t kBitmapGlyphs[256][8] = {\n");
  for (int c = 0; c < 256; ++c) {
    fprintf(out, "    {");
    for (int r = 0; r < 8; ++r) fprintf(out, "0x%02X%s", glyphs[c][r], r < 7 ? ", " : "");
    fprintf(out, "},  // 0x%02X\n", c);
  }
  fprintf(out, "};\n\n");
}

void writeStrokes(FILE* out, const FontPlan& plan, const StrokeTable& t) {
  fprintf(out, "// %s: from hershey-fonts-data: %s; Greek letters (sigma at 0xE5) from\n",
          plan.name, plan.source);
  fprintf(out, "// hershey-fonts-data: greek.jhf; accented letters composed by doviv-fontgen.\n");
  fprintf(out, "namespace {\nconstexpr StrokePoint %sPoints[] = {\n", plan.name);
  std::vector<std::pair<int, int>> where(256);
  int index = 0;
  for (int c = 0; c < 256; ++c) {
    int first = index;
    std::string line;
    for (size_t s = 0; s < t.glyphs[c].strokes.size(); ++s) {
      if (s > 0) {
        line += "{-128, 0}, ";
        ++index;
      }
      for (Point p : t.glyphs[c].strokes[s]) {
        line += "{" + std::to_string(p.x) + ", " + std::to_string(p.y) + "}, ";
        ++index;
      }
    }
    where[c] = {first, index - first};
    if (!line.empty()) {
      line.pop_back();
      fprintf(out, "    // 0x%02X\n    %s\n", c, line.c_str());
    }
  }
  if (index == 0) fprintf(out, "    {-128, 0},\n");
  fprintf(out, "};\n\nconstexpr StrokeGlyph %sGlyphs[256] = {\n", plan.name);
  for (int c = 0; c < 256; ++c)
    fprintf(out, "    {%d, %d, %d},  // 0x%02X\n", t.glyphs[c].advance, where[c].first,
            where[c].second, c);
  fprintf(out, "};\n}  // namespace\n\n");
  fprintf(out, "const StrokeFont %s = {%sGlyphs, %sPoints};\n\n", plan.name, plan.name, plan.name);
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-fontgen");
  std::string psf, hershey, outPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--psf") psf = argv[i + 1];
    if (key == "--hershey") hershey = argv[i + 1];
    if (key == "--out") outPath = argv[i + 1];
  }
  if (psf.empty() || hershey.empty() || outPath.empty()) {
    fprintf(stderr, "usage: doviv-fontgen --psf FILE --hershey DIR --out FILE\n");
    return 1;
  }

  Bitmap bitmap[256];
  std::vector<int> substituted;
  if (!loadPsf(psf, bitmap, substituted)) return 1;

  HersheyFont greek;
  if (!loadJhf(hershey + "/greek.jhf", greek)) return 1;
  const FontPlan plans[] = {
      {"kTriplexStrokes", "rowmant.jhf", true},
      {"kSmallStrokes", "rowmans.jhf", false},
      {"kScriptStrokes", "scripts.jhf", false},
  };
  std::vector<StrokeTable> tables(3);
  for (int i = 0; i < 3; ++i) {
    HersheyFont latin;
    if (!loadJhf(hershey + "/" + plans[i].source, latin)) return 1;
    buildStrokeFont(latin, greek, plans[i].bold, tables[i]);
  }

  // Written whole to a temporary name, so a failed run leaves no half file behind.
  std::string tmpPath = outPath + ".tmp";
  FILE* out = fopen(tmpPath.c_str(), "w");
  if (!out) {
    fprintf(stderr, "doviv-fontgen: cannot write %s\n", tmpPath.c_str());
    return 1;
  }
  fprintf(out, "// Generated by doviv-fontgen from the Debian font packages. Do not edit.\n");
  fprintf(out, "#include \"platform/fonts.h\"\n\n");
  writeBitmap(out, psf, bitmap, substituted);
  for (int i = 0; i < 3; ++i) writeStrokes(out, plans[i], tables[i]);
  bool ok = !ferror(out);
  ok = fclose(out) == 0 && ok;
  if (!ok || std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    fprintf(stderr, "doviv-fontgen: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
