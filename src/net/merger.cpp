#include "net/merger.h"

#include <algorithm>
#include <cstring>

namespace net {

namespace {

bool tileDiffers(const FrameMerger& m, const Pages& pages, int page, int tx, int ty) {
  for (int y = ty * kTileHeight; y < (ty + 1) * kTileHeight; ++y) {
    if (std::memcmp(&m.shown[page][y][tx * kTileWidth], &pages[page][y][tx * kTileWidth],
                    kTileWidth) != 0)
      return true;
  }
  return false;
}

// Shrinks a rectangle of changed tiles to the pixels that differ (there is at least one).
RectSource tighten(const FrameMerger& m, const Pages& pages, int page, int x0, int y0, int x1,
                   int y1) {
  int minX = x1, maxX = x0, minY = y1, maxY = y0;
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* a = &m.shown[page][y][0];
    const uint8_t* b = &pages[page][y][0];
    int first = -1, last = -1;
    for (int x = x0; x <= x1; ++x) {
      if (a[x] != b[x]) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  return RectSource{static_cast<uint8_t>(page), static_cast<uint16_t>(minX),
                    static_cast<uint16_t>(minY), static_cast<uint16_t>(maxX - minX + 1),
                    static_cast<uint16_t>(maxY - minY + 1)};
}

// The changed tiles of a page as rectangles: runs of changed tiles along each tile row,
// stacked with the same run of the rows below.
void changedRects(const FrameMerger& m, const Pages& pages, int page,
                  std::vector<RectSource>& rects) {
  bool changed[kTileRows][kTileColumns] = {};
  for (int ty = 0; ty < kTileRows; ++ty) {
    for (int tx = 0; tx < kTileColumns; ++tx) {
      changed[ty][tx] = m.dirty[page][ty][tx] && tileDiffers(m, pages, page, tx, ty);
    }
  }
  for (int ty = 0; ty < kTileRows; ++ty) {
    for (int tx = 0; tx < kTileColumns;) {
      if (!changed[ty][tx]) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end + 1 < kTileColumns && changed[ty][end + 1]) ++end;
      int bottom = ty;
      for (;;) {
        int next = bottom + 1;
        if (next >= kTileRows) break;
        // The same run below, bounded on both sides, joins this rectangle.
        bool same = (tx == 0 || !changed[next][tx - 1]) &&
                    (end + 1 == kTileColumns || !changed[next][end + 1]);
        for (int i = tx; i <= end && same; ++i) same = changed[next][i];
        if (!same) break;
        for (int i = tx; i <= end; ++i) changed[next][i] = false;
        bottom = next;
      }
      rects.push_back(tighten(m, pages, page, tx * kTileWidth, ty * kTileHeight,
                              (end + 1) * kTileWidth - 1, (bottom + 1) * kTileHeight - 1));
      tx = end + 1;
    }
  }
}

// The whole picture as number `number`; from then on updates are relative to it.
void wholePicture(FrameMerger& m, uint32_t number, const Pages& pages,
                  const uint8_t (&palette)[kPaletteSize], uint8_t visualPage, uint32_t timeMs,
                  std::vector<uint8_t>& out) {
  uint8_t values[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) values[i] = palette[i] & 63;
  encodePicture(number, timeMs, visualPage & 1, values, pages, out);
  std::memcpy(m.shown, pages, sizeof m.shown);
  std::memcpy(m.shownPalette, values, sizeof m.shownPalette);
  m.shownVisualPage = visualPage & 1;
  std::memset(m.dirty, 0, sizeof m.dirty);
}

}  // namespace

void mergerMarkDrawn(FrameMerger& m, int page, int x0, int y0, int x1, int y1) {
  if (page < 0 || page >= kPageCount) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kPageWidth - 1);
  y1 = std::min(y1, kPageHeight - 1);
  if (x0 > x1 || y0 > y1) return;
  for (int ty = y0 / kTileHeight; ty <= y1 / kTileHeight; ++ty) {
    for (int tx = x0 / kTileWidth; tx <= x1 / kTileWidth; ++tx) m.dirty[page][ty][tx] = true;
  }
}

void mergerMarkAll(FrameMerger& m) {
  std::memset(m.dirty, 1, sizeof m.dirty);
}

bool mergerNoteTone(FrameMerger& m, uint32_t timeMs, uint16_t hertz) {
  if (m.toneCount == kMaxTonesPerUpdate) return false;
  m.tones[m.toneCount++] = ToneEvent{timeMs, hertz};
  return true;
}

bool mergerFlush(FrameMerger& m, const Pages& pages, const uint8_t (&palette)[kPaletteSize],
                 uint8_t visualPage, uint32_t timeMs, std::vector<uint8_t>& out) {
  if (m.lastNumber != 0 && timeMs - m.lastTimeMs < kMinUpdateIntervalMs) return false;
  std::vector<RectSource> rects;
  for (int page = 0; page < kPageCount; ++page) changedRects(m, pages, page, rects);
  PaletteChange changes[kPaletteSize];
  size_t changeCount = 0;
  for (int i = 0; i < kPaletteSize; ++i) {
    if (palette[i] != m.shownPalette[i]) {
      changes[changeCount++] =
          PaletteChange{static_cast<uint8_t>(i), static_cast<uint8_t>(palette[i] & 63)};
    }
  }
  bool pageChanged = visualPage != m.shownVisualPage;
  std::memset(m.dirty, 0, sizeof m.dirty);
  if (rects.empty() && changeCount == 0 && !pageChanged && m.toneCount == 0) return false;

  size_t start = out.size();
  encodeUpdate(m.lastNumber + 1, timeMs, pageChanged ? visualPage : kNoPage,
               std::span(changes, changeCount), std::span(m.tones, m.toneCount), rects, pages, out);
  if (out.size() - start > kMaxMessageBytes) {
    // Nearly everything changed: the whole picture is smaller and says the same. Tones noted
    // stay for the next update.
    out.resize(start);
    wholePicture(m, ++m.lastNumber, pages, palette, visualPage, timeMs, out);
    m.lastTimeMs = timeMs;
    return true;
  }
  ++m.lastNumber;
  m.lastTimeMs = timeMs;
  m.toneCount = 0;
  for (const auto& r : rects) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      std::memcpy(&m.shown[r.page][y][r.x], &pages[r.page][y][r.x], r.w);
    }
  }
  std::memcpy(m.shownPalette, palette, sizeof m.shownPalette);
  m.shownVisualPage = visualPage;
  return true;
}

void mergerPicture(FrameMerger& m, const Pages& pages, const uint8_t (&palette)[kPaletteSize],
                   uint8_t visualPage, uint32_t timeMs, std::vector<uint8_t>& update,
                   std::vector<uint8_t>& picture) {
  if (m.lastNumber == 0) {
    // Nothing was sent yet: no screen follows anything, and the picture starts the numbers.
    wholePicture(m, ++m.lastNumber, pages, palette, visualPage, timeMs, picture);
    m.lastTimeMs = timeMs;
    return;
  }
  // Everything drawn since the last update, marked or not, leaves now.
  mergerMarkAll(m);
  const uint32_t lastTimeMs = m.lastTimeMs;
  m.lastTimeMs = timeMs - kMinUpdateIntervalMs;
  if (!mergerFlush(m, pages, palette, visualPage, timeMs, update)) m.lastTimeMs = lastTimeMs;
  // The screens that followed hold these pages now: the picture says the same, by that number.
  wholePicture(m, m.lastNumber, pages, palette, visualPage, timeMs, picture);
}

}  // namespace net
