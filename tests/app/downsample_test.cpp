// The supersampled frame's area filter and size rule.
#include "app/downsample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DownFilter, EachPixelIsItsBlockAveragedInLinearLight) {
    struct Case {
        const char* what;
        int factor;
        std::vector<uint8_t> block; // one channel, factor x factor values
        uint8_t expected;
    };
    // The expected values follow the sRGB curve. Two lit pixels of four give 0.5 in light, which
    // encodes to 188; one of four gives 0.25 and 137; one of nine gives 0.111 and 94. Averaging
    // the bytes directly would give 128, 64 and 28.
    const Case cases[] = {
        {"one colour stays that colour", 2, {77, 77, 77, 77}, 77},
        {"half black, half white is middle grey in light, not 128", 2, {0, 255, 0, 255}, 188},
        {"a quarter lit", 2, {255, 0, 0, 0}, 137},
        {"black stays black", 3, std::vector<uint8_t>(9, 0), 0},
        {"white stays white", 4, std::vector<uint8_t>(16, 255), 255},
        {"one lit pixel of nine", 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two output pixels side by side: the block, then its mirror image in
        // the other channels, so rows and columns are not mixed up.
        const int n = c.factor;
        // Two blocks of n x n pixels with three bytes each: 24 bytes for a factor of 2.
        std::vector<uint8_t> source(static_cast<size_t>(2 * n * n) * 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t v = c.block[static_cast<size_t>(y * n + x)];
                uint8_t* left = &source[(static_cast<size_t>(y) * 2 * n + x) * 3];
                // A source row is 2 * n pixels long, and the right block starts n pixels into it.
                uint8_t* right = &source[(static_cast<size_t>(y) * 2 * n + n + x) * 3];
                // The other channels hold constant 0 and 255, so a value leaking between channels
                // or blocks changes a byte that is checked.
                left[0] = v, left[1] = 0, left[2] = 255;
                right[0] = 0, right[1] = v, right[2] = 255;
            }
        uint8_t out[6] = {};
        app::downFilter(source.data(), 2, 1, n, out);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 255);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[4], c.expected);
        EXPECT_EQ(out[5], 255);
    }
}

TEST(DownFilter, BlocksFollowRows) {
    // 2 x 2 output from 4 x 4: each quadrant one grey level.
    std::vector<uint8_t> source(4 * 4 * 3);
    const uint8_t levels[4] = {10, 60, 120, 240};
    // The quadrant index is (y / 2) * 2 + x / 2: x = 3, y = 0 gives 1, so level 60.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) source[static_cast<size_t>((y * 4 + x) * 3 + c)] = levels[(y / 2) * 2 + x / 2];
    uint8_t out[12] = {};
    app::downFilter(source.data(), 2, 2, 2, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i * 3], levels[i]) << "pixel " << i;
}

// Tests just past the limit of 16384: 4097 x 4 = 16388 and 5462 x 3 = 16386 fail, while 4096 x 4
// fits exactly. An empty side is refused.
TEST(SupersampledSize, EverySideOfTheDrawnFrameFitsTheLargestDisplay) {
    EXPECT_TRUE(app::supersampledSizeFits(1920, 1080, 4));
    EXPECT_TRUE(app::supersampledSizeFits(4096, 4096, 4));
    EXPECT_FALSE(app::supersampledSizeFits(4097, 1080, 4));
    EXPECT_FALSE(app::supersampledSizeFits(1080, 5462, 3));
    EXPECT_TRUE(app::supersampledSizeFits(16384, 16384, 1));
    EXPECT_FALSE(app::supersampledSizeFits(0, 720, 2));
}

} // namespace
