// What the window shows is what a capture and an export write: the sample
// played paused in a 1280x720 window on a real X server (Xvfb, 1280x720, run
// by xvfb-run), reached position by position with Page Down and the frame
// step like an author would, an F12 screenshot at each, compared with a
// headless capture of the same millisecond; and one frame of a --frames
// export against the window at the same time, and the screen itself (grabbed
// from the X server) against the screenshot once. One player serves every
// position; each screenshot line on standard error says where it was taken.
#include "app/frame_loop.h"
#include "player_process.h"
#include "timeline/project_file.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string production = DEMOPLAY_BINARY_DIR "/production";
const std::string binary = DEMOPLAY_BINARY_DIR "/src/app/demoplay";
constexpr int Width = 1280;
constexpr int Height = 720;

// A position: a clip start and a number of frame steps past it. A bound other
// than zero is a driver difference that remains, with its reason beside it.
struct Position {
    int32_t clipStartMs;
    int steps;
    const char* shows;
    int maxDifferentPixels = 0;
    int maxLevels = 0;
};

// In playing order; together they hold every clip kind of the sample but the
// quit clip (which ends the player).
const Position positions[] = {
    {0, 2, "clear, fog, the title layer stack, the no-op marker"},
    {7200, 2, "screen copy reused by a layer stack: the echo trails"},
    {10800, 1, "scene view with fog, the echoes going on"},
    {14400, 1, "two scenes with fog over one another"},
    {18000, 1, "five-face capture shown as a fisheye"},
    {21600, 1, "cube capture in the environment box, render target 3 on the monitor"},
    {27900, 1, "logic operation over a layer stack"},
    {34200, 1, "colour mask"},
    {36000, 1, "occlusion passes with colour bleeding, a layer stack over them"},
    {43200, 0, "the occlusion passes' last frame"},
    {50400, 1, "screen copy under warped layers"},
    {57600, 1, "the second cube capture and monitor"},
    {61200, 1, "the second fisheye"},
    {63000, 1, "occlusion passes under a layer stack"},
    {68400, 1, "warped layers over a copy of render target 6"},
    {70200, 1, "colour mask over a scene"},
    {71100, 1, "logic operation over the title"},
    {76500, 1, "the outro's layer stack"},
};

using x11_test::pause;
using x11_test::readAll;
using x11_test::shell;

struct Image {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

bool readPng(const std::string& path, Image& out) {
    int w = 0, h = 0, channels = 0;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) return false;
    out.rgb.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    out.width = w;
    out.height = h;
    stbi_image_free(data);
    return true;
}

struct Difference {
    int pixels = 0;
    int maxLevels = 0;
};

Difference compare(const Image& a, const Image& b) {
    Difference d;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        if (most == 0) continue;
        ++d.pixels;
        d.maxLevels = std::max(d.maxLevels, most);
    }
    return d;
}

struct Shot {
    std::string path;
    int32_t ms = -1;
};

// The player in a fresh folder (where its screenshots go), in a 1280x720 window.
struct Player {
    x11_test::PlayerProcess process;
    std::string folder;
    std::string errPath;
    std::string window;

    void start() {
        char pattern[] = "/tmp/demoplay-window-XXXXXX";
        folder = mkdtemp(pattern);
        errPath = folder + "/stderr.txt";
        process.start(folder, errPath, {"--data", production, "--windowed", "--mode", "1280x720"});
        for (int i = 0; i < 400 && window.empty(); ++i) {
            window = shell("xdotool search --onlyvisible --name '^demo$' 2>/dev/null | head -n 1");
            if (window.empty()) pause(50);
        }
    }
    std::string err() const { return readAll(errPath); }

    std::vector<Shot> shots() const {
        std::vector<Shot> found;
        std::istringstream lines(err());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("screenshot: ", 0) != 0) continue;
            const size_t at = line.rfind(" at ");
            if (at == std::string::npos) continue;
            found.push_back({line.substr(12, at - 12), static_cast<int32_t>(std::lround(std::stod(line.substr(at + 4)) * 1000.0))});
        }
        return found;
    }
    void keys(const std::string& keys) { shell("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys); }
    // F12, waiting for its line. Once it is there, a key typed before it has
    // been read by that frame (the frame reads its keys after the screenshot).
    Shot screenshot() {
        const size_t before = shots().size();
        keys("F12");
        for (int i = 0; i < 600; ++i) {
            const std::vector<Shot> now = shots();
            if (now.size() > before) return now.back();
            pause(25);
        }
        ADD_FAILURE() << "no screenshot line after F12:\n" << err();
        return {};
    }
    // One key, then a screenshot that keeps the next key from landing in the same frame.
    void press(const std::string& key) {
        keys(key);
        std::remove(screenshot().path.c_str());
    }
};

// A headless capture of ms into path; true when written.
bool capture(int32_t ms, const std::string& path) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", ms / 1000.0);
    const std::string command = "cd '" + production + "' && SDL_AUDIODRIVER=dummy '" + binary +
                                "' --headless --quiet --mode 1280x720 --at " + at + " --out '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

class WindowCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("DEMOPLAY_MESSAGE_BOXES", "stderr", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        struct stat info {};
        if (stat((production + "/data/demo.exp").c_str(), &info) != 0) GTEST_SKIP() << "the sample production is not built";
        timeline::loadProject((production + "/data/demo.exp").c_str());
    }
};

