// The message line as the game uses it: a message with its SPACE prompt, the yes/no
// question, and the gate every tone passes through.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Writes text on the message line; with wait, adds the SPACE prompt and waits for it.
void showMessage(const Text& text, int color, bool wait);
// SPACE ends the wait; A sets game.currentMove to kAbandon and ends it; P opens the
// parameters screen (and so perhaps a rewind) while game.paramsAllowed is set.
void waitForSpace();
// "INTERROMPRE LA PARTIE (O/N) ?": true for O.
bool confirmInterrupt();
// A tone, silent while game.soundOn is off.
void playSound(uint16_t hertz);

// Upper case for a to z only, as the prompts fold their keys.
uint8_t foldKey(uint8_t key);
