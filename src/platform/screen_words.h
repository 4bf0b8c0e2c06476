// What the game screen shows, kept in words for a screen reader. The ui says it as it draws
// (the message line and the SPACE prompt under it, the counts of a full redraw, so once a
// move is done and never during its sowing, the names, the person's marker, the closing
// panel) and the game says the result. Only the browser's backend shows it (in the page's
// accessibility tree, when it presents the picture); the other backends never read it.
// Nothing here is drawn or traced.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct ScreenWords {
  Text message;              // the message line, empty when cleared
  Text prompt;               // the SPACE prompt under it, empty when there is none
  uint8_t counts[14] = {};   // the cells, as the board's cells are numbered
  bool countsShown = false;  // before they are drawn and under the closing panel, false
  Text southName, northName;
  uint8_t markerCell = 0;   // the pit under the person's marker, 0 while none shows
  Text result;              // the last game's result while it stands
  uint32_t generation = 0;  // changes whenever anything above does
};
extern ScreenWords screenWords;

void sayMessage(const Text& text);  // a new message line, which has no prompt yet
void sayPrompt(const Text& text);
void sayCounts(const uint8_t* cells);  // the 14 cells
void sayNames(const Text& south, const Text& north);
void sayMarker(uint8_t cell);      // 0: no marker
void sayResult(const Text& text);  // empty: no result stands
// The closing panel covers the board and the message line: its heading is the message now,
// and no counts, marker or result show.
void sayPanel(const Text& heading);
