/*
 * Keeps the words of the screen current and moves the generation on only when a value really
 * differs, so repeating the same words costs a reader nothing. A new message clears the prompt, so
 * a prompt has to be said after its message.
 */
#include "platform/screen_words.h"

#include <cstring>

ScreenWords screenWords;

namespace {

bool same(const Text& a, const Text& b) {
  return a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0;
}

void set(Text& kept, const Text& text) {
  if (same(kept, text)) return;
  kept = text;
  ++screenWords.generation;
}

}  // namespace

void sayMessage(const Text& text) {
  set(screenWords.message, text);
  set(screenWords.prompt, Text{});
}

void sayPrompt(const Text& text) {
  set(screenWords.prompt, text);
}

void sayCounts(const uint8_t* cells) {
  constexpr size_t kSize = sizeof screenWords.counts;
  // The same counts still register as a change when they were hidden, as after sayPanel, which
  // lowers the flag but leaves the old cells in place.
  if (screenWords.countsShown && std::memcmp(screenWords.counts, cells, kSize) == 0) return;
  std::memcpy(screenWords.counts, cells, kSize);
  screenWords.countsShown = true;
  ++screenWords.generation;
}

void sayNames(const Text& south, const Text& north) {
  set(screenWords.southName, south);
  set(screenWords.northName, north);
}

void sayMarker(uint8_t cell) {
  if (screenWords.markerCell == cell) return;
  screenWords.markerCell = cell;
  ++screenWords.generation;
}

void sayResult(const Text& text) {
  set(screenWords.result, text);
}

void sayPanel(const Text& heading) {
  sayMessage(heading);
  sayMarker(0);
  sayResult(Text{});
  if (!screenWords.countsShown) return;
  screenWords.countsShown = false;
  ++screenWords.generation;
}
