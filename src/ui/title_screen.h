#pragma once

#include "platform/text.h"

// Shown under the title and after the title of the parameters page.
extern const Text creditLine;

void showTitleAndRules();
