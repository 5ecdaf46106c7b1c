// Windows, GL contexts and the full-screen display mode on the offscreen driver.
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace platform;

// Checks the platform layer through state that outlives a single call: a GL context handed between
// windows, the display mode, the cursor counter and the message box text. The fixture registers
// one window class for its whole suite, and make() creates windows under that class name, so it
// works only after the suite setup. Display mode and cursor counter belong to the process, so the
// tests that change them put them back. The exit test needs a child process because its subject
// ends the process.
intptr_t plain(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return defaultWindowProcedure(w, m, wp, lp); }

WindowHandle make(int w, int h, bool fullscreen = false) {
    WindowRequest request;
    request.className = "WindowTest";
    request.title = "demo";
    request.width = w;
    request.height = h;
    request.fullscreen = fullscreen;
    return createWindow(request);
}

class Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useOffscreenVideo();
        ASSERT_TRUE(registerWindowClass(WindowClass{"WindowTest", plain}));
    }
    // Reads from the current context, with y counted from the bottom row. The array starts zeroed,
    // so a read that fails yields zeros and not stray bytes.
    static std::array<uint8_t, 4> pixel(int x, int y) {
        std::array<uint8_t, 4> p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

TEST_F(Windows, AContextMovesToTheNextWindowWithItsDisplayLists) {
    const WindowHandle first = make(64, 64);
    ASSERT_NE(first, NoWindow);
    GLContextHandle context = createGLContext(first);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(first, context));
    // The list lives in the context, not in the window, which is what lets it survive the first
    // window. GL_COMPILE only records the commands, so nothing is drawn until glCallList.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glColor3f(1, 0, 0);
    glRectf(-1, -1, 1, 1);
    glEndList();
    // The context is released before its window goes away, so it is not current on a destroyed
    // window.
    ASSERT_TRUE(makeCurrent(first, nullptr));
    destroyWindow(first);

    const WindowHandle second = make(64, 64);
    ASSERT_NE(second, NoWindow);
    ASSERT_TRUE(makeCurrent(second, context));
    glViewport(0, 0, 64, 64);
    // Clearing to blue makes the check decisive: if the list did not draw, the pixel would read
    // red 0 and blue 255, not the expected 255 and 0.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(glIsList(list));
    glCallList(list);
    const auto p = pixel(32, 32);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[2], 0);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(depthBits, 16);
    makeCurrent(second, nullptr);
    deleteGLContext(context);
    destroyWindow(second);
}

TEST_F(Windows, FullScreenSetsTheReservedModeAndDestroyGivesTheDesktopBack) {
    // The desktop size is read first, so the final comparison works on whatever size the driver
    // reports.
    int desktopW = 0, desktopH = 0;
    ASSERT_TRUE(currentDisplaySize(desktopW, desktopH));
    EXPECT_TRUE(hasDisplayMode(640, 480, 32));
    EXPECT_FALSE(hasDisplayMode(640, 480, 16)) << "nor another depth";
    EXPECT_FALSE(displayModeChanged()) << "asking reserves nothing";
    // This only reserves the mode. It takes effect at showWindow, so the order reserve, create,
    // show matters.
    ASSERT_TRUE(changeDisplayMode(640, 480, 32));
    const WindowHandle w = make(640, 480, true);
    ASSERT_NE(w, NoWindow);
    EXPECT_FALSE(displayModeChanged()) << "the mode changes when the window is shown";
    showWindow(w);
    EXPECT_TRUE(displayModeChanged());
    int width = 0, height = 0;
    ASSERT_TRUE(currentDisplaySize(width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    destroyWindow(w);
    restoreDisplayMode();
    EXPECT_FALSE(displayModeChanged());
    ASSERT_TRUE(currentDisplaySize(width, height));
    EXPECT_EQ(width, desktopW);
    EXPECT_EQ(height, desktopH);
}

// Run in a child: exit() with a full-screen window still up. The check is an
// exit handler registered before the platform's, so it runs after it.
void exitWhileFullScreen() {
    // Static because a lambda passed to atexit cannot capture, and because the values must outlive
    // this function.
    static int desktopW, desktopH;
    currentDisplaySize(desktopW, desktopH);
    std::atexit([] {
        int w = 0, h = 0;
        currentDisplaySize(w, h);
        // _Exit sets the final status in place of the 0 given to std::exit and runs no further
        // handlers. Code 3 means the desktop size did not come back; 4 and 5 mark a refused mode
        // and a mode that never took effect.
        std::_Exit(w == desktopW && h == desktopH ? 0 : 3);
    });
    if (!changeDisplayMode(800, 600, 32)) std::_Exit(4);
    const WindowHandle window = make(800, 600, true);
    showWindow(window);
    int w = 0, h = 0;
    currentDisplaySize(w, h);
    // Without this check, a mode that never changed would pass as one that was restored.
    if (w != 800) std::_Exit(5);
    std::exit(0);
}

TEST_F(Windows, ExitWithAChangedModeRestoresTheDesktop) {
    // In this style the child starts the test program afresh and runs the test from its beginning,
    // suite setup included.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileFullScreen(), ::testing::ExitedWithCode(0), "");
}

TEST(Cursor, CounterShowsTheCursorAtZeroAndAbove) {
    EXPECT_TRUE(isCursorShown());
    // showCursor returns the counter after the change, so the calls go 0, -1, -2, -1, 0.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_FALSE(isCursorShown());
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_FALSE(isCursorShown()) << "one show does not undo two hides";
    EXPECT_EQ(showCursor(true), 0);
    EXPECT_TRUE(isCursorShown());
    // Held shown (the overlay), the cursor shows whatever the counter says.
    EXPECT_EQ(showCursor(false), -1);
    holdCursorShown(true);
    EXPECT_TRUE(isCursorShown());
    EXPECT_EQ(showCursor(false), -2) << "the counter still counts";
    // Holding overrides visibility without touching the counter, so on release the cursor is
    // hidden again at -2. The two shows below bring it back to 0 for later tests.
    holdCursorShown(false);
    EXPECT_FALSE(isCursorShown());
    showCursor(true);
    showCursor(true);
}

TEST(MessageBox, OneLineOnStandardErrorWithoutADisplay) {
    struct Case { const char* text; const char* caption; const char* line; };
    const Case cases[] = {
        {"Mode Switch Failed.\nPlease restart the program!", "Error",
         "demoplay: Error: Mode Switch Failed. Please restart the program!"},
        {"Missing extension", "", "demoplay: Missing extension"},
        {"x", nullptr, "demoplay: x"},
    };
    // A line break in the text becomes a space, and an empty or null caption drops its separator
    // too.
    for (const auto& c : cases) {
        char line[256];
        formatMessageBoxLine(line, sizeof line, c.text, c.caption);
        EXPECT_STREQ(line, c.line);
    }
    char tiny[8];
    // Eight bytes hold seven characters and the terminator. The result is the length written, not
    // the length the full line would have had.
    EXPECT_EQ(formatMessageBoxLine(tiny, sizeof tiny, "long text", "Error"), 7);
    EXPECT_STREQ(tiny, "demopla");

    // This test does not use the window fixture, so it selects the offscreen driver itself.
    useOffscreenVideo();
    ::testing::internal::CaptureStderr();
    showMessageBox("Error: Can't create a Window", "Error", MessageBoxIcon::Warning);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "demoplay: Error: Error: Can't create a Window\n");
}

} // namespace
