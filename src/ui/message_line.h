// The message line at the bottom of the game screen: its text and its SPACE prompt.
#pragma once

#include "platform/text.h"

// Clears the line and writes text in a colour.
void drawMessage(const Text& text, int color);
// "ESPACE  pour  continuer." under the message.
void drawContinuePrompt();
