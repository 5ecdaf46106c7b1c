// The message queue with real windows on the offscreen video driver.
#include "platform/messages.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;

// Filled only by recordingProcedure. The tests take queued messages with peekMessage and never
// dispatch them, so what lands here was handed straight to the procedure, as Create is.
std::vector<Message> received;
intptr_t lastCreateParameter = 0;
// Chooses how recordingProcedure answers SysCommand: true ends the command there with 0, false
// lets it go on to defaultWindowProcedure.
bool swallowScreenSaver = true;

intptr_t recordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    received.push_back(Message{window, message, wParam, lParam});
    if (message == Msg::Create) lastCreateParameter = lParam;
    if (message == Msg::SysCommand && swallowScreenSaver) return 0;
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// Gives each test a fresh, still hidden window of one shared class. Tests that want paints must
// call showWindow themselves.
class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useOffscreenVideo();
        ASSERT_TRUE(registerWindowClass(WindowClass{"MessagesTest", recordingProcedure}));
    }
    // The shared state is reset before createWindow because Create arrives during that call.
    // Clearing afterwards would lose the message the first test looks for.
    void SetUp() override {
        received.clear();
        swallowScreenSaver = true;
        WindowRequest request;
        request.className = "MessagesTest";
        request.title = "test";
        request.width = 64;
        request.height = 48;
        request.createParameter = 1234;
        window = createWindow(request);
        ASSERT_NE(window, NoWindow);
    }
    // Destroys whatever window holds at the end, so a test that replaces its window stores the new
    // handle there. The drain keeps leftovers from reaching the next test.
    void TearDown() override {
        destroyWindow(window);
        drain();
    }
    // Everything queued for the window, paint excluded.
    std::vector<Message> drain() {
        // Paint comes only once nothing else is queued, so meeting one means the rest has been
        // taken. Without that stop the loop would never end for a shown window, whose paints keep
        // coming.
        std::vector<Message> out;
        Message m;
        while (peekMessage(m, NoWindow, true) && m.message != Msg::Paint) out.push_back(m);
        return out;
    }
    WindowHandle window = NoWindow;
};

TEST_F(Messages, CreateIsDeliveredWithTheParameterBeforeCreateReturns) {
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().message, Msg::Create);
    EXPECT_EQ(lastCreateParameter, 1234);
}

TEST_F(Messages, PaintsComeOnlyWhenShownAndNothingElseIsQueued) {
    Message m;
    EXPECT_FALSE(peekMessage(m, window, true)) << "a hidden window gets no paint";
    showWindow(window);
    // Clears what showing the window queued, so that the posted message is the next one out.
    drain();
    ASSERT_TRUE(postMessage(window, Msg::User + 7, 3, 4));
    ASSERT_TRUE(peekMessage(m, window, true));
    EXPECT_EQ(m.message, Msg::User + 7);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.lParam, 4);
    // The window is never validated: the paint stays, one after another.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peekMessage(m, window, true));
        EXPECT_EQ(m.message, Msg::Paint);
    }
}

TEST_F(Messages, MinimiseStopsPaintsAndRestoreBringsThemBackWithTheSize) {
    showWindow(window);
    drain();
    simulateWindowEvent(window, WindowEvent::Minimised);
    Message m;
    ASSERT_TRUE(peekMessage(m, window, true));
    EXPECT_EQ(m.message, Msg::Size);
    EXPECT_EQ(m.wParam, SizeMinimised);
    EXPECT_FALSE(peekMessage(m, window, true)) << "no paint while minimised";
    EXPECT_TRUE(isWindowMinimised(window));

    simulateWindowEvent(window, WindowEvent::Restored, 320, 200);
    ASSERT_TRUE(peekMessage(m, window, true));
    EXPECT_EQ(m.message, Msg::Size);
    EXPECT_EQ(m.wParam, SizeRestored);
    // Size packs the width into the low 16 bits of lParam and the height into the high 16: 320 by
    // 200 arrives as 200 * 65536 + 320 = 13107520.
    EXPECT_EQ(lowWord(m.lParam), 320);
    EXPECT_EQ(highWord(m.lParam), 200);
    ASSERT_TRUE(peekMessage(m, window, true));
    EXPECT_EQ(m.message, Msg::Paint);
}

