// Inserting time into the sample: a capture at T + L of the edited production
// against the capture at T of the original. A clip that only moved draws the
// same; where a frame differs, the cause is written next to its case.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string binary = DEMOPLAY_BINARY_DIR;
const std::string productionDir = binary + "/production";

int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> capture(const std::string& production, double seconds, const std::string& png) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    EXPECT_EQ(run("'" + binary + "/src/app/demoplay' --data '" + production + "' --headless --mode 640x360 --at " +
                  at + " --out '" + png + "'"),
              0)
        << production << " at " << at;
    int w = 0, h = 0, channels = 0;
    uint8_t* data = stbi_load(png.c_str(), &w, &h, &channels, 3);
    if (!data) return {};
    std::vector<uint8_t> out(data, data + static_cast<size_t>(w) * h * 3);
    stbi_image_free(data);
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

struct Moment {
    double seconds;
    double minimumDecibels; // infinity: identical
    const char* why;
};

TEST(SampleInsertTime, CapturesAfterTheInsertionShowWhatTheyShowedBefore) {
    const fs::path work = fs::path(::testing::TempDir()) / "insert-time";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(DEMOPLAY_SOURCE_DIR "/sample", work / "source", fs::copy_options::recursive);
    // The jellyfish's .H model is made by the sample's exporter, not by the build.
    fs::copy_file(productionDir + "/data/models/jelly.h", work / "source" / "models" / "jelly.h");
    const std::string tool = "'" + binary + "/tools/demotool' ";
    ASSERT_EQ(run(tool + "edit '" + (work / "source").string() + "' insert-time 43.2s 3.6s"), 0);
    ASSERT_EQ(run(tool + "build '" + (work / "source").string() + "' -o '" + (work / "out").string() + "'"), 0);
    const double length = 3.6;
    // Measured at 640 x 360. A moved clip's progress at T + L differs from the
    // old one at T by float rounding of the moved times, up to 3e-6.
    const Moment moments[] = {
        {75.0, std::numeric_limits<double>::infinity(), "every active clip's progress rounds the same"},
        {78.0, std::numeric_limits<double>::infinity(), "the same"},
        {45.0, 59.0, "63.9 dB: progress 2.7e-7 off"},
        {62.0, 59.0, "59.6 dB: progress 3e-6 off"},
        {66.0, 55.0, "57.2 dB: progress 3e-6 off in the screen copy and the layers drawn from it"},
        {60.0, 29.0, "29.5 dB: clip 29 shows scene 2 at a scene time 3.6e-7 off; its particle clocks, in whole milliseconds, step there"},
    };
    for (const Moment& m : moments) {
        const auto before = capture(productionDir, m.seconds, (work / "before.png").string());
        const auto after = capture((work / "out").string(), m.seconds + length, (work / "after.png").string());
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(before.size(), after.size());
        const double decibels = psnr(before, after);
        std::fprintf(stderr, "%.1f s: %.1f dB\n", m.seconds, decibels);
        EXPECT_GE(decibels, m.minimumDecibels) << m.seconds << " s: " << m.why;
    }
    fs::remove_all(work);
}

} // namespace
