// app/downsample: captures worth publishing. A supersampled frame is drawn as
// if the display were factor times the asked size and then filtered down to
// it; this module holds the size rule for such frames and the filter.
#pragma once
#include <cstddef>
#include <cstdint>

namespace app {

inline constexpr int MinSupersample = 2;
inline constexpr int MaxSupersample = 4;

// The drawn frame is factor x (width, height); false when a side of it would
// pass the largest display size the player accepts.
bool supersampledSizeFits(int width, int height, int factor);

// The area filter: each pixel of the width x height RGB image `out` is the
// mean of its factor x factor block of `source` ((factor*width) x
// (factor*height) RGB, rows in the same order), averaged in linear light so
// that a thin bright line keeps its brightness. factor 1 copies.
void downFilter(const uint8_t* source, int width, int height, int factor, uint8_t* out);

} // namespace app