TEST_F(Messages, SizeKindsFollowTheWindowState) {
    showWindow(window);
    drain();
    // Resized carries no state of its own, so its Size kind comes from the last Maximised or
    // Restored: 120 by 90 still reports SizeMaximised, 70 by 50 reports SizeRestored.
    simulateWindowEvent(window, WindowEvent::Maximised, 100, 80);
    simulateWindowEvent(window, WindowEvent::Resized, 120, 90);   // still maximised
    simulateWindowEvent(window, WindowEvent::Restored, 60, 40);
    simulateWindowEvent(window, WindowEvent::Resized, 70, 50);    // restored now
    simulateWindowEvent(window, WindowEvent::CloseRequested);
    const auto got = drain();
    struct Expected { uint32_t message; uintptr_t kind; int w, h; };
    const Expected expected[] = {{Msg::Size, SizeMaximised, 100, 80}, {Msg::Size, SizeMaximised, 120, 90},
                                 {Msg::Size, SizeRestored, 60, 40},   {Msg::Size, SizeRestored, 70, 50},
                                 {Msg::Close, 0, 0, 0}};
    // Must stop the test on a mismatch, since the loop indexes expected by the size of got.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << i;
        EXPECT_EQ(got[i].wParam, expected[i].kind) << i;
        EXPECT_EQ(lowWord(got[i].lParam), expected[i].w) << i;
        EXPECT_EQ(highWord(got[i].lParam), expected[i].h) << i;
    }
}

TEST_F(Messages, AltEnterPostsTheToggleAndPlainEnterDoesNot) {
    // Pushes a raw SDL key event, so the translation from SDL events to messages is tested too.
    // Its windowID stays 0, yet the toggle must name the fixture's window.
    auto pushReturn = [](Uint16 mod, Uint8 repeat) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    drain();
    pushReturn(KMOD_NONE, 0);
    pushReturn(KMOD_LALT, 1); // auto-repeat of a held key: not a new request
    EXPECT_TRUE(drain().empty());
    pushReturn(KMOD_RALT, 0);
    const auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, Msg::ToggleFullscreen);
    EXPECT_EQ(got[0].window, window);
}

TEST_F(Messages, MessagesOfADestroyedWindowAreDroppedAndHandlesAreNotReused) {
    const WindowHandle old = window;
    // Posted while the old window still exists, so the message is already queued when its window
    // goes away.
    postMessage(old, Msg::Quit, 0, 0);
    destroyWindow(old);
    WindowRequest request;
    request.className = "MessagesTest";
    request.width = 32;
    request.height = 32;
    window = createWindow(request);
    ASSERT_NE(window, NoWindow);
    EXPECT_NE(window, old);
    EXPECT_FALSE(isWindow(old));
    Message m;
    EXPECT_FALSE(peekMessage(m, NoWindow, true)) << "the quit addressed to the old window must not reach the new one";
}

TEST_F(Messages, WaitWakesForAMessagePostedFromAnotherThread) {
    drain();
    // Static so that the timer's lambda can use it without a capture; only a captureless lambda
    // converts to the plain function pointer SDL_AddTimer takes.
    static WindowHandle target;
    target = window;
    // SDL runs timer callbacks on a thread of its own. The 30 ms delay gives the loop below time
    // to be waiting when the post comes.
    const SDL_TimerID timer = SDL_AddTimer(
        30, [](Uint32, void*) -> Uint32 {
            postMessage(target, Msg::Close, 0, 0);
            // Returning 0 cancels the timer, so Close is posted once.
            return 0;
        },
        nullptr);
    // SDL_AddTimer returns 0 on failure. No message would then come, and the wait below would not
    // end.
    ASSERT_NE(timer, 0);
    Message m;
    while (!peekMessage(m, window, true)) waitMessage();
    EXPECT_EQ(m.message, Msg::Close);
}

TEST_F(Messages, ScreenSaverStaysOffUnlessTheProcedureDefersTheCommand) {
    showWindow(window);
    EXPECT_FALSE(isScreenSaverAllowed());
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    destroyWindow(window);
    EXPECT_TRUE(isScreenSaverAllowed()) << "given back when no window is shown";

    // Set before the new window is shown, because recordingProcedure reads it at the moment
    // SysCommand arrives.
    swallowScreenSaver = false;
    WindowRequest request;
    request.className = "MessagesTest";
    request.width = 32;
    request.height = 32;
    window = createWindow(request);
    showWindow(window);
    EXPECT_TRUE(isScreenSaverAllowed());
}

TEST(WindowClasses, NamesAreUniqueAndReusableAfterUnregistering) {
    // This test stands outside the fixture, so it has to select the offscreen driver itself.
    useOffscreenVideo();
    EXPECT_FALSE(registerWindowClass(WindowClass{"", recordingProcedure}));
    EXPECT_FALSE(registerWindowClass(WindowClass{"NoProcedure", nullptr}));
    ASSERT_TRUE(registerWindowClass(WindowClass{"Twice", recordingProcedure}));
    EXPECT_FALSE(registerWindowClass(WindowClass{"Twice", recordingProcedure}));
    EXPECT_TRUE(unregisterWindowClass("Twice"));
    EXPECT_FALSE(unregisterWindowClass("Twice"));
    EXPECT_TRUE(registerWindowClass(WindowClass{"Twice", recordingProcedure}));
    WindowRequest request;
    request.className = "Unknown";
    request.width = 8;
    request.height = 8;
    EXPECT_EQ(createWindow(request), NoWindow);
}

} // namespace
