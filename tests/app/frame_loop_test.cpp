// The real window passes, message loop and frame function on the offscreen
// driver, driven from inside the loop through the paint observer.
#include "app/frame_loop.h"
#include "app/gl_window.h"
#include "app/production_fixture.h"
#include "assets/loading_screen.h"
#include "audio/music_stream.h"
#include "platform/keyboard.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "render/frame_state.h"
#include "render/render_targets.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <unistd.h>

namespace {

using app::AppWindow;

// Holds the current test's script. observe calls it once per paint with the window and a count
// from 1, from inside runPlayer, so a test steers the player and samples its state there, then
// checks the samples after runPlayer returns. The lambdas capture test locals by reference, which
// is why SetUp empties this before the next test's first paint.
std::function<void(AppWindow&, int)> onPaint;
// Counts paints since SetUp, whether or not a script is set. holdEscapeInFullScreen relies on it
// staying 0 when the process ends inside the frame, before the observer is reached.
int paintCount = 0;

// Raises the count before the call, so the first paint reaches the script as 1. It runs after the
// paint's frame and its key handling: a key tapped here is first seen by the next paint.
void observe(AppWindow& window) {
    ++paintCount;
    if (onPaint) onPaint(window, paintCount);
}

class FrameLoop : public ::testing::Test {
protected:
    // The offscreen driver, the stderr message boxes and the virtual music output are chosen
    // before any window or stream exists. The working directory then becomes the generated
    // production and stays so for the suite; the screenshot test builds its file names from it.
    static void SetUpTestSuite() {
        platform::useOffscreenVideo();
        platform::setMessageBoxesToStderr(true);
        audio::selectMusicOutput(audio::MusicOutput::Virtual);
        const std::string root = app_test::makeTinyProduction();
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    // The player works on globals that survive from one test to the next, so each test starts from
    // the same size, count and empty script. Tests that change further globals put those back
    // themselves.
    void SetUp() override {
        render::screenWidth = 96;
        render::screenHeight = 54;
        paintCount = 0;
        onPaint = nullptr;
        app::paintObserver = observe;
        // A tap made in a test's last paint may still be latched after the player returned; left
        // there, it would count as input to the next test's first paint.
        platform::clearKeyLatch();
    }
    void TearDown() override { app::paintObserver = nullptr; }
};

// Reads the middle of the 96 x 54 window set in SetUp: 96 / 2 = 48 and 54 / 2 = 27. A change of
// that size has to be followed here.
std::array<uint8_t, 4> centrePixel() {
    std::array<uint8_t, 4> p{};
    glReadPixels(48, 27, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

// One run goes through three windows. Paint 1 is windowed and taps Alt+Enter, paint 2 is full
// screen and posts the toggle message, paint 3 is windowed again and taps Escape, and paint 4 sees
// that tap. Both ways of toggling are covered, and what must outlive a window is compared across
// the paints.
TEST_F(FrameLoop, TogglingFullScreenKeepsTheContextTheLoadedDataAndTheClock) {
    // A copy of the player's state at one paint. Copies are needed because the globals have moved
    // on by the time runPlayer returns; the handles of closed windows are compared, not used.
    struct Seen {
        platform::WindowHandle handle;
        int32_t fullscreen;
        bool modeChanged;
        int32_t keepRunning;
        int32_t musicMs;
        GLuint loadingTexture;
        std::array<GLuint, render::RenderTargetCount> targets;
        bool listDrawsRed;
    };
    std::vector<Seen> seen;
    // Made in the first window and called in the later ones. It can draw there only if the GL
    // objects of the first pass are still reachable.
    GLuint list = 0;
    onPaint = [&](AppWindow& window, int paint) {
        // Taken before the script changes the clock or sends input, so it shows what the player
        // itself brought to this paint. The last field starts false and is filled in below from
        // paint 2 on.
        Seen s{window.window, window.fullscreen, platform::displayModeChanged(), app::keepRunning,
               audio::musicTimeMs(*audio::musicStream), assets::loadingTexture, render::renderTargets, false};
        if (paint == 1) {
            // Set after the sample was taken, so seen[0] does not hold 5000; the checks on the
            // clock therefore begin at seen[1].
            audio::setMusicTimeMs(*audio::musicStream, 5000);
            list = glGenLists(1);
            // GL_COMPILE records the commands without drawing them. The colour is recorded too, so
            // the list paints red whatever colour a later frame leaves current.
            glNewList(list, GL_COMPILE);
            glColor3f(1, 0, 0);
            glRectf(-1, -1, 1, 1);
            glEndList();
            platform::simulateKeyTap(platform::Key::Return, true); // Alt+Enter
        } else {
            // With identity matrices the list's rectangle from -1 to 1 fills the viewport and
            // covers the centre pixel. Depth testing goes off so depths left by the frame cannot
            // reject it, and the clear removes the frame's own picture before the pixel is read.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glDisable(GL_DEPTH_TEST);
            glClear(GL_COLOR_BUFFER_BIT);
            glCallList(list);
            const auto p = centrePixel();
            s.listDrawsRed = p[0] == 255 && p[1] == 0 && p[2] == 0;
            // The loop goes on drawing in this context, so the depth test switched off above is
            // turned on again.
            glEnable(GL_DEPTH_TEST);
            // This toggle goes through the window's message queue instead of the keyboard, and
            // leads back from full screen to a window.
            if (paint == 2) platform::postMessage(window.window, platform::Msg::ToggleFullscreen, 0, 0);
            if (paint == 3) platform::simulateKeyTap(platform::Key::Escape);
        }
        seen.push_back(s);
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    // Pass 1, pass 2, pass 3 where Escape is tapped, and the paint that sees the tap.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(app::firstFrameDone, 1);
    EXPECT_NE(seen[0].loadingTexture, 0u) << "the fixture has a loading picture";
    // Starts at 1 because each later paint is compared with the first. The inner check stops
    // before index 3: the fourth paint happens in the third window, after Escape, so its handle is
    // not new and keepRunning is already 0.
    for (size_t i = 1; i < seen.size(); ++i) {
        if (i < 3) {
            EXPECT_NE(seen[i].handle, seen[i - 1].handle) << "each pass makes a new window";
            EXPECT_EQ(seen[i].keepRunning, 1) << "the toggle does not end the program";
        }
        EXPECT_EQ(seen[i].musicMs, 5000) << "the clock goes on where it was (no restart from 0)";
        EXPECT_EQ(seen[i].loadingTexture, seen[0].loadingTexture) << "loading ran once";
        EXPECT_EQ(seen[i].targets, seen[0].targets) << "render targets are made once";
        EXPECT_TRUE(seen[i].listDrawsRed) << "a display list of the first pass still draws in pass " << i + 1;
    }
    // The mode goes 0, 1, 0 over the three windows, and the display mode counts as changed just in
    // the middle one. The last check of the test asks again after the player has closed.
    EXPECT_EQ(seen[0].fullscreen, 0);
    EXPECT_EQ(seen[1].fullscreen, 1);
    EXPECT_TRUE(seen[1].modeChanged);
    EXPECT_EQ(seen[2].fullscreen, 0);
    EXPECT_FALSE(seen[2].modeChanged);
    EXPECT_EQ(seen[3].keepRunning, 0) << "the tap was seen before this paint's frame";
    EXPECT_FALSE(platform::displayModeChanged());
}

// Written by the SDL timer's callback, which runs on another thread, and read by the paint script;
// hence the atomic.
std::atomic<bool> restoredByTimer{false};

// Paint 1 minimises the window and starts a timer that restores it 150 ms later. If the loop
// painted in between, paint 2 would come before the timer had set its flag, and the sample taken
// there would be false.
TEST_F(FrameLoop, AMinimisedWindowGetsNoPaintsUntilRestored) {
    restoredByTimer = false;
    // Static because the timer takes a plain function pointer, so its lambda cannot capture the
    // handle.
    static platform::WindowHandle target;
    bool restoredBeforeSecondPaint = false;
    int32_t visibleAtSecondPaint = 0;
    onPaint = [&](AppWindow& window, int paint) {
        if (paint == 1) {
            target = window.window;
            platform::simulateWindowEvent(window.window, platform::WindowEvent::Minimised);
            SDL_AddTimer(
                150, [](Uint32, void*) -> Uint32 {
                    // Set before the restore event is sent. In the other order a quick paint could
                    // run between the two and look as if it had come while minimised.
                    restoredByTimer = true;
                    platform::simulateWindowEvent(target, platform::WindowEvent::Restored, 96, 54);
                    // Returning 0 tells SDL not to run the timer again.
                    return 0;
                },
                nullptr);
        } else if (paint == 2) {
            restoredBeforeSecondPaint = restoredByTimer;
            visibleAtSecondPaint = window.visible;
            platform::simulateKeyTap(platform::Key::Escape);
        }
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    EXPECT_EQ(paintCount, 3) << "the paint after the tap sees it";
    EXPECT_TRUE(restoredBeforeSecondPaint) << "a paint came while the window was minimised";
    EXPECT_EQ(visibleAtSecondPaint, 1);
}

// Calls the window procedure directly, without the message loop, on a real window with a GL
// context. The cases share that window and run in order, since each one's expected viewport
// depends on what the case before it left.
TEST_F(FrameLoop, WindowProcedureSizeKinds) {
    app::WindowClassInfo classInfo;
    ASSERT_EQ(app::registerWindowClass(classInfo), 1);
    AppWindow window;
    window.classInfo = &classInfo;
    window.width = 96;
    window.height = 54;
    ASSERT_EQ(app::createAppWindow(window), 1);
    ASSERT_EQ(window.visible, 1);
    // One size message and the state expected after it: the visible flag, and the viewport as x,
    // y, width, height.
    struct Case { uintptr_t kind; int w, h; int32_t visible; std::array<GLint, 4> viewport; };
    const Case cases[] = {
        {platform::SizeMinimised, 0, 0, 0, {0, 0, 96, 54}},   // viewport untouched
        {platform::SizeRestored, 80, 40, 1, {0, 0, 80, 40}},
        {platform::SizeMinimised, 0, 0, 0, {0, 0, 80, 40}},
        {platform::SizeMaximised, 64, 32, 1, {0, 0, 64, 32}},
        {3, 10, 10, 1, {0, 0, 64, 32}},                       // other kinds: default processing only
    };
    for (const auto& c : cases) {
        // Both sizes travel packed in one message parameter. Restored with 80 x 40 sets the
        // viewport to that; the Minimised after it carries 0 x 0 and must leave 80 x 40 standing,
        // and kind 3 must ignore its 10 x 10.
        app::windowProc(window.window, platform::Msg::Size, c.kind, platform::packSize(c.w, c.h));
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(window.visible, c.visible) << "kind " << c.kind;
        EXPECT_EQ(viewport, c.viewport) << "kind " << c.kind;
    }
    // Returning 0 marks the command as handled, so it does not go on to default processing.
    EXPECT_EQ(app::windowProc(window.window, platform::Msg::SysCommand, platform::SysCommandScreenSave, 0), 0);
    EXPECT_FALSE(platform::isScreenSaverAllowed()) << "the screen saver command is swallowed";
    // The window goes before the class it was created from.
    app::destroyAppWindow(window);
    app::unregisterWindowClass(classInfo);
}

// Calls initGL twice on one window and spoils the state between the calls. The second call stands
// for the start of a later pass, where the context still carries what earlier frames set.
TEST_F(FrameLoop, EveryPassStartsFromTheInitialGLState) {
    app::WindowClassInfo classInfo;
    ASSERT_EQ(app::registerWindowClass(classInfo), 1);
    AppWindow window;
    window.classInfo = &classInfo;
    window.width = 96;
    window.height = 54;
    ASSERT_EQ(app::createAppWindow(window), 1);
    ASSERT_EQ(app::initGL(window), 1);
    // What frames leave behind; the next pass must not inherit it.
    glDisable(GL_TEXTURE_2D);
    // Each value set from here to the second initGL differs from the one checked afterwards, so a
    // setting that initGL skipped would show up as a failure.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_NORMALIZE);
    glDepthFunc(GL_LESS);
    glClearColor(1, 1, 1, 1);
    glClearDepth(0.25);
    glShadeModel(GL_FLAT);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    ASSERT_EQ(app::initGL(window), 1);
    EXPECT_EQ(app::currentWindow, &window);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S)) << "generation mode is set, generation stays off";
    GLint value = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &value);
    EXPECT_EQ(value, GL_SPHERE_MAP);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &value);
    EXPECT_EQ(value, GL_SPHERE_MAP);
    std::array<GLfloat, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between the macro's arguments.
    EXPECT_EQ(clear, (std::array<GLfloat, 4>{0, 0, 0, 0.5f}));
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    // GL limits the clear depth to 0..1, so reading back 1 also shows that the 0.25 set above is
    // gone.
    EXPECT_EQ(depth, 1.0f) << "100 is clamped";
    app::destroyAppWindow(window);
    app::unregisterWindowClass(classInfo);
}

// Holding Right moves the clock at each paint that sees it down: 10000, 10500, 11000. A Left tap
// moves it back once, to 10500, and does not repeat. Space acts on the press, so holding it over
// two paints pauses once and does not resume.
TEST_F(FrameLoop, ArrowKeysSeekPerFrameAndSpacePausesOncePerPress) {
    std::vector<int32_t> ms;
    std::vector<bool> paused;
    onPaint = [&](AppWindow&, int paint) {
        ms.push_back(audio::musicTimeMs(*audio::musicStream));
        paused.push_back(audio::musicPaused(*audio::musicStream));
        switch (paint) {
        // The clock is set after this paint's sample, so paint 1 records whatever position the
        // player started at. The expected list takes ms[0] from the run for that reason.
        case 1: audio::setMusicTimeMs(*audio::musicStream, 10000); platform::simulateKeyDown(platform::Key::Right); break;
        case 3: platform::simulateKeyUp(platform::Key::Right); platform::simulateKeyTap(platform::Key::Left); break;
        case 4: platform::simulateKeyDown(platform::Key::Space); break;
        // Space is released here, but this paint has already seen it held for the second time; the
        // pause from paint 5 must still stand at paint 7.
        case 6: platform::simulateKeyUp(platform::Key::Space); platform::simulateKeyTap(platform::Key::Escape); break;
        }
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    // Paints 2 and 3 see Right held (+500 each); paint 4 sees the Left tap once.
    const std::vector<int32_t> expectedMs{ms[0], 10500, 11000, 10500, 10500, 10500, 10500};
    EXPECT_EQ(ms, expectedMs);
    // Space held over paints 5 and 6 toggles once.
    const std::vector<bool> expectedPaused{false, false, false, false, true, true, true};
    EXPECT_EQ(paused, expectedPaused);
    // The stream is shared by the whole process, so a pause left on would carry over into later
    // tests.
    if (audio::musicPaused(*audio::musicStream)) audio::toggleMusicPause(*audio::musicStream);
}

// Keys act at the end of the paint that sees them, so paint n + 1 is drawn
// where a tap after paint n sent the clock (the virtual clock stands still).
TEST_F(FrameLoop, PageFrameStepAndLoopKeysMoveTheClockExactly) {
    std::vector<int32_t> drawnAt;
    int32_t pageUpLanding = -1;
    onPaint = [&](AppWindow&, int paint) {
        // frameMusicMs is the position this paint's picture was drawn at. musicTimeMs, read here,
        // could already differ, because the keys seen by this paint have moved the clock since.
        drawnAt.push_back(app::frameMusicMs);
        audio::MusicStream& music = *audio::musicStream;
        using platform::Key;
        switch (paint) {
        // The clip is put in once the player is running and gives Page Down somewhere to land. The
        // tap is seen by paint 2, which is still drawn at 1000; paint 3 is the first one drawn at
        // 1801.
        case 1: {
            timeline::Clip clip{};
            clip.clipKind = static_cast<int32_t>(timeline::ClipKind::NoOp);
            clip.start = 0.01f; // 1800 ms
            clip.end = 0.05f;
            timeline::demoProject.clips = {clip};
            timeline::demoProject.clipCount = 1;
            audio::setMusicTimeMs(music, 1000);
            platform::simulateKeyTap(Key::PageDown);
            break;
        }
        case 2: platform::simulateKeyTap(Key::Period); break;
        case 3: platform::simulateKeyTap(Key::Comma); break;
        case 4: platform::simulateKeyTap(Key::PageUp); break;
        case 5:
            // Paint 5 was drawn at 1800 and then acted on Page Up. The landing is read from the
            // clock here because the next line overwrites it, and no frame is drawn there.
            pageUpLanding = audio::musicTimeMs(music);
            audio::setMusicTimeMs(music, 3000);
            platform::simulateKeyTap(Key::L);
            break;
        // The first L was handled in this paint, while the clock stood at 3000, which fixed the
        // loop's start. Moving the clock now makes the second L take 3400 as the end.
        case 6: audio::setMusicTimeMs(music, 3400); platform::simulateKeyTap(Key::L); break;
        case 7: audio::setMusicTimeMs(music, 3500); break; // past the loop's end
        // Paint 9 is still drawn inside the loop and clears it at its end, so the 3500 set in case
        // 9 stays where it is.
        case 8: platform::simulateKeyTap(Key::L); break;
        case 9: audio::setMusicTimeMs(music, 3500); break;
        case 10: platform::simulateKeyTap(Key::Escape); break;
        }
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    // The project is a global that later tests also play, so the clip is removed and the count
    // goes back with it.
    timeline::demoProject.clips.clear();
    timeline::demoProject.clipCount = 0;
    ASSERT_EQ(drawnAt.size(), 11u);
    // Paint 2: Page Down to the clip's first drawn frame, a millisecond past its
    // start (a clip shows for start < T); 3, 4: a frame forward and back;
    // 7 sets the loop 3000..3400; 8 is drawn at its start instead of 3500;
    // 10: the loop is off, 3500 plays.
    const std::vector<int32_t> expected{1000, 1801, 1817, 1800, 3000, 3400, 3000, 3000, 3500, 3500};
    // The first sample is left out: it was taken before the test set the clock.
    EXPECT_EQ(std::vector<int32_t>(drawnAt.begin() + 1, drawnAt.end()), expected);
    EXPECT_EQ(pageUpLanding, 0) << "Page Up with no earlier clip start goes to the start";
    EXPECT_EQ(app::playerLoop.state, app::LoopState::Off);
}

// F12 tapped in paints 2 and 3 is handled in paints 3 and 4, both at 4250 ms because the virtual
// clock does not advance. The second picture meets the first one's file name and gets the suffix
// -2.
TEST_F(FrameLoop, TwoScreenshotsAtOnePositionGetTwoFilesWithTheSamePicture) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // getcwd gives an absolute path, so strrchr finds a slash. The last folder name is the
    // production name that the screenshots carry.
    const std::string name = std::strrchr(cwd, '/') + 1;
    onPaint = [&](AppWindow&, int paint) {
        if (paint == 1) audio::setMusicTimeMs(*audio::musicStream, 4250);
        if (paint == 2 || paint == 3) platform::simulateKeyTap(platform::Key::F12);
        if (paint == 4) platform::simulateKeyTap(platform::Key::Escape);
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    const std::string first = std::string(cwd) + "/" + name + "-4.250s.png";
    const std::string second = std::string(cwd) + "/" + name + "-4.250s-2.png";
    std::string bytes[2];
    for (int i = 0; i < 2; ++i) {
        FILE* f = std::fopen((i == 0 ? first : second).c_str(), "rb");
        ASSERT_NE(f, nullptr) << (i == 0 ? first : second);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes[i].append(buffer, n);
        std::fclose(f);
    }
    // Two empty files would also compare equal, so the size is checked before the contents.
    EXPECT_GT(bytes[0].size(), 8u);
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST_F(FrameLoop, AnEscapeTapEndsThePlayerAfterThePaintThatSeesIt) {
    // Tapped before the player starts, so the tap has to survive start-up and be seen by the first
    // paint.
    platform::simulateKeyTap(platform::Key::Escape);
    EXPECT_EQ(app::runPlayer(0), 0);
    EXPECT_EQ(paintCount, 1);
    EXPECT_EQ(app::keepRunning, 0);
}

// Unlike an Escape tap made in a paint, which needs one more paint to be seen, a close request
// ends the loop before the next paint.
TEST_F(FrameLoop, ACloseRequestEndsThePlayer) {
    onPaint = [](AppWindow& window, int) {
        platform::simulateWindowEvent(window.window, platform::WindowEvent::CloseRequested);
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    EXPECT_EQ(paintCount, 1);
}

// Escape still down at the frame's own poll ends the process at once, from
// inside the paint; the display mode must come back all the same.
void holdEscapeInFullScreen() {
    // Static so that the exit handler, a lambda without captures, can still read them after the
    // process has begun to exit.
    static int desktopW, desktopH;
    platform::currentDisplaySize(desktopW, desktopH);
    // Handlers run in reverse order of registration, so one registered before the player starts
    // runs after those the player adds. It replaces the exit status: 0 if the desktop size is back
    // and no paint was observed, 3 otherwise.
    std::atexit([] {
        int w = 0, h = 0;
        platform::currentDisplaySize(w, h);
        std::_Exit(w == desktopW && h == desktopH && paintCount == 0 ? 0 : 3);
    });
    render::screenWidth = 320;
    render::screenHeight = 200;
    platform::simulateKeyDown(platform::Key::Escape);
    app::runPlayer(1);
    std::_Exit(4); // the player returned: Escape did not end the process inside the frame
}

TEST_F(FrameLoop, EscapeHeldEndsTheProcessWithStatusZeroAndRestoresTheMode) {
    // The threadsafe style starts the test program afresh for the child process, which suits a
    // program that may already have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(holdEscapeInFullScreen(), ::testing::ExitedWithCode(0), "");
}

// A Quit clip from 1800 ms to 9000 ms on layer 0.
void useQuitClip() {
    timeline::Clip clip{};
    clip.clipKind = static_cast<int32_t>(timeline::ClipKind::Quit);
    clip.start = 0.01f;
    clip.end = 0.05f;
    timeline::demoProject.clips = {clip};
    timeline::demoProject.clipCount = 1;
}

// Paint 2 is drawn at 2500, inside the clip, and then the clock is moved to the last position
// before the clip and paused. Paints 3 and 4 are both drawn there, which shows that the picture is
// held.
TEST_F(FrameLoop, WhileAuthoringAQuitClipHoldsThePictureAtItsStart) {
    app::holdAtQuitClips = true;
    std::vector<int32_t> drawnAt;
    bool pausedAfterQuit = false;
    onPaint = [&](AppWindow&, int paint) {
        drawnAt.push_back(app::frameMusicMs);
        if (paint == 1) {
            useQuitClip();
            audio::setMusicTimeMs(*audio::musicStream, 2500);
        }
        if (paint == 3) {
            pausedAfterQuit = audio::musicPaused(*audio::musicStream);
            platform::simulateKeyTap(platform::Key::Escape);
        }
    };
    EXPECT_EQ(app::runPlayer(0), 0);
    app::holdAtQuitClips = false;
    timeline::demoProject.clips.clear();
    timeline::demoProject.clipCount = 0;
    // Undoes the pause that the hold itself made, before the checks, so a failing one cannot leave
    // it for later tests.
    if (audio::musicPaused(*audio::musicStream)) audio::toggleMusicPause(*audio::musicStream);
    ASSERT_EQ(drawnAt.size(), 4u);
    EXPECT_EQ(drawnAt[1], 2500) << "drawn where the clip is active, and not ended";
    EXPECT_EQ(drawnAt[2], app::positionBeforeClipMs(0.01f)) << "then held at its start";
    EXPECT_EQ(drawnAt[3], drawnAt[2]);
    EXPECT_TRUE(pausedAfterQuit);
    EXPECT_EQ(timeline::timelineTime(drawnAt[2] + 1) > 0.01f, true) << "the last position before the clip";
}

// Runs in a child process. The expected way out is the player's own exit with status 0 at the
// clip; 5 means it kept painting past the clip, and 4 means that runPlayer returned instead.
void playIntoAQuitClip() {
    app::holdAtQuitClips = false;
    onPaint = [](AppWindow&, int paint) {
        if (paint == 1) {
            useQuitClip();
            audio::setMusicTimeMs(*audio::musicStream, 2500);
        }
        if (paint == 3) std::_Exit(5); // still running two paints later
    };
    app::runPlayer(0);
    std::_Exit(4);
}

TEST_F(FrameLoop, PlainPlayEndsAtAQuitClip) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(playIntoAQuitClip(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameLoop, PlayingStartsAtTheStartPosition) {
    app::playerStartMs = 4321;
    int32_t first = -1;
    onPaint = [&](AppWindow&, int) {
        if (first < 0) first = app::frameMusicMs;
        platform::simulateKeyTap(platform::Key::Escape);
    };
    // An earlier run in this process leaves the flag at 1. It is cleared so that this run goes
    // through its first frame again, and restored afterwards for later tests.
    const uint8_t done = app::firstFrameDone;
    app::firstFrameDone = 0;
    EXPECT_EQ(app::runPlayer(0), 0);
    app::firstFrameDone = done;
    app::playerStartMs = 0;
    EXPECT_EQ(first, 4321);
}

TEST(QuitHold, PositionBeforeAClipIsTheLastMillisecondNotInIt) {
    for (const float start : {0.0f, 0.01f, 0.0123457f, 0.5f, 1.0f / 3.0f, 2.75f}) {
        const int32_t ms = app::positionBeforeClipMs(start);
        // The two checks together fix one millisecond: ms is not yet past the start and ms + 1 is.
        // The starts include fractions a float cannot hold exactly, where rounding could shift the
        // answer by one.
        EXPECT_LE(timeline::timelineTime(ms), start) << start;
        EXPECT_TRUE(start <= 0.0f || timeline::timelineTime(ms + 1) > start) << start;
    }
    // Kept out of the loop because position 0 is already later than this start, so the first check
    // there would fail. The result stops at 0 and does not go negative.
    EXPECT_EQ(app::positionBeforeClipMs(-1.0f), 0);
}

} // namespace
