// Supersampled captures of the sample production: a frame drawn at N x the
// size and filtered down by the player is the plain capture at N x the size
// filtered down, for a single headless frame and for a frame of a PNG sequence.
// The moment shows no fixed-pixel rule (no corner viewport, no face capture),
// so the large capture is the same picture at N times the detail.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/downsample.h"

namespace {

const std::string player = std::string(DEMOPLAY_BINARY_DIR) + "/src/app/demoplay";
const std::string productionDir = std::string(DEMOPLAY_BINARY_DIR) + "/production";
constexpr const char* Moment = "48";

struct Picture {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

bool load(const std::string& path, Picture& out) {
    int w, h, channels;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) return false;
    out.rgb.assign(data, data + static_cast<size_t>(w) * h * 3);
    out.width = w;
    out.height = h;
    stbi_image_free(data);
    return true;
}

int run(const std::string& arguments) {
    const std::string command = "'" + player + "' --data '" + productionDir + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Supersample, CaptureIsTheLargeCaptureFilteredDown) {
    constexpr int Factor = 2, Width = 320, Height = 180;
    const std::string dir = ::testing::TempDir();
    const std::string large = dir + "/supersample_large.png", small = dir + "/supersample_small.png";
    const std::string frames = dir + "/supersample_frames";
    std::system(("rm -rf '" + frames + "'").c_str());
    ASSERT_EQ(run(std::string("--headless --mode 640x360 --at ") + Moment + " --out '" + large + "'"), 0);
    ASSERT_EQ(run(std::string("--headless --mode 320x180 --supersample 2 --at ") + Moment + " --out '" + small + "'"),
              0);
    // Frame 0 of a sequence at 60 fps has the warm-up frame a capture has.
    ASSERT_EQ(run(std::string("--frames '") + frames + "' --size 320x180 --fps 60 --supersample 2 --from " + Moment +
                  " --to 48.01"),
              0);

    Picture big, expected;
    ASSERT_TRUE(load(large, big));
    ASSERT_EQ(big.width, Width * Factor);
    ASSERT_EQ(big.height, Height * Factor);
    expected.width = Width;
    expected.height = Height;
    expected.rgb.resize(static_cast<size_t>(Width) * Height * 3);
    app::downFilter(big.rgb.data(), Width, Height, Factor, expected.rgb.data());

    for (const std::string& path : {small, frames + "/000000.png"}) {
        SCOPED_TRACE(path);
        Picture got;
        ASSERT_TRUE(load(path, got));
        ASSERT_EQ(got.width, Width);
        ASSERT_EQ(got.height, Height);
        int differing = 0, largest = 0;
        for (size_t i = 0; i < got.rgb.size(); ++i) {
            const int d = std::abs(got.rgb[i] - expected.rgb[i]);
            if (d > largest) largest = d;
            differing += d != 0;
        }
        EXPECT_EQ(differing, 0) << "largest " << largest;
    }
    // And it is not the plain small capture: the filter adds detail.
    const std::string plain = dir + "/supersample_plain.png";
    ASSERT_EQ(run(std::string("--headless --mode 320x180 --at ") + Moment + " --out '" + plain + "'"), 0);
    Picture flat;
    ASSERT_TRUE(load(plain, flat));
    int differing = 0;
    for (size_t i = 0; i < flat.rgb.size(); ++i) differing += flat.rgb[i] != expected.rgb[i];
    EXPECT_GT(differing, 1000);
}

TEST(Supersample, TooLargeADrawnFrameIsRefused) {
    EXPECT_EQ(run("--headless --mode 8192x4096 --supersample 3 --out /dev/null"), 2);
}

} // namespace
