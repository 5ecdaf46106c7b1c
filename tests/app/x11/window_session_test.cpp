// The player on a real X server (Xvfb, run by xvfb-run with a 640x480 screen),
// driven with xdotool: the window's placement, Escape, Alt+Enter, a failed
// mode switch, and a key tap seen by the latch.
#include "player_process.h"
#include "app/production_fixture.h"
#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A command that can't be started gives an empty string, the same as one that prints nothing, so
// callers test for empty. Newlines between output lines stay, and findWindow splits on them; only
// the tail is cut, which lets a single id be pasted into the next command.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A test that stops early at an ASSERT leaves no player behind: the destructor of `process` calls
// wait(0), whose loop runs zero times, so a child still held is killed at once.
struct Player {
    x11_test::PlayerProcess process;
    std::string errPath;

    // `root` is both the player's working folder and the place of its error file. The file is
    // truncated at each start, so it holds the last run only.
    void start(const std::string& root, const std::vector<std::string>& args) {
        errPath = root + "/x11-stderr.txt";
        process.start(root, errPath, args);
    }
    // A player ended by a signal gives 128 plus its number and a timeout gives -1, so expecting 0
    // rules out both.
    int wait(int seconds) { return process.wait(seconds); }
    bool running() const { return process.running(); }
};

// The id of the player's window ("demo"), waiting for it to appear.
std::string findWindow(const std::string& except = "") {
    // 200 tries with 50 ms between them wait at least 10 seconds; after that the result is empty.
    for (int i = 0; i < 200; ++i) {
        const std::string ids = shell("xdotool search --onlyvisible --name '^demo$' 2>/dev/null");
        size_t start = 0;
        // One id per line. With "12\n34" and `except` "12", the first pass cuts "12" and skips it,
        // start becomes 3, no newline is found, end becomes 5 and "34" is returned.
        while (start < ids.size()) {
            size_t end = ids.find('\n', start);
            if (end == std::string::npos) end = ids.size();
            const std::string id = ids.substr(start, end - start);
            if (!id.empty() && id != except) return id;
            start = end + 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Focus and key go in one xdotool call: the key is sent to whatever has the focus, so --sync waits
// for the focus change first.
void sendKeys(const std::string& window, const std::string& keys) {
    shell("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys);
}

class X11Session : public ::testing::Test {
protected:
    // The variables are set in the test process before any fork, so each player inherits them
    // through execv. The production is made once and shared by the tests.
    static void SetUpTestSuite() {
        root = new std::string(app_test::makeTinyProduction());
        setenv("DEMOPLAY_MESSAGE_BOXES", "stderr", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
    static std::string* root;
};
std::string* X11Session::root = nullptr;

TEST_F(X11Session, TheWindowSitsAtTheTopLeftWithExactlyTheClientSizeAndEscapeQuits) {
    Player player;
    player.start(*root, {"--windowed", "--mode", "320x240"});
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geometry = shell("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 320x240"), std::string::npos) << geometry;
    sendKeys(id, "Escape");
    EXPECT_EQ(player.wait(20), 0);
}

// Each search excludes the id before it, because the old window may still be visible when polling
// begins. A different id is the proof that the window was recreated.
TEST_F(X11Session, AltEnterRecreatesTheWindowInTheOtherModeAndPlaybackGoesOn) {
    Player player;
    player.start(*root, {"--windowed", "--mode", "640x480"});
    const std::string first = findWindow();
    ASSERT_FALSE(first.empty());
    sendKeys(first, "alt+Return");
    const std::string second = findWindow(first);
    ASSERT_FALSE(second.empty()) << "no new window after Alt+Enter";
    EXPECT_TRUE(player.running());
    sendKeys(second, "alt+Return");
    const std::string third = findWindow(second);
    ASSERT_FALSE(third.empty()) << "no windowed window after the second Alt+Enter";
    sendKeys(third, "Escape");
    EXPECT_EQ(player.wait(20), 0);
}

TEST_F(X11Session, AModeTheDisplayDoesNotHaveFailsWithTheMessageAndStatusZero) {
    Player player;
    player.start(*root, {"--fullscreen", "--mode", "320x240"});
    // The status is 0 here as well, so only the message tells the failure from an ordinary end.
    // Waiting first means the player has finished writing its error file.
    EXPECT_EQ(player.wait(20), 0);
    const std::string err = shell("cat " + player.errPath);
    EXPECT_NE(err.find("demoplay: Error: Mode Switch Failed. Please restart the program!"), std::string::npos) << err;
}

// A hang-up (the terminal closed) ends the player as SIGTERM does: through
// the window's close, which gives the display mode back, with status 0,
// instead of killing it with the mode still switched.
TEST_F(X11Session, HangUpAndTerminateEndThePlayerThroughItsOrdinaryEnd) {
    for (int signal : {SIGTERM, SIGHUP}) {
        Player player;
        player.start(*root, {"--fullscreen", "--mode", "640x480"});
        // The signal goes out only once the window is up, so it meets a running player and not one
        // still starting.
        ASSERT_FALSE(findWindow().empty()) << "no window appeared";
        ASSERT_EQ(kill(player.process.pid, signal), 0);
        // Death by the signal itself would give 143 for SIGTERM (128 + 15) or 129 for SIGHUP (128
        // + 1).
        EXPECT_EQ(player.wait(20), 0) << strsignal(signal);
    }
}

intptr_t ignore(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return platform::defaultWindowProcedure(w, m, wp, lp);
}

// Unlike the other tests, this one opens the window in the test process itself, since the latch is
// read by direct calls.
TEST_F(X11Session, TheLatchSeesATapThatEndedBeforeThePoll) {
    ASSERT_TRUE(platform::registerWindowClass(platform::WindowClass{"LatchTest", ignore}));
    platform::WindowRequest request;
    request.className = "LatchTest";
    request.title = "latch";
    request.width = 64;
    request.height = 64;
    const platform::WindowHandle window = platform::createWindow(request);
    ASSERT_NE(window, platform::NoWindow);
    platform::showWindow(window);
    const std::string id = shell("xdotool search --sync --onlyvisible --name '^latch$' | head -1");
    ASSERT_FALSE(id.empty());
    platform::Message m;
    // Takes messages until the first Paint, or until none is waiting.
    while (platform::peekMessage(m, window, true) && m.message != platform::Msg::Paint) {
    }
    // Forgets earlier presses, so that only the tap below can set the latch.
    platform::clearKeyLatch();
    // xdotool returns after the press and the release reached the server.
    shell("xdotool windowfocus --sync " + id + " key space");
    // No peekMessage call comes between the tap and this check. The key is already up, so the
    // press can be known only from the latch, while the next line reads the current state.
    EXPECT_TRUE(platform::keyPressedSinceLastRead(platform::Key::Space));
    EXPECT_EQ(platform::asyncKeyState(platform::Key::Space) & platform::KeyDownBit, 0) << "released by now";
    platform::destroyWindow(window);
}

} // namespace
