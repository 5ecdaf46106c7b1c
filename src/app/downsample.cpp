// app/downsample: the supersampled frame's size rule and area filter.
#include "app/downsample.h"

#include "app/frame_size.h"

#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace app {

namespace {

// The sRGB transfer curve of every 8-bit level, increasing, in fixed point:
// sums of whole numbers do not depend on the order in which a block is read
// (the frame comes bottom row first, a PNG top row first).
constexpr double LinearOne = 16777216.0; // 2^24; 16 of them fit 32 bits

using Levels = std::array<uint32_t, 256>;

Levels makeLinearLevels() {
    Levels levels{};
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        levels[static_cast<size_t>(i)] = static_cast<uint32_t>(std::lround(linear * LinearOne));
    }
    return levels;
}

const Levels& linearLevels() {
    static const Levels levels = makeLinearLevels();
    return levels;
}

// The 8-bit level whose linear value is nearest the block's mean sum / count:
// exact, so a block of one colour filters to that colour.
uint8_t encode(uint64_t sum, uint64_t count, const Levels& levels) {
    const auto scaled = [&](size_t level) { return static_cast<uint64_t>(levels[level]) * count; };
    size_t low = 0, high = 255; // the first level whose scaled value is >= sum
    if (scaled(high) <= sum) return 255;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (scaled(mid) < sum) low = mid + 1;
        else high = mid;
    }
    if (low == 0) return 0;
    return static_cast<uint8_t>(sum - scaled(low - 1) <= scaled(low) - sum ? low - 1 : low);
}

} // namespace

bool supersampledSizeFits(int width, int height, int factor) {
    // The one frame-size rule, without the memory check (the caller's options were checked with it).
    FrameSizeRequest request;
    request.width = width;
    request.height = height;
    request.supersample = factor;
    char why[200];
    return checkFrameSize(request, 0, why, sizeof why);
}

void downFilter(const uint8_t* source, int width, int height, int factor, uint8_t* out) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), n = static_cast<size_t>(factor);
    if (factor <= 1) {
        std::memcpy(out, source, w * h * 3);
        return;
    }
    const Levels& levels = linearLevels();
    const size_t sourceStride = w * n * 3;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint64_t sum[3] = {0, 0, 0};
            for (size_t dy = 0; dy < n; ++dy) {
                const uint8_t* p = source + (y * n + dy) * sourceStride + x * n * 3;
                for (size_t dx = 0; dx < n; ++dx, p += 3)
                    for (int c = 0; c < 3; ++c) sum[c] += levels[p[c]];
            }
            uint8_t* q = out + (y * w + x) * 3;
            for (int c = 0; c < 3; ++c) q[c] = encode(sum[c], n * n, levels);
        }
}

} // namespace app
