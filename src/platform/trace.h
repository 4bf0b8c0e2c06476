// The trace of platform calls that the headless driver writes: one JSON line per call.
// Off unless a backend opens it; every helper is a no-op then.
#pragma once

#include <cstdio>

#include "platform/text.h"

void traceOpen(FILE* out);
bool traceOn();
// {"t":<now>,"ev":"<name>" ... }  built from the pieces below, closed by traceEnd.
void traceBegin(const char* ev);
void traceInt(const char* key, long value);
void traceStr(const char* key, const char* utf8);
void traceText(const char* key, const Text& text);  // code page 437 written as UTF-8
void traceEnd();
// False when any of the trace could not be written.
bool traceClose();
