// platform/keyboard: asynchronous key state for the keys the player and its
// editor poll, the modifiers, the mouse (every button, the wheel) and typed
// text. Polling the keyboard state alone misses a tap that starts and ends
// between two polls (a frame can take long, the first one takes seconds), so
// every key-down event is latched until the key is read.
//
// Owns: the latch table and the mouse latch, fed by an event watch that sees
// each key and mouse event as the system queues it, whatever else reads the queue.
#pragma once
#include <cstdint>

namespace platform {

enum class Key : int {
    Escape = 0,
    Left = 1,
    Right = 2,
    Space = 3,
    Return = 4,
    PageUp = 5,
    PageDown = 6,
    Comma = 7,
    Period = 8,
    L = 9,
    F1 = 10,
    F12 = 11,
    Question = 12, // '?', latched from text input (its key differs between layouts)
    F2 = 13,
    F3 = 14,
    F = 15,
    K = 16,
    S = 17,
    Z = 18,
    D = 19,
    Delete = 20,
    Up = 21,
    Down = 22,
    W = 23,
    A = 24,
};
inline constexpr int KeyCount = 25;

inline constexpr int16_t KeyDownBit = static_cast<int16_t>(0x8000);
inline constexpr int16_t KeyPressedBit = 0x0001;

// KeyDownBit while the key is down, KeyPressedBit when it went down since the
// last read of that key (the read clears it). Non-zero means "act on it".
// Fetches pending system events first, so it sees keys even inside a long frame.
int16_t asyncKeyState(Key key);
// True once per press: the key went down since the last read (holding does not repeat).
bool keyPressedSinceLastRead(Key key);
// Presses and the system's key repeats since the last call for that key (the
// call clears them): what a held arrow that nudges should count. Separate
// from the press latch, so both readers see every press.
int keyRepeatsSinceLastRead(Key key);

// Shift, Ctrl and Alt as held now (either side).
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
Modifiers currentModifiers();
// The modifiers held at the key's latest press or repeat: Ctrl+Z tapped between
// two frames is still Ctrl+Z when read after Ctrl is let go.
Modifiers keyModifiers(Key key);

// The mouse buttons, as bits of MouseState::buttons and ::pressedButtons.
enum MouseButton : uint8_t {
    MouseLeft = 1,
    MouseMiddle = 2,
    MouseRight = 4,
    MouseBack = 8,
    MouseForward = 16,
};
inline constexpr int MouseButtonCount = 5;

// The pointer in window pixels (top-left origin) and the buttons. `pressed`
// (left) and pressedButtons are set when a button went down since the last
// read (the read clears them), so a click that ends between two reads still
// counts; the wheel is the sum of its steps since the last read (y > 0 away
// from the user, x > 0 to the right).
struct MouseState {
    int x = 0;
    int y = 0;
    bool down = false;    // the left button
    bool pressed = false; // the left button
    uint8_t buttons = 0;        // MouseButton bits held
    uint8_t pressedButtons = 0; // MouseButton bits that went down
    float wheelX = 0.0f;
    float wheelY = 0.0f;
};
MouseState readMouse();

// Relative mouse mode: the pointer is hidden and held in the window, and
// motion is reported however far it goes (for mouse look).
void setRelativeMouseMode(bool on);
// Motion (pixels, right and down) and wheel steps (away from the user) since
// the last call; a reader of its own, so readMouse's readers keep theirs.
struct MouseMotion {
    int dx = 0;
    int dy = 0;
    float wheel = 0.0f;
};
MouseMotion readMouseMotion();

// Text typed since the last read, UTF-8, into out (always terminated); returns
// its length in bytes. Holds TextInputCapacity bytes; more is dropped whole
// characters at a time.
inline constexpr int TextInputCapacity = 128;
int readTextInput(char* out, int capacity);

// Starts the latch (registerWindowClass does it; idempotent).
void startKeyLatch();
// Forgets every latched press and held key.
void clearKeyLatch();

// Simulated key events through the system event queue, for tests and tools.
void simulateKeyDown(Key key, bool alt = false);
void simulateKeyUp(Key key);
// Down then up, before anyone polls: a tap.
void simulateKeyTap(Key key, bool alt = false);
// A repeat of a held key, as the system sends it.
void simulateKeyRepeat(Key key);
void simulateKeyTap(Key key, Modifiers held);
void simulateTextInput(const char* typed);
void simulateMouseWheel(int x, int y);
void simulateMouseButton(MouseButton button, bool down, int x, int y);

} // namespace platform
