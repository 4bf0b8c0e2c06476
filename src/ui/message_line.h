// The message line at the bottom of the game screen, its SPACE prompt, the yes/no
// question and the gate every tone passes through.
#pragma once

#include <cstdint>

#include "platform/text.h"

void showMessage(const Text& text, int color, bool wait);
void waitForSpace();
bool confirmInterrupt();
void playSound(uint16_t hertz);

// Upper case for a to z only, as the prompts fold their keys.
uint8_t foldKey(uint8_t key);
