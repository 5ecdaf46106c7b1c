// The key latch on the real event queue (offscreen video driver).
#include "platform/keyboard.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace platform;

intptr_t ignore(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

class Keyboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useOffscreenVideo();
        ASSERT_TRUE(registerWindowClass(WindowClass{"KeyboardTest", ignore}));
    }
    void SetUp() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        clearKeyLatch();
    }
};

TEST_F(Keyboard, ATapBetweenTwoReadsIsSeenOnce) {
    simulateKeyTap(Key::Escape);
    EXPECT_EQ(asyncKeyState(Key::Escape), KeyPressedBit);
    EXPECT_EQ(asyncKeyState(Key::Escape), 0);
    EXPECT_EQ(asyncKeyState(Key::Left), 0) << "other keys are untouched";
}

TEST_F(Keyboard, AHeldKeyStaysDownUntilReleased) {
    simulateKeyDown(Key::Right);
    EXPECT_EQ(asyncKeyState(Key::Right), static_cast<int16_t>(KeyDownBit | KeyPressedBit));
    EXPECT_EQ(asyncKeyState(Key::Right), KeyDownBit);
    simulateKeyUp(Key::Right);
    EXPECT_EQ(asyncKeyState(Key::Right), 0);
}

TEST_F(Keyboard, AutoRepeatIsNotANewPress) {
    simulateKeyDown(Key::Space);
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Space));
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&repeat);
    EXPECT_FALSE(keyPressedSinceLastRead(Key::Space));
    simulateKeyUp(Key::Space);
    simulateKeyTap(Key::Space);
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Space));
}

TEST_F(Keyboard, KeysStillLatchWhileNobodyTakesEventsFromTheQueue) {
    // A long frame pumps nothing; the latch must see the tap anyway, and the
    // events must still be in the queue for the message pump afterwards.
    simulateKeyTap(Key::Left);
    simulateKeyTap(Key::Left);
    EXPECT_NE(asyncKeyState(Key::Left), 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 4);
}

} // namespace

namespace {

// '?' is whatever key the layout types it with: the typed text latches it.
TEST_F(Keyboard, TypedQuestionMarkLatchesItsKey) {
    for (const char* text : {"?", "/", "??"}) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
        EXPECT_EQ(keyPressedSinceLastRead(Key::Question), text[0] == '?' && !text[1]) << text;
    }
    simulateKeyTap(Key::Question);
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Question)) << "a layout with a key of its own for it";
}

} // namespace
