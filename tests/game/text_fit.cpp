/*
 * Finds texts that sit well on the screen in a French run but not in the same run in another
 * language. Both traces are cut down to their drawing events and walked in step, while each
 * graphics page keeps the texts, fills and strokes still on it. Shapes are placed from the French
 * trace, and a text's two boxes are tested against them and against the other texts. A clash is
 * reported only if the French box does not have it too, so the French layout is the measure. A
 * separate helper strips the wording from a trace, leaving the rest of each line to be compared.
 */
#include "text_fit.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>

#include "platform/graphics.h"

namespace {

// Turns the trace's UTF-8 into code page 437, one byte a character, so that the box is measured on
// characters and not on UTF-8 bytes. For é, bytes C3 A9, the lead byte leaves 3 and (3 << 6) |
// 0x29 gives 0xE9.
Text textFromUtf8(const std::string& utf8) {
  Text t;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = static_cast<uint8_t>(utf8[i]);
    const int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
    // Drops the length marker of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three bytes to follow.
    if (extra) cp &= (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    const int c = cp437FromUnicode(cp);
    // A character that the code page lacks still takes up one place, as a question mark.
    t.push(static_cast<uint8_t>(c < 0 ? '?' : c));
    i += static_cast<size_t>(extra) + 1;
  }
  return t;
}

// An unknown name falls back to the default font.
int fontOf(const std::string& name) {
  return name == "triplex"  ? TriplexFont
         : name == "small"  ? SmallFont
         : name == "script" ? ScriptFont
                            : DefaultFont;
}

// Rebuilds the box of a drawn text from its recorded font, size, position and justification.
// Values not recognised count as left and bottom.
TextBox boxOf(const TraceEvent& e) {
  const std::string& h = e.str("hjust");
  const std::string& v = e.str("vjust");
  return textBox(fontOf(e.str("font")), static_cast<int>(e.num("size")),
                 h == "center"  ? CenterText
                 : h == "right" ? RightText
                                : LeftText,
                 v == "top"      ? TopText
                 : v == "center" ? VCenterText
                                 : BottomText,
                 static_cast<int>(e.num("x")), static_cast<int>(e.num("y")),
                 textFromUtf8(e.str("text")));
}

// A shape may be recorded from any corner, and meet() and inside() need left <= right and top <=
// bottom.
TextBox cornersOf(const TraceEvent& e) {
  const int x1 = static_cast<int>(e.num("x1")), x2 = static_cast<int>(e.num("x2"));
  const int y1 = static_cast<int>(e.num("y1")), y2 = static_cast<int>(e.num("y2"));
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Edges belong to the box: one ending at column 10 meets one starting at 10, but not one starting
// at 11.
bool meet(const TextBox& a, const TextBox& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// A box that touches the outer edge from within still counts as inside.
bool inside(const TextBox& a, const TextBox& outer) {
  return a.left >= outer.left && a.right <= outer.right && a.top >= outer.top &&
         a.bottom <= outer.bottom;
}

// A text drawn in both runs: its two boxes.
struct Placed {
  // The words stored beside these boxes are those of the other run, which the reports quote.
  TextBox french, other;
  std::string text;
};

bool same(const TextBox& a, const TextBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What has been drawn on one page since its last clear. A later fill removes texts, but earlier
// fills and strokes stay listed until the clear.
struct PageState {
  std::vector<Placed> texts;     // still on the page
  std::vector<TextBox> fills;    // the boxes filled on it, each once
  std::vector<TextBox> strokes;  // lines, and each edge of a rectangle, each once

  static void add(std::vector<TextBox>& boxes, const TextBox& box) {
    for (const TextBox& b : boxes)
      if (same(b, box)) return;
    boxes.push_back(box);
  }
};

std::string describe(const TextBox& b) {
  return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" +
         std::to_string(b.right) + "," + std::to_string(b.bottom) + ")";
}

}  // namespace

// Removes the text field from text events and keeps every other line as it is, so traces that
// differ only in wording become equal.
std::vector<std::string> withoutWords(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(",\"text\":\"");
    if (line.find("\"ev\":\"text\"") != std::string::npos && at != std::string::npos) {
      // 9 is the length of the marker found above, so the scan starts at the first character of
      // the value. A backslash skips two characters, so an escaped quote does not end it.
      size_t end = at + 9;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      line.erase(at, end + 1 - at);
    }
    lines.push_back(line);
  }
  return lines;
}

// Returns one line for each misfit, or an empty list if the other run fits wherever the French one
// does.
std::vector<std::string> textMisfits(const std::vector<TraceEvent>& french,
                                     const std::vector<TraceEvent>& other) {
  // Other events are left out, so that the two lists can be paired by index.
  static const std::set<std::string> kDrawing = {"text", "bar", "rect", "line", "clear"};
  auto drawing = [](const std::vector<TraceEvent>& events) {
    std::vector<const TraceEvent*> kept;
    for (const TraceEvent& e : events)
      if (kDrawing.count(e.ev())) kept.push_back(&e);
    return kept;
  };
  const std::vector<const TraceEvent*> a = drawing(french), b = drawing(other);
  std::vector<std::string> misfits;
  // With different counts the pairs would no longer be the same drawing, so nothing further is
  // compared.
  if (a.size() != b.size()) {
    misfits.push_back("the runs draw " + std::to_string(a.size()) + " and " +
                      std::to_string(b.size()) + " things");
    return misfits;
  }
  std::set<std::string> seen;  // each misfit once, however often the text is drawn
  auto report = [&](const std::string& text, const TextBox& box, const std::string& why) {
    const std::string line = "\"" + text + "\" at " + describe(box) + " " + why;
    if (seen.insert(line).second) misfits.push_back(line);
  };
  PageState pages[2];
  const TextBox kScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};
  for (size_t i = 0; i < a.size(); ++i) {
    const TraceEvent& fr = *a[i];
    const TraceEvent& ot = *b[i];
    // The runs have parted here. The misfits found so far are returned along with this one.
    if (fr.ev() != ot.ev()) {
      misfits.push_back("drawing " + std::to_string(i) + " is a " + fr.ev() + " and a " + ot.ev());
      return misfits;
    }
    PageState& page = pages[fr.num("page") == 1 ? 1 : 0];
    if (fr.ev() == "clear") {
      page = PageState{};
    } else if (fr.ev() == "bar") {
      const TextBox fill = cornersOf(fr);
      // What the fill covers is gone; a text it cuts into only in the other run ran over it.
      std::vector<Placed> kept;
      for (const Placed& p : page.texts) {
        // A fill that touches the French box at all drops the text from the page, even if it
        // covers only a part.
        if (meet(p.french, fill)) continue;
        // If the French box ends at column 100, the other at 130 and the fill starts at 110, only
        // the other text is cut. It is reported and stays on the page.
        if (meet(p.other, fill)) report(p.text, p.other, "is filled over by " + describe(fill));
        kept.push_back(p);
      }
      page.texts = kept;
      PageState::add(page.fills, fill);
    } else if (fr.ev() == "rect" || fr.ev() == "line") {
      const TextBox c = cornersOf(fr);
      std::vector<TextBox> strokes;
      if (fr.ev() == "line") {
        // A line is tested as the box between its ends, so a slanted one counts as that whole
        // rectangle.
        strokes.push_back(c);
      } else {
        // Four thin boxes instead of one, so that a text within the frame does not count as
        // crossing it.
        strokes = {{c.left, c.top, c.right, c.top},
                   {c.left, c.bottom, c.right, c.bottom},
                   {c.left, c.top, c.left, c.bottom},
                   {c.right, c.top, c.right, c.bottom}};
      }
      // Strokes are tested against the texts already there, and a new text below against the
      // strokes already there, so either order of drawing is caught.
      for (const TextBox& s : strokes) {
        for (const Placed& p : page.texts)
          if (meet(p.other, s) && !meet(p.french, s))
            report(p.text, p.other, "is crossed by the line " + describe(s));
        PageState::add(page.strokes, s);
      }
    } else {
      const Placed placed{boxOf(fr), boxOf(ot), ot.str("text")};
      if (inside(placed.french, kScreen) && !inside(placed.other, kScreen))
        report(placed.text, placed.other, "leaves the screen");
      // Each fill that held the French text must hold the other one too, so nested boxes are
      // checked separately.
      for (const TextBox& fill : page.fills)
        if (inside(placed.french, fill) && !inside(placed.other, fill))
          report(placed.text, placed.other, "leaves its box " + describe(fill));
      for (const TextBox& s : page.strokes)
        if (meet(placed.other, s) && !meet(placed.french, s))
          report(placed.text, placed.other, "crosses the line " + describe(s));
      for (const Placed& p : page.texts)
        if (meet(placed.other, p.other) && !meet(placed.french, p.french) &&
            !(p.text == placed.text && same(p.french, placed.french)))
          report(placed.text, placed.other, "overlaps \"" + p.text + "\" at " + describe(p.other));
      // The same text drawn again in the same place (a marker, in black to hide it) is one.
      std::erase_if(page.texts, [&](const Placed& p) {
        return p.text == placed.text && same(p.french, placed.french);
      });
      // Added after the checks, so that a text is not compared with itself.
      page.texts.push_back(placed);
    }
  }
  return misfits;
}
