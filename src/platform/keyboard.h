// platform/keyboard: asynchronous key state for the few keys the player
// polls, and the mouse the overlay reads. Polling the keyboard state alone misses a tap that starts and ends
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
    Question = 12, // '?' however the layout makes it (the text typed)
};
inline constexpr int KeyCount = 13;

inline constexpr int16_t KeyDownBit = static_cast<int16_t>(0x8000);
inline constexpr int16_t KeyPressedBit = 0x0001;

// KeyDownBit while the key is down, KeyPressedBit when it went down since the
// last read of that key (the read clears it). Non-zero means "act on it".
// Fetches pending system events first, so it sees keys even inside a long frame.
int16_t asyncKeyState(Key key);
// True once per press: the key went down since the last read (holding does not repeat).
bool keyPressedSinceLastRead(Key key);

// The left mouse button and the pointer in window pixels (top-left origin).
// `pressed` is set when the button went down since the last read (the read
// clears it), so a click that ends between two reads still counts.
struct MouseState {
    int x = 0;
    int y = 0;
    bool down = false;
    bool pressed = false;
};
MouseState readMouse();

// Starts the latch (registerWindowClass does it; idempotent).
void startKeyLatch();
// Forgets every latched press and held key.
void clearKeyLatch();

// Simulated key events through the system event queue, for tests and tools.
void simulateKeyDown(Key key, bool alt = false);
void simulateKeyUp(Key key);
// Down then up, before anyone polls: a tap.
void simulateKeyTap(Key key, bool alt = false);

} // namespace platform
