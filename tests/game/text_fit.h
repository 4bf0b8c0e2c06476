// Whether the texts of a run in another language fit where the French run's stand: the two
// runs draw the same things in the same order, only the texts' words differ. Each text is
// placed as OutTextXY places it (textBox, from the trace's font, size and justification).
#pragma once

#include <string>
#include <vector>

#include "harness.h"

// One line for each text of other that, where its French twin did not, leaves the screen or
// a filled box it stood in, crosses a line or a box's edge, overlaps a text still on its page,
// or is partly filled over later. Empty when every text fits.
std::vector<std::string> textMisfits(const std::vector<TraceEvent>& french,
                                     const std::vector<TraceEvent>& other);

// The lines of a trace without the texts' words: everything else a run in another language
// does must be what the French run does, the boards, tones, keys and times included.
std::vector<std::string> withoutWords(const std::string& trace);
