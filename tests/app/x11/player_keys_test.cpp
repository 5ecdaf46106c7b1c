// The player's keys on a real X server (Xvfb, run by xvfb-run with a 1280x720
// screen), typed and clicked with xdotool, over the built sample production:
// the loop, F12 screenshots, the overlay leaving no trace, the scrub bar, Page
// Down and the frame step, Alt+Enter from a size that is no display mode, and
// --vsync. Positions are read from the screenshot lines on standard error.
#include "app/frame_loop.h"
#include "player_process.h"
#include "app/overlay.h"
#include "timeline/project_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string production = DEMOPLAY_BINARY_DIR "/production";
// The size of the X server's whole screen. grabScreen captures exactly this area and the Alt+Enter
// test expects the full-screen window to fill it, so a different Xvfb screen size must be set here
// too.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;

using x11_test::pause;
using x11_test::readAll;
using x11_test::shell;

struct Shot {
    std::string path;
    // Position in the music in milliseconds, converted from the seconds in the log line; it stays
    // 0 when no line was found.
    int32_t ms = 0;
};

// The player started in a fresh folder (where its screenshots go) on the sample.
struct Player {
    x11_test::PlayerProcess process;
    std::string folder;
    std::string errPath;

    void start(const std::vector<std::string>& args) {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        // The new folder holds no earlier screenshots, which keeps the expected file names,
        // including the "-2" suffix, predictable.
        char pattern[] = "/tmp/demoplay-keys-XXXXXX";
        folder = mkdtemp(pattern);
        errPath = folder + "/stderr.txt";
        std::vector<std::string> all{"--data", production};
        all.insert(all.end(), args.begin(), args.end());
        process.start(folder, errPath, all);
    }
    int wait(int seconds) { return process.wait(seconds); }
    bool running() const { return process.running(); }
    std::string err() const { return readAll(errPath); }

    // Every "screenshot: PATH at S.SSS s" line so far.
    std::vector<Shot> shots() const {
        // Parses the whole log again at each call, so the list grows in the order the lines were
        // written and its last entry is the newest shot.
        std::vector<Shot> found;
        std::istringstream lines(err());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("screenshot: ", 0) != 0) continue;
            // The last " at " is the separator, because the path before it could contain the same
            // text.
            const size_t at = line.rfind(" at ");
            if (at == std::string::npos) continue;
            // 12 is the length of "screenshot: " and 4 that of " at ". "screenshot: /tmp/a.png at
            // 1.250 s" gives the path /tmp/a.png and 1250 ms: stod stops at the " s", and rounding
            // keeps a product just below a whole millisecond from losing one.
            found.push_back({line.substr(12, at - 12), static_cast<int32_t>(std::lround(std::stod(line.substr(at + 4)) * 1000.0))});
        }
        return found;
    }
    // Presses F12 and waits for its line.
    Shot screenshot(const std::string& window) {
        // Counted before the key goes out, so that an earlier shot cannot be taken for the answer
        // to this one.
        const size_t before = shots().size();
        shell("xdotool windowfocus --sync " + window + " key F12");
        for (int i = 0; i < 400; ++i) {
            const std::vector<Shot> now = shots();
            if (now.size() > before) return now.back();
            pause(50);
        }
        // This failure does not end the test: the caller goes on with an empty path and 0 ms, and
        // its own checks then run on those.
        ADD_FAILURE() << "no screenshot line after F12:\n" << err();
        return {};
    }
};

// The player's window ("demo") other than `except`, waiting for it.
std::string findWindow(const std::string& except = "") {
    // Polls because the window appears some time after the start or a mode switch. With the
    // default `except` any non-empty id will do; after a switch the old id is passed, so a window
    // that is still visible is not returned. A timeout gives an empty string, which callers have
    // to check.
    for (int i = 0; i < 400; ++i) {
        std::istringstream ids(shell("xdotool search --onlyvisible --name '^demo$' 2>/dev/null"));
        std::string id;
        while (std::getline(ids, id))
            if (!id.empty() && id != except) return id;
        pause(50);
    }
    return {};
}

