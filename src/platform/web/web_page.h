// What the page around the browser build tells the program's main.
#pragma once

#include <cstdint>

// The seed the page's address fixes (?seed=N), if it does.
bool webAddressSeed(uint64_t& seed);
