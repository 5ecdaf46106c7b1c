// The sample production end to end: the real loading sequence and frame code
// on the headless context, frames at chosen music positions compared with the
// golden PNGs in tests/golden/, and the ways the production is checked and ends.
//
// DEMOPLAY_REGENERATE_GOLDENS=1 writes the goldens instead of comparing
// (tests/golden/regenerate.sh). A mismatch writes <name>.actual.png and
// <name>.diff.png into the test's working directory.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/png_file.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

namespace {

// 4:3 so the 16:9 band leaves bars above and below; at least 512 on both
// sides so the 512 x 512 face captures lie inside the window.
constexpr int Width = 704;
constexpr int Height = 528;
constexpr int BandHeight = Width * 9 / 16;          // 396
constexpr int BandY = (Height - BandHeight) / 2;    // 66
// Off-by-one pixels allowed per frame (llvmpipe is bit-identical run to run;
// this covers a rounding change in a driver update, not a changed picture).
constexpr int MaxPixelsOffByOne = 24;

const std::string productionDir = std::string(DEMOPLAY_BINARY_DIR) + "/production";
const std::string goldenDir = std::string(DEMOPLAY_SOURCE_DIR) + "/tests/golden";
constexpr double SecondsPerBar = 1.8;
// The quit clip starts at bar 44 (79.2 s), after the music's 78 s.
constexpr double QuitSeconds = 79.5;

struct FrameCase {
    const char* name;
    double bar; // position in bars of the score (1.8 s each)
    const char* shows;
};

// In playing order: later frames may read render targets earlier ones filled,
// just as playback does.
const FrameCase frameCases[] = {
    {"01_title", 1.1, "clear, fog, title layer stack, no-op marker"},
    {"02_echoes", 5.6, "screen copy reused by a layer stack, sprites and a fade zone"},
    {"03_crystal", 9.4, "voxel sculpture with float, int and sampler uniforms, extruded growths"},
    {"04_fisheye", 10.8, "five-face capture shown as a fisheye"},
    {"05_machine", 13.9, "cube capture in the environment box, render target on a monitor, object copies"},
    {"06_logic_op", 15.8, "XOR logic operation over the title"},
    {"07_color_mask", 19.25, "red and blue only"},
    {"08_occluded", 22.0, "occlusion passes with colour bleeding"},
    {"09_deep", 25.6, "nested scene, .H jellyfish, backdrop shader"},
    {"10_warp", 30.0, "warped layers over a screen copy"},
    {"11_morph", 33.5, "object copies morphing onto the ring"},
    {"12_invert", 39.7, "colour mask and invert over the title"},
    {"13_outro", 42.6, "fade to black with the title"},
};

int32_t musicMsAtBar(double bar) { return app::captureMs(bar * SecondsPerBar); }

struct Rgb {
    std::vector<uint8_t> pixels; // rows top first
    int width = 0, height = 0;
    const uint8_t* at(int x, int y) const { return &pixels[3 * (static_cast<size_t>(y) * width + x)]; }
};

bool readGolden(const std::string& path, Rgb& out) {
    int w, h, channels;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) return false;
    out.pixels.assign(data, data + static_cast<size_t>(w) * h * 3);
    out.width = w;
    out.height = h;
    stbi_image_free(data);
    return true;
}

class SampleProduction : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(chdir(productionDir.c_str()), 0) << productionDir << ": build the sample_production target first";
        headlessReady = app::beginHeadless(Width, Height);
    }
    static void TearDownTestSuite() {
        if (headlessReady) app::endHeadless();
    }
    // The frame at a music position after its warm-up frame, as --headless makes it.
    static Rgb render(double bar) {
        Rgb frame;
        frame.width = Width;
        frame.height = Height;
        frame.pixels.resize(static_cast<size_t>(Width) * Height * 3);
        const double seconds = bar * SecondsPerBar;
        EXPECT_TRUE(app::renderHeadlessFrame(app::warmUpMs(seconds), frame.pixels.data(), frame.pixels.size()));
        EXPECT_TRUE(app::renderHeadlessFrame(app::captureMs(seconds), frame.pixels.data(), frame.pixels.size()));
        return frame;
    }
    static bool headlessReady;
};
bool SampleProduction::headlessReady = false;

