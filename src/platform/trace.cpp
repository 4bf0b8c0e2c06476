/*
 * Writes each event piece by piece straight to one shared FILE, so the calls for an event must run
 * from traceBegin to traceEnd with no other event begun between them.
 */
#include "platform/trace.h"

#include "platform/timer.h"

namespace {
FILE* traceFile = nullptr;

void writeEscaped(const char* s) {
  fputc('"', traceFile);
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      fputc('\\', traceFile);
      fputc(c, traceFile);
    } else if (c < 0x20) {
      fprintf(traceFile, "\\u%04x", c);
    } else {
      fputc(c, traceFile);
    }
  }
  fputc('"', traceFile);
}
}  // namespace

void traceOpen(FILE* out) {
  traceFile = out;
}
bool traceOn() {
  return traceFile != nullptr;
}

void traceBegin(const char* ev) {
  if (!traceFile) return;
  fprintf(traceFile, "{\"t\":%llu,\"ev\":\"%s\"", static_cast<unsigned long long>(nowMs()), ev);
}

void traceInt(const char* key, long value) {
  if (!traceFile) return;
  fprintf(traceFile, ",\"%s\":%ld", key, value);
}

void traceStr(const char* key, const char* utf8) {
  if (!traceFile) return;
  fprintf(traceFile, ",\"%s\":", key);
  writeEscaped(utf8);
}

void traceText(const char* key, const Text& text) {
  if (!traceFile) return;
  char utf8[4 * 255 + 1];
  textToUtf8(text, utf8);
  traceStr(key, utf8);
}

void traceEnd() {
  if (!traceFile) return;
  fputs("}\n", traceFile);
}

bool traceClose() {
  if (!traceFile) return true;
  bool ok = fflush(traceFile) == 0 && !ferror(traceFile);
  // fclose stands before ok so that the file is closed even after a failed flush; stdout and
  // stderr stay open.
  if (traceFile != stdout && traceFile != stderr) ok = fclose(traceFile) == 0 && ok;
  traceFile = nullptr;
  return ok;
}
