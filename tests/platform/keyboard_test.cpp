// The key latch on the real event queue (offscreen video driver).
#include "platform/keyboard.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace platform;

intptr_t ignore(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

class Keyboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useOffscreenVideo();
        ASSERT_TRUE(registerWindowClass(WindowClass{"KeyboardTest", ignore}));
    }
    // Queue and latch belong to the process, not the fixture, so what an earlier test left in them
    // would otherwise show up here.
    void SetUp() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        clearKeyLatch();
    }
};

TEST_F(Keyboard, ATapBetweenTwoReadsIsSeenOnce) {
    simulateKeyTap(Key::Escape);
    // The key is already up when it is read, so the press bit comes without the down bit. Reading
    // clears it.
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
    // The press latch has just been read and the key is still down, so this hand-made event,
    // marked by repeat = 1, is the only thing that could set the latch again.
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
    // Two taps make two downs and two ups, hence 4. With a null buffer and SDL_PEEKEVENT the call
    // counts matching events and leaves them queued.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 4);
}

TEST_F(Keyboard, RepeatsCountEveryPressAndRepeatWhilePressesCountOnce) {
    simulateKeyDown(Key::Up);
    simulateKeyRepeat(Key::Up);
    simulateKeyRepeat(Key::Up);
    // One press plus two repeats.
    EXPECT_EQ(keyRepeatsSinceLastRead(Key::Up), 3);
    EXPECT_EQ(keyRepeatsSinceLastRead(Key::Up), 0);
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Up)) << "the press latch is read on its own";
    EXPECT_FALSE(keyPressedSinceLastRead(Key::Up));
    simulateKeyUp(Key::Up);
}

TEST_F(Keyboard, ModifiersAreThoseHeldAtThePress) {
    simulateKeyTap(Key::Z, Modifiers{true, true, false});
    simulateKeyTap(Key::S, Modifiers{false, true, false});
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Z));
    // Modifiers are kept per key: S was tapped later without shift, yet Z still reports it. They
    // also outlive the read of the press latch.
    const Modifiers z = keyModifiers(Key::Z);
    EXPECT_TRUE(z.shift && z.ctrl && !z.alt);
    const Modifiers s = keyModifiers(Key::S);
    EXPECT_TRUE(!s.shift && s.ctrl && !s.alt);
    simulateKeyTap(Key::Z);
    EXPECT_FALSE(keyModifiers(Key::Z).ctrl) << "the latest press counts";
}

TEST_F(Keyboard, EveryMouseButtonAndTheWheelLatch) {
    simulateMouseButton(MouseRight, true, 30, 40);
    simulateMouseButton(MouseRight, false, 30, 40);
    simulateMouseButton(MouseMiddle, true, 31, 41);
    simulateMouseWheel(0, 1);
    simulateMouseWheel(0, 2);
    simulateMouseWheel(-1, 0);
    MouseState m = readMouse();
    // The right button went down and up before the read, so only pressedButtons shows it; the
    // middle one is still held and appears in both. Wheel steps add up per axis: 1 + 2 = 3 for y,
    // -1 for x.
    EXPECT_EQ(m.pressedButtons, MouseRight | MouseMiddle);
    EXPECT_EQ(m.buttons, MouseMiddle);
    EXPECT_FALSE(m.pressed) << "the left button was not touched";
    EXPECT_EQ(m.wheelY, 3.0f);
    EXPECT_EQ(m.wheelX, -1.0f);
    EXPECT_EQ(m.x, 31);
    m = readMouse();
    EXPECT_EQ(m.pressedButtons, 0);
    EXPECT_EQ(m.wheelY, 0.0f);
    simulateMouseButton(MouseMiddle, false, 31, 41);
}

TEST_F(Keyboard, TypedTextIsReadOnceInWholeCharacters) {
    simulateTextInput("ab");
    simulateTextInput("\xc3\xa9?"); // e acute, then '?', which also latches its key
    char out[16];
    // The result counts bytes, not characters: two for ab, two for the accented letter, one for
    // the question mark.
    EXPECT_EQ(readTextInput(out, sizeof out), 5);
    EXPECT_STREQ(out, "ab\xc3\xa9?");
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Question));
    EXPECT_EQ(readTextInput(out, sizeof out), 0);
    simulateTextInput("x\xc3\xa9");
    // The capacity of 3 includes the terminator. The x and the two-byte letter would need 4, so
    // only x is returned and the letter's bytes come with the next read.
    EXPECT_EQ(readTextInput(out, 3), 1) << "a character that does not fit stays for the next read";
    EXPECT_STREQ(out, "x");
    EXPECT_EQ(readTextInput(out, sizeof out), 2);
}

} // namespace

namespace {

// '?' is whatever key the layout types it with: the typed text latches it.
TEST_F(Keyboard, TypedQuestionMarkLatchesItsKey) {
    // A slash alone must not latch, though it shares a key with the question mark on a US layout;
    // the last text has the mark past its first character. Each check reads the latch and so
    // clears it for the next text.
    for (const char* text : {"?", "/", "a?"}) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
        EXPECT_EQ(keyPressedSinceLastRead(Key::Question), std::strchr(text, '?') != nullptr) << text;
    }
    simulateKeyTap(Key::Question);
    EXPECT_TRUE(keyPressedSinceLastRead(Key::Question)) << "a layout with a key of its own for it";
}

} // namespace
