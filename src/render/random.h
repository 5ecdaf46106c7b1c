// render/random: the one process-wide pseudo-random generator.
// Geometry, particles and clip effects reseed it and depend on the exact
// sequence, so it reproduces the original platform's C runtime rand/srand:
// state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7fff.
#pragma once
#include <cstdint>

namespace render {

inline constexpr int RandomMax = 32767;

// srand: sets the generator state.
void seedRandom(uint32_t seed);
// rand: the next value, 0..32767.
int nextRandom();
// The raw state, for code that must leave the generator exactly as a sequential loop would.
uint32_t randomState();
void setRandomState(uint32_t state);

// v / 1000.0f for the remainder of a draw (0 <= v <= RandomMax): the product
// by 0.001 in double rounds to the same float as that quotient for every such
// v (the random tests check all of them), and costs a fraction of a division.
inline float thousandths(int v) { return static_cast<float>(static_cast<double>(v) * 0.001); }

// A private generator with the same sequence, for work split over threads.
struct RandomStream {
    uint32_t state = 1;
    void seed(uint32_t s) { state = s; }
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
};

} // namespace render
