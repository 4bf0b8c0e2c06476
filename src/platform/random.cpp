#include "platform/random.h"

// PCG32 (XSH RR), the 64-bit state generator of M. E. O'Neill: small, fast, and with
// published reference outputs to pin it against.
namespace {
constexpr uint64_t kMultiplier = 6364136223846793005ULL;
// The stream is fixed: only the seed picks the sequence.
constexpr uint64_t kStream = 54;

uint64_t state = 0x853c49e6748fea9bULL;
uint64_t lastSeed = 0;
uint64_t increment = 0xda3e39cb94b95bdbULL;

uint32_t nextRandom() {
  uint64_t old = state;
  state = old * kMultiplier + increment;
  uint32_t xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
  uint32_t rotation = static_cast<uint32_t>(old >> 59);
  return (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
}
}  // namespace

void seedRandom(uint64_t seed) {
  lastSeed = seed;
  state = 0;
  increment = (kStream << 1) | 1;
  nextRandom();
  state += seed;
  nextRandom();
}

uint16_t randomBelow(uint16_t n) {
  if (n == 0) return 0;
  // Multiply and keep the high half, redrawing the few low halves that would favour
  // some results: every value below n is then equally likely.
  uint32_t bound = n;
  uint32_t threshold = (0u - bound) % bound;  // 2^32 mod n
  for (;;) {
    uint64_t product = static_cast<uint64_t>(nextRandom()) * bound;
    if (static_cast<uint32_t>(product) >= threshold) return static_cast<uint16_t>(product >> 32);
  }
}

uint64_t randomSeed() {
  return lastSeed;
}