void keys(const std::string& window, const std::string& keys) {
    shell("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys);
}

std::string geometry(const std::string& window) {
    const std::string text = shell("xdotool getwindowgeometry " + window);
    const size_t at = text.find("Geometry: ");
    // Skips the 10 characters of "Geometry: " and returns all the rest, so comparing with
    // "960x540" works only if nothing follows the size. Without the marker the full text comes
    // back and shows up in the failed check.
    return at == std::string::npos ? text : text.substr(at + 10);
}

// What the screen shows, without the pointer.
std::string grabScreen() {
    // The process id keeps test processes running at the same time from overwriting each other's
    // grab.
    const std::string path = "/tmp/demoplay-grab-" + std::to_string(getpid()) + ".rgb";
    // Raw rgb24 has no header and 3 bytes per pixel, here 1280 * 720 * 3 = 2764800 bytes, so two
    // grabs can be compared byte for byte.
    shell("ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " + std::to_string(ScreenWidth) + "x" +
          std::to_string(ScreenHeight) + " -i \"$DISPLAY\" -frames:v 1 -f rawvideo -pix_fmt rgb24 " + path);
    std::string pixels = readAll(path);
    std::remove(path.c_str());
    return pixels;
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& path) {
    const std::string bytes = readAll(path);
    // Width and height are big-endian numbers at bytes 16 and 20, after the 8-byte signature and
    // the length and type of the first chunk. A shorter or empty file gives 0 x 0.
    if (bytes.size() < 24) return {0, 0};
    // The casts stop a negative char from spreading its sign bits: 960 is stored as 00 00 03 C0,
    // and C0 must add 192 to 3 * 256, not -64.
    auto be = [&](size_t at) {
        return (static_cast<uint8_t>(bytes[at]) << 24) | (static_cast<uint8_t>(bytes[at + 1]) << 16) |
               (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
    };
    return {be(16), be(20)};
}

class PlayerKeys : public ::testing::Test {
protected:
    // Runs before any player starts, since a child process gets its environment at its start.
    static void SetUpTestSuite() {
        setenv("DEMOPLAY_MESSAGE_BOXES", "stderr", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        struct stat info {};
        if (stat((production + "/data/demo.exp").c_str(), &info) != 0) GTEST_SKIP() << "the sample production is not built";
    }
    // The window of a player that has loaded and is playing.
    std::string startPlaying(Player& player, std::vector<std::string> args) {
        player.start(args);
        const std::string id = findWindow();
        // EXPECT, because ASSERT cannot be used in a function that returns a value. Each test
        // therefore asserts on the returned id itself.
        EXPECT_FALSE(id.empty()) << "no window appeared\n" << player.err();
        // The first screenshot comes once loading is done and the music runs.
        if (!id.empty()) player.screenshot(id);
        return id;
    }
};

TEST_F(PlayerKeys, TheLoopJumpsBackSoEveryPositionLiesInItsRange) {
    Player player;
    const std::string id = startPlaying(player, {"--windowed", "--mode", "640x360", "--loop", "1:2.5"});
    ASSERT_FALSE(id.empty());
    pause(3500); // past the end at least once
    for (int i = 0; i < 4; ++i) {
        const Shot shot = player.screenshot(id);
        // The range is half open: 1000 ms belongs to the loop and 2500 ms does not. A shot that
        // never came has 0 ms and fails here as well.
        EXPECT_GE(shot.ms, 1000) << shot.path;
        EXPECT_LT(shot.ms, 2500) << shot.path;
        pause(300);
    }
    keys(id, "Escape");
    EXPECT_EQ(player.wait(20), 0);
}

TEST_F(PlayerKeys, PausedShotsAreTwoFilesAndTheOverlayLeavesNoTrace) {
    Player player;
    const std::string id = startPlaying(player, {"--windowed", "--mode", "960x540"});
    ASSERT_FALSE(id.empty());
    // Everything up to Escape depends on the pause: with the picture standing still, only the
    // overlay can make the grabs differ, and both shots fall on the same millisecond.
    keys(id, "space");
    pause(500);
    const Shot plain = player.screenshot(id);
    const std::string before = grabScreen();
    keys(id, "F1");
    pause(500);
    const std::string withOverlay = grabScreen();
    const Shot underOverlay = player.screenshot(id);
    keys(id, "F1");
    pause(500);
    const std::string after = grabScreen();
    keys(id, "Escape");
    EXPECT_EQ(player.wait(20), 0);

    // Two failed grabs would both be empty and compare equal, so this comes before the comparison.
    ASSERT_FALSE(before.empty()) << "no screen grab (ffmpeg with x11grab)";
    EXPECT_EQ(before.size(), static_cast<size_t>(ScreenWidth * ScreenHeight * 3));
    EXPECT_TRUE(before == after) << "toggling the overlay on and off left the picture changed";
    // Shows that F1 really drew something; otherwise the equality above would prove nothing.
    EXPECT_FALSE(before == withOverlay) << "the overlay did not show";

    EXPECT_EQ(underOverlay.ms, plain.ms) << "paused";
    char name[64];
    // Paused at 12345 ms, the expected name is production-12.345s.png.
    std::snprintf(name, sizeof name, "/production-%.3fs.png", plain.ms / 1000.0);
    EXPECT_EQ(plain.path, player.folder + name) << "in the folder the player was started from";
    // Replaces the 4 characters of ".png": a second shot at the same position gets its own file,
    // production-12.345s-2.png, and the first is kept.
    EXPECT_EQ(underOverlay.path, plain.path.substr(0, plain.path.size() - 4) + "-2.png");
    const std::string first = readAll(plain.path), second = readAll(underOverlay.path);
    // Rules out two missing or empty files, which would also be equal.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == second) << "the screenshot under the overlay differs from the one without";
    EXPECT_EQ(pngSize(plain.path), std::make_pair(960, 540));
}

TEST_F(PlayerKeys, DraggingOnTheScrubBarSeeksToTheDraggedTime) {
    Player player;
    const std::string id = startPlaying(player, {"--windowed", "--mode", "960x540", "--overlay"});
    ASSERT_FALSE(id.empty());
    keys(id, "space");
    // The bar spans the production: the later of the last clip's end and the music's.
    timeline::loadProject((production + "/data/demo.exp").c_str());
    const std::string err = player.err();
    // The music's length is taken from the player's own log: the number right after the 12
    // characters of "channel(s), ", used as milliseconds.
    const size_t channels = err.find("channel(s), ");
    ASSERT_NE(channels, std::string::npos) << err;
    const int32_t musicMs = std::stoi(err.substr(channels + 12));
    const int32_t lengthMs = app::productionLengthMs(timeline::demoProject, musicMs);
    // Has to be given the same size as --mode above, or the bar computed here is not where the
    // player draws it.
    const app::ScrubBar bar = app::scrubBarRect(960, 540);
    const int y = static_cast<int>(bar.y + bar.height / 2);
    const int from = static_cast<int>(bar.x + bar.width * 0.2f), to = static_cast<int>(bar.x + bar.width * 0.65f);
    const std::string move = "xdotool mousemove --window " + id + " ";
    // Press, move and release are separate steps with pauses, so the player sees the pointer move
    // while the button is held and not just a click.
    shell(move + std::to_string(from) + " " + std::to_string(y) + " mousedown 1");
    pause(300);
    shell(move + std::to_string((from + to) / 2) + " " + std::to_string(y));
    pause(300);
    shell(move + std::to_string(to) + " " + std::to_string(y) + " mouseup 1");
    pause(300);
    const Shot shot = player.screenshot(id);
    // The expected time comes from the whole pixel `to`, not from the fraction 0.65 it was cut
    // down from. 17 ms is about one frame at 60 Hz.
    EXPECT_NEAR(shot.ms, app::scrubBarMs(bar, static_cast<float>(to), lengthMs), 17) << "length " << lengthMs;
    keys(id, "Escape");
    EXPECT_EQ(player.wait(20), 0);
}

TEST_F(PlayerKeys, PageDownLandsOnTheNextClipStartAndPeriodStepsOneFrame) {
    Player player;
    const std::string id = startPlaying(player, {"--windowed", "--mode", "640x360"});
    ASSERT_FALSE(id.empty());
    keys(id, "space");
    pause(300);
    const Shot paused = player.screenshot(id);
    // Next is the X key name for Page Down.
    keys(id, "Next");
    pause(300);
    const Shot next = player.screenshot(id);
    keys(id, "period");
    pause(300);
    const Shot stepped = player.screenshot(id);
    keys(id, "Escape");
    EXPECT_EQ(player.wait(20), 0);

    timeline::loadProject((production + "/data/demo.exp").c_str());
    int32_t expected = 0;
    // The expected start is computed from the paused position by the app's own function, so the
    // test does not depend on the sample's clip times, only on some clip starting later.
    ASSERT_TRUE(app::nextClipStartMs(timeline::demoProject, paused.ms, expected));
    EXPECT_EQ(next.ms, expected) << "from " << paused.ms;
    EXPECT_EQ(stepped.ms, app::stepFrameMs(next.ms, 1));
}

TEST_F(PlayerKeys, AltEnterFromASizeThatIsNoModeGoesFullScreenAtTheDesktopModeAndBack) {
    Player player;
    const std::string first = startPlaying(player, {"--windowed", "--mode", "960x540"});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(geometry(first), "960x540");
    keys(first, "alt+Return");
    // The switch is recognised by a visible window with a new id, so all later keys and shots must
    // use that id instead of the old one.
    const std::string full = findWindow(first);
    ASSERT_FALSE(full.empty()) << "no full-screen window\n" << player.err();
    EXPECT_EQ(geometry(full), std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight));
    const Shot early = player.screenshot(full);
    pause(500);
    const Shot later = player.screenshot(full);
    EXPECT_GT(later.ms, early.ms) << "playback goes on";
    EXPECT_EQ(pngSize(later.path), std::make_pair(ScreenWidth, ScreenHeight));
    keys(full, "alt+Return");
    const std::string windowed = findWindow(full);
    ASSERT_FALSE(windowed.empty()) << "no window after the second Alt+Enter";
    EXPECT_EQ(geometry(windowed), "960x540");
    EXPECT_GT(player.screenshot(windowed).ms, later.ms);
    keys(windowed, "Escape");
    EXPECT_EQ(player.wait(20), 0);
    // Read after the player has ended, so the log covers both switches.
    EXPECT_EQ(player.err().find("Mode Switch Failed"), std::string::npos);
}

TEST_F(PlayerKeys, VsyncOnAndOffBothPlayAndAnyOtherValueIsAnOptionError) {
    for (const char* value : {"on", "off"}) {
        Player player;
        const std::string id = startPlaying(player, {"--windowed", "--mode", "320x180", "--vsync", value});
        ASSERT_FALSE(id.empty()) << value;
        keys(id, "Escape");
        EXPECT_EQ(player.wait(20), 0) << value;
        const std::string err = player.err();
        // The first and last occurrence are equal when the text is missing (both npos) or appears
        // once; a second one makes them differ.
        EXPECT_EQ(err.find("swap interval"), err.rfind("swap interval")) << "a refusal is said once at most\n" << err;
    }
    Player player;
    // Started without startPlaying, because no window is expected: the player should end by itself
    // with exit code 2.
    player.start({"--windowed", "--vsync", "maybe"});
    EXPECT_EQ(player.wait(20), 2);
    EXPECT_NE(player.err().find("--vsync 'maybe': expected on or off"), std::string::npos) << player.err();
}

} // namespace
