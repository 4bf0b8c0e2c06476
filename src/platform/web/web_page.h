// What the page around the browser build tells the program's main.
#pragma once

#include <cstdint>

// The seed the page's address fixes (?seed=N), if it does.
bool webAddressSeed(uint64_t& seed);

// The language the page chose (?lang=, the browser's languages), numbered as the
// catalogues are (platform/catalogue.h): 0 is French.
int webPageLanguage();

// The page was opened from a host's two-screen link: it shows the host's game instead of
// running one.
bool webOpenedFromLink();
// Shows the host's screen, plays its tones and sends this screen's keys, for as long as the
// page lives (guest_terminal.cpp).
[[noreturn]] void runScreenTerminal();
