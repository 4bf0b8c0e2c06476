// The screen in words, handed to the page, which mirrors it into its accessibility tree.
#include "platform/web/screen_reader.h"

#include <emscripten.h>

#include "platform/screen_words.h"
#include "platform/text.h"

// clang-format off
EM_JS(void, jsReaderText, (int field, const char* utf8, int length), {
  Doviv.reader.text(field, new TextDecoder().decode(HEAPU8.subarray(utf8, utf8 + length)));
});
EM_JS(void, jsReaderBoard, (const uint8_t* counts, int shown, int marker), {
  Doviv.reader.board(shown ? Array.from(HEAPU8.subarray(counts, counts + 14)) : null, marker);
});
// clang-format on

namespace {

uint32_t shownGeneration = 0;

// The fields as page.js numbers them.
void sendText(int field, const Text& text) {
  static char utf8[4 * 255 + 1];
  textToUtf8(text, utf8);
  int length = 0;
  while (utf8[length] != '\0') ++length;
  jsReaderText(field, utf8, length);
}

}  // namespace

void webShowScreenWords() {
  if (screenWords.generation == shownGeneration) return;
  shownGeneration = screenWords.generation;
  sendText(0, screenWords.message);
  sendText(1, screenWords.prompt);
  sendText(2, screenWords.southName);
  sendText(3, screenWords.northName);
  sendText(4, screenWords.result);
  // Last: the page renders once it has everything.
  jsReaderBoard(screenWords.counts, screenWords.countsShown ? 1 : 0, screenWords.markerCell);
}
