// One random stream for the whole program, so that a seed fixes every draw.
#pragma once

#include <cstdint>

#include "platform/backend.h"  // seedRandomFromClock: the time of day, or the test's seed

uint16_t randomBelow(uint16_t n);  // uniform over 0..n-1; 0 for n = 0
void seedRandom(uint64_t seed);
// The seed last given to seedRandom, which a journal keeps.
uint64_t randomSeed();
