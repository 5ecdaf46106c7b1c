#include "render/random.h"

namespace render {

namespace {
// The runtime starts as if srand(1) had been called.
RandomStream processRandom{1};
} // namespace

void seedRandom(uint32_t seed) { processRandom.seed(seed); }
int nextRandom() { return processRandom.next(); }
uint32_t randomState() { return processRandom.state; }
void setRandomState(uint32_t state) { processRandom.state = state; }

} // namespace render
