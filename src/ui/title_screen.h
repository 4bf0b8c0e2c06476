#pragma once

#include "platform/catalogue.h"

// Shown under the title and after the title of the parameters page.
extern const Message kCreditLine;

// The five rules the game shows on the message line after the title.
constexpr int kRuleCount = 5;
extern const Message kRules[kRuleCount];

// The title panel over the board art.
void drawTitle();