TEST_F(WindowCapture, ScreenshotsEqualHeadlessCapturesAndAnExportedFrame) {
    Player player;
    player.start();
    ASSERT_FALSE(player.window.empty()) << "no window appeared\n" << player.err();
    player.screenshot(); // once loaded and playing
    player.press("space");
    // Back to the start: Page Up goes to the previous clip start, 0 at the first.
    Shot here = player.screenshot();
    for (int i = 0; i < 4 && here.ms != 0; ++i) {
        player.press("Prior");
        here = player.screenshot();
    }
    ASSERT_EQ(here.ms, 0) << player.err();
    const std::string grantedLine = "gl: picture RGB 8 8 8, alpha 0, depth 16 (offscreen); window ";
    EXPECT_NE(player.err().find(grantedLine), std::string::npos) << "the start-up line of what was granted\n"
                                                                 << player.err();

    Image exportedFrame;
    Shot monitorShot;
    for (const Position& p : positions) {
        SCOPED_TRACE(p.shows);
        // Page Down lands on the clip's first drawn frame, just past its start.
        int32_t landing = 0;
        ASSERT_TRUE(app::nextClipStartMs(timeline::demoProject, p.clipStartMs - 1, landing));
        int32_t target = landing;
        for (int s = 0; s < p.steps; ++s) target = app::stepFrameMs(target, 1);
        // Page Down to the clip, then the frame steps, as the keys land.
        for (int i = 0; i < 16 && here.ms < landing; ++i) {
            int32_t next = 0;
            ASSERT_TRUE(app::nextClipStartMs(timeline::demoProject, here.ms, next));
            player.press("Next");
            here.ms = next;
        }
        ASSERT_EQ(here.ms, landing) << "a clip start the table names";
        for (int s = 0; s < p.steps; ++s) player.press("period");
        here = player.screenshot();
        ASSERT_EQ(here.ms, target) << player.err();

        const std::string capturePath = player.folder + "/capture-" + std::to_string(target) + ".png";
        ASSERT_TRUE(capture(target, capturePath)) << "the headless capture at " << target << " ms";
        Image window, captured;
        ASSERT_TRUE(readPng(here.path, window)) << here.path;
        ASSERT_TRUE(readPng(capturePath, captured)) << capturePath;
        ASSERT_EQ(window.width, Width);
        ASSERT_EQ(window.height, Height);
        ASSERT_EQ(captured.width, Width);
        ASSERT_EQ(captured.height, Height);
        const Difference d = compare(window, captured);
        EXPECT_LE(d.pixels, p.maxDifferentPixels) << target << " ms: " << d.pixels << " pixels differ, by up to "
                                                   << d.maxLevels << " levels";
        EXPECT_LE(d.maxLevels, p.maxLevels) << target << " ms";
        if (p.clipStartMs == 21600) {
            monitorShot = here;
            // And the screen itself: what the window shows is the screenshot.
            const std::string grab = player.folder + "/screen.png";
            shell("ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x720 -i \"$DISPLAY\" -frames:v 1 '" +
                  grab + "'");
            Image screen;
            ASSERT_TRUE(readPng(grab, screen)) << "no screen grab (ffmpeg with x11grab)";
            const Difference shown = compare(window, screen);
            EXPECT_EQ(shown.pixels, 0) << "the screen at " << target << " ms: " << shown.pixels
                                       << " pixels differ from the screenshot, by up to " << shown.maxLevels << " levels";
        }
        std::remove(capturePath.c_str());
    }
    player.keys("Escape");
    EXPECT_EQ(player.process.wait(20), 0) << player.err();

    // The exported frame at the monitor's first frame, against the window's.
    ASSERT_FALSE(monitorShot.path.empty());
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.3f", monitorShot.ms / 1000.0);
    std::snprintf(to, sizeof to, "%.3f", (monitorShot.ms + 10) / 1000.0);
    const std::string frames = player.folder + "/frames";
    const std::string command = "cd '" + production + "' && SDL_AUDIODRIVER=dummy '" + binary +
                                "' --quiet --frames '" + frames + "' --size 1280x720 --fps 60 --from " + from +
                                " --to " + to + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(readPng(frames + "/000000.png", exportedFrame));
    Image window;
    ASSERT_TRUE(readPng(monitorShot.path, window));
    const Difference d = compare(window, exportedFrame);
    EXPECT_EQ(d.pixels, 0) << "the exported frame at " << monitorShot.ms << " ms: " << d.pixels
                           << " pixels differ, by up to " << d.maxLevels << " levels";
    shell("rm -rf '" + player.folder + "'");
}

} // namespace