// Runs a program of the build; its standard error goes to errorText. Returns
// the exit status (-1 when it did not exit).
int runProgram(const std::vector<std::string>& args, std::string* errorText = nullptr) {
    const std::string log = ::testing::TempDir() + "/e2e_stderr.txt";
    std::string command;
    for (const auto& a : args) command += "'" + a + "' ";
    command += ">/dev/null 2>'" + log + "'";
    const int status = std::system(command.c_str());
    if (errorText) {
        errorText->clear();
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, f)) *errorText += buffer;
            std::fclose(f);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SampleProduction, FramesMatchTheGoldensAndShowTheBandBetweenBlackBars) {
    ASSERT_TRUE(headlessReady);
    const bool regenerate = std::getenv("DEMOPLAY_REGENERATE_GOLDENS") != nullptr;
    for (const FrameCase& c : frameCases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.shows + ")");
        const Rgb frame = render(c.bar);

        // The bars outside the band stay black whatever the clips do.
        int litBarPixels = 0;
        for (int y = 0; y < Height; ++y) {
            if (y >= BandY && y < BandY + BandHeight) continue;
            for (int x = 0; x < Width; ++x) {
                const uint8_t* p = frame.at(x, y);
                litBarPixels += (p[0] | p[1] | p[2]) != 0;
            }
        }
        EXPECT_EQ(litBarPixels, 0) << "pixels lit in the letterbox bars";

        // Content: a picture, not a blank or single-colour band.
        int lit = 0;
        std::set<uint32_t> colours;
        for (int y = BandY; y < BandY + BandHeight; ++y)
            for (int x = 0; x < Width; ++x) {
                const uint8_t* p = frame.at(x, y);
                lit += (p[0] + p[1] + p[2]) > 24;
                if (colours.size() < 1000) colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        EXPECT_GT(lit, Width * BandHeight / 50) << "the band is nearly black";
        EXPECT_GT(colours.size(), 64u) << "the band has hardly any colours";

        const std::string golden = goldenDir + "/sample_" + c.name + ".png";
        if (regenerate) {
            EXPECT_TRUE(app::writePng(golden.c_str(), Width, Height, 3, frame.pixels.data()));
            continue;
        }
        Rgb expected;
        if (!readGolden(golden, expected)) {
            ADD_FAILURE() << golden << ": no golden (run tests/golden/regenerate.sh)";
            continue;
        }
        if (expected.width != Width || expected.height != Height) {
            ADD_FAILURE() << golden << ": golden is " << expected.width << "x" << expected.height;
            continue;
        }
        int offByOne = 0, offByMore = 0;
        std::vector<uint8_t> diff(frame.pixels.size(), 0);
        for (size_t i = 0; i < frame.pixels.size(); i += 3) {
            int worst = 0;
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(frame.pixels[i + k] - expected.pixels[i + k]));
            if (worst == 1) ++offByOne;
            if (worst > 1) ++offByMore;
            // The diff image: grey copy of the frame, differences in red.
            const uint8_t grey = static_cast<uint8_t>((frame.pixels[i] + frame.pixels[i + 1] + frame.pixels[i + 2]) / 9);
            diff[i] = worst ? 255 : grey;
            diff[i + 1] = worst ? 0 : grey;
            diff[i + 2] = worst ? 0 : grey;
        }
        const bool same = offByMore == 0 && offByOne <= MaxPixelsOffByOne;
        EXPECT_TRUE(same) << golden << ": " << offByMore << " pixels differ by more than one level, " << offByOne
                          << " by one; see " << c.name << ".actual.png and " << c.name << ".diff.png";
        if (!same) {
            app::writePng((std::string(c.name) + ".actual.png").c_str(), Width, Height, 3, frame.pixels.data());
            app::writePng((std::string(c.name) + ".diff.png").c_str(), Width, Height, 3, diff.data());
        }
    }
}

