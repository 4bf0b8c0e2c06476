// The host's frame merger: whatever was drawn during one frame leaves as one update, so a
// burst of redraws (a rewind's run of count redraws, a capture's palette flash) costs one
// message, and a box drawn black and then written again sends only what differs.
//
// The host marks the places it drew on (or everything), notes its tones as they start and
// stop, and once a frame flushes: the merger compares the marked tiles of both pages with what
// the screens were last sent, joins the changed tiles into rectangles and encodes them with
// the palette entries and the visible page that differ.
#pragma once

#include <cstdint>
#include <vector>

#include "net/message.h"

namespace net {

constexpr int kTileWidth = 16;
constexpr int kTileHeight = 14;
constexpr int kTileColumns = kPageWidth / kTileWidth;  // 40
constexpr int kTileRows = kPageHeight / kTileHeight;   // 25
constexpr size_t kMaxTonesPerUpdate = 64;
// Updates leave at most this often (about 60 a second), however fast the frames come.
constexpr uint32_t kMinUpdateIntervalMs = 16;

using Pages = uint8_t[kPageCount][kPageHeight][kPageWidth];

struct FrameMerger {
  Pages shown = {};  // what the screens hold, as they were last sent
  uint8_t shownPalette[kPaletteSize] = {};
  uint8_t shownVisualPage = 0;
  bool dirty[kPageCount][kTileRows][kTileColumns] = {};
  ToneEvent tones[kMaxTonesPerUpdate] = {};
  size_t toneCount = 0;
  uint32_t lastNumber = 0;  // of the last update or picture sent
  uint32_t lastTimeMs = 0;  // and its host time
};

// Marks the pixels x0..x1, y0..y1 (both ends included, clipped to the page) as drawn on.
void mergerMarkDrawn(FrameMerger& m, int page, int x0, int y0, int x1, int y1);
void mergerMarkAll(FrameMerger& m);
// Notes a tone start (hertz > 0) or stop. False when this frame holds no more tones: flush
// first, then note it again.
bool mergerNoteTone(FrameMerger& m, uint32_t timeMs, uint16_t hertz);
// Appends one update of what changed since the last flush and returns true, or returns false
// and appends nothing when nothing changed, or when the last update left less than
// kMinUpdateIntervalMs ago (what changed then waits for a later flush). An update that would
// pass the size limit leaves as a whole picture instead.
bool mergerFlush(FrameMerger& m, const Pages& pages, const uint8_t (&palette)[kPaletteSize],
                 uint8_t visualPage, uint32_t timeMs, std::vector<uint8_t>& out);
// A whole picture, for the screens that join or ask (or for all): what changed since the last
// update leaves first, appended to `update`, for every screen, whatever the frame interval
// (nothing when nothing changed), with the tones noted; then `picture` gets the whole picture,
// numbered as the last update sent. It starts no new number, so the screens that followed the
// updates and those that get the picture hold the same and take the same next update. The
// first picture of all, before any update, is number 1.
void mergerPicture(FrameMerger& m, const Pages& pages, const uint8_t (&palette)[kPaletteSize],
                   uint8_t visualPage, uint32_t timeMs, std::vector<uint8_t>& update,
                   std::vector<uint8_t>& picture);

}  // namespace net