// The frames above and the quit test together show every clip kind, so a
// change of the timeline cannot silently drop one from the tests.
TEST(SampleTimeline, ChosenFramesCoverEveryClipKind) {
    const std::string project = productionDir + "/data/demo.exp";
    ASSERT_TRUE(timeline::loadProject(project.c_str()));
    std::set<int> shown;
    auto collect = [&](int32_t ms) {
        const float t = static_cast<float>(ms / (60.0 * timeline::timelineMinutes * 1000.0));
        for (const timeline::Clip& clip : timeline::demoProject.clips)
            if (clip.layer >= 0 && clip.layer <= 9 && clip.end >= t && t > clip.start) shown.insert(clip.clipKind);
    };
    for (const FrameCase& c : frameCases) collect(musicMsAtBar(c.bar));
    collect(app::captureMs(QuitSeconds));
    for (int kind = 0; kind <= 9; ++kind) EXPECT_TRUE(shown.count(kind)) << "no chosen frame shows clip kind " << kind;
}

TEST(SampleTimeline, QuitClipEndsThePlayerAfterTheMusic) {
    // A capture after the music meets the quit clip: the player ends inside
    // that frame, says so, and writes no picture.
    const std::string player = std::string(DEMOPLAY_BINARY_DIR) + "/src/app/demoplay";
    const std::string out = ::testing::TempDir() + "/after_the_end.png";
    std::remove(out.c_str());
    std::string errors;
    runProgram({player, "--data", productionDir, "--headless", "--mode", "320x240", "--at",
                std::to_string(QuitSeconds), "--out", out},
               &errors);
    EXPECT_NE(errors.find("quit clip"), std::string::npos) << errors;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "a frame was written after the quit clip";
    // After the music but before the quit clip the player still draws.
    EXPECT_EQ(runProgram({player, "--data", productionDir, "--headless", "--mode", "320x240", "--at", "78.9", "--out",
                          out}),
              0);
    EXPECT_EQ(access(out.c_str(), F_OK), 0) << "no frame before the quit clip";
}

// A capture from the command line, a process of its own (the loading, a
// warm-up frame drawn but not read back, the frame, its PNG, the early end),
// gives exactly the golden of each frame that depends on nothing an earlier
// frame of the playing order leaves behind: the first two.
TEST(SampleTimeline, CommandLineCapturesMatchTheirGoldens) {
    const std::string player = std::string(DEMOPLAY_BINARY_DIR) + "/src/app/demoplay";
    for (const FrameCase& c : {frameCases[0], frameCases[1]}) {
        SCOPED_TRACE(c.name);
        const std::string out = ::testing::TempDir() + "/command_line_" + c.name + ".png";
        char at[64];
        std::snprintf(at, sizeof at, "%.17g", c.bar * SecondsPerBar);
        ASSERT_EQ(runProgram({player, "--data", productionDir, "--headless", "--mode",
                              std::to_string(Width) + "x" + std::to_string(Height), "--at", at, "--out", out}),
                  0);
        Rgb captured, golden;
        ASSERT_TRUE(readGolden(out, captured));
        ASSERT_TRUE(readGolden(goldenDir + "/sample_" + c.name + ".png", golden));
        EXPECT_EQ(captured.width, golden.width);
        EXPECT_EQ(captured.height, golden.height);
        EXPECT_TRUE(captured.pixels == golden.pixels);
        std::remove(out.c_str());
    }
}

TEST(SampleTimeline, CheckFindsNoProblem) {
    const std::string log = ::testing::TempDir() + "/check.txt";
    const std::string command = "'" + std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool' check '" + productionDir +
                                "' >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    FILE* f = std::fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    std::vector<std::string> lines;
    while (std::fgets(line, sizeof line, f)) lines.emplace_back(line);
    std::fclose(f);
    ASSERT_EQ(lines.size(), 1u) << "demotool check reported: " << (lines.empty() ? "" : lines[0]);
    EXPECT_NE(lines[0].find("no problems"), std::string::npos) << lines[0];
}

} // namespace
