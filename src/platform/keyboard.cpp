// platform/keyboard: latched key state fed by an event watch.
#include "platform/keyboard.h"

#include "platform/window_internal.h"

#include <array>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// One key's state. The fields are atomic because the watch writes them on whatever thread queues
// the event while a poller reads them on another.
struct KeyLatch {
    std::atomic<bool> down{false};
    std::atomic<bool> pressed{false};
    std::atomic<int> repeats{0};
    std::atomic<uint16_t> modifiers{0}; // SDL's modifier bits at the latest press or repeat
};

std::array<KeyLatch, KeyCount> latches;
// Guards against a second watch, which would count each event twice in the repeat, motion and
// wheel sums.
bool watching = false;

// Question has no key code of its own (it is Shift+/ on one layout, a key of
// its own on another): it latches from the typed text instead.
constexpr std::array<SDL_Keycode, KeyCount> keycodes = {
    SDLK_ESCAPE, SDLK_LEFT, SDLK_RIGHT, SDLK_SPACE, SDLK_RETURN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_COMMA, SDLK_PERIOD,
    SDLK_l,      SDLK_F1,   SDLK_F12,   SDLK_UNKNOWN, SDLK_F2,   SDLK_F3,     SDLK_f,        SDLK_k,     SDLK_s,
    SDLK_z,      SDLK_d,    SDLK_DELETE, SDLK_UP,   SDLK_DOWN,   SDLK_w,      SDLK_a};
// Indexed by Key like keycodes, so a new key needs an entry at the same position in both. Only
// pushKey uses the scancodes; incoming events are matched by key code.
constexpr std::array<SDL_Scancode, KeyCount> scancodes = {
    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,   SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN,
    SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_L,
    SDL_SCANCODE_F1,     SDL_SCANCODE_F12,    SDL_SCANCODE_SLASH,   SDL_SCANCODE_F2,    SDL_SCANCODE_F3,
    SDL_SCANCODE_F,      SDL_SCANCODE_K,      SDL_SCANCODE_S,       SDL_SCANCODE_Z,     SDL_SCANCODE_D,
    SDL_SCANCODE_DELETE, SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,    SDL_SCANCODE_W,     SDL_SCANCODE_A};

// The mouse as two independent readers see it: readMouse clears pressed, pressedButtons and the
// wheel sums, readMouseMotion clears the motion sums. down and pressed repeat the MouseLeft bit of
// the two masks.
struct MouseLatch {
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<bool> down{false};
    std::atomic<bool> pressed{false};
    std::atomic<uint8_t> buttons{0};
    std::atomic<uint8_t> pressedButtons{0};
    std::atomic<float> wheelX{0.0f};
    std::atomic<float> wheelY{0.0f};
    std::atomic<int> motionX{0}; // for readMouseMotion
    std::atomic<int> motionY{0};
    std::atomic<float> motionWheel{0.0f};
};
MouseLatch mouse;

// Typed text, appended by the watch (on whatever thread queues the event) and
// taken by readTextInput; a spin flag is enough for a few bytes now and then.
struct TextLatch {
    // Guards bytes and length. The stored bytes carry no terminator; length alone marks their end
    // and stays at or below TextInputCapacity - 1.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::array<char, TextInputCapacity> bytes{};
    int length = 0;
};
TextLatch text;

// Never pump or push events while holding this: the watch may run on the same thread, reach
// appendText and spin forever on the flag its own caller holds.
void lockText() {
    while (text.busy.test_and_set(std::memory_order_acquire)) {
    }
}
void unlockText() { text.busy.clear(std::memory_order_release); }

int indexOf(SDL_Keycode code) {
    // Key::Question has SDLK_UNKNOWN in the table, so without this test every unrecognised key
    // would latch as a question mark.
    if (code == SDLK_UNKNOWN) return -1;
    for (int i = 0; i < KeyCount; ++i)
        if (keycodes[static_cast<size_t>(i)] == code) return i;
    return -1;
}

uint8_t buttonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseLeft;
    case SDL_BUTTON_MIDDLE: return MouseMiddle;
    case SDL_BUTTON_RIGHT: return MouseRight;
    case SDL_BUTTON_X1: return MouseBack;
    case SDL_BUTTON_X2: return MouseForward;
    default: return 0;
    }
}

// Whole UTF-8 characters only: a character that does not fit is dropped.
void appendText(const char* typed) {
    const size_t length = strnlen(typed, sizeof(SDL_TextInputEvent::text));
    lockText();
    // With 126 bytes stored one byte is free: a two-byte character gives fits = 1, typed[1] is a
    // continuation byte, and the loop steps back to 0, so no half character is stored.
    size_t fits = std::min(length, static_cast<size_t>(TextInputCapacity - 1 - text.length));
    while (fits > 0 && fits < length && (static_cast<unsigned char>(typed[fits]) & 0xC0) == 0x80) --fits;
    std::memcpy(text.bytes.data() + text.length, typed, fits);
    text.length += static_cast<int>(fits);
    unlockText();
    // Looks at the whole typed text, so a '?' counts as a press even when the buffer had no room
    // for it. Several in one event count once.
    if (std::memchr(typed, '?', length)) {
        KeyLatch& latch = latches[static_cast<size_t>(Key::Question)];
        latch.pressed = true;
        latch.repeats.fetch_add(1);
    }
}

// Runs as each event is queued (on the thread that queues it), before anyone
// takes it from the queue: so a down and an up between two reads still count.
int SDLCALL watchKeys(void*, SDL_Event* e) {
    switch (e->type) {
    case SDL_MOUSEMOTION:
        mouse.x = e->motion.x;
        mouse.y = e->motion.y;
        mouse.motionX.fetch_add(e->motion.xrel);
        mouse.motionY.fetch_add(e->motion.yrel);
        return 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const uint8_t bit = buttonBit(e->button.button);
        if (!bit) return 0;
        mouse.x = e->button.x;
        mouse.y = e->button.y;
        if (e->type == SDL_MOUSEBUTTONDOWN) {
            mouse.pressedButtons.fetch_or(bit);
            mouse.buttons.fetch_or(bit);
        } else {
            // ~ widens the bit to int, hence the cast back to a byte. pressedButtons is left
            // alone, so a click that is already over still reaches readMouse.
            mouse.buttons.fetch_and(static_cast<uint8_t>(~bit));
        }
        if (bit == MouseLeft) {
            if (e->type == SDL_MOUSEBUTTONDOWN) mouse.pressed = true;
            mouse.down = e->type == SDL_MOUSEBUTTONDOWN;
        }
        return 0;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its steps negated: y = -1 with FLIPPED is added as +1, which
        // keeps the sign the same for readers whatever the system's scroll setting.
        const float sign = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        mouse.wheelX = mouse.wheelX + sign * static_cast<float>(e->wheel.x);
        mouse.wheelY = mouse.wheelY + sign * static_cast<float>(e->wheel.y);
        mouse.motionWheel = mouse.motionWheel + sign * static_cast<float>(e->wheel.y);
        return 0;
    }
    case SDL_TEXTINPUT: appendText(e->text.text); return 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP: break;
    default: return 0;
    }
    const int i = indexOf(e->key.keysym.sym);
    if (i < 0) return 0;
    KeyLatch& latch = latches[static_cast<size_t>(i)];
    if (e->type == SDL_KEYDOWN) {
        // Stored before pressed, so a reader that sees the press finds the modifiers that belong
        // to it.
        latch.modifiers = e->key.keysym.mod;
        // A key held through three system repeats sets pressed once but brings repeats to 4.
        if (!e->key.repeat) latch.pressed = true;
        latch.repeats.fetch_add(1);
        latch.down = true;
    } else {
        // Only down changes on release; pressed waits for its reader, which is how a short tap
        // survives.
        latch.down = false;
    }
    return 0;
}

// Queues a made-up key event. The watch sees it during SDL_PushEvent, so once startKeyLatch has
// run the latch is up to date on return. Without the video subsystem it does nothing.
void pushKey(Key key, bool down, uint16_t mod, bool repeat = false) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e{};
    if (key == Key::Question) {
        // A typed character has no release, so a key-up for Question queues nothing.
        if (!down) return;
        e.type = SDL_TEXTINPUT;
        e.text.timestamp = SDL_GetTicks();
        e.text.text[0] = '?';
        SDL_PushEvent(&e);
        return;
    }
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.repeat = repeat ? 1 : 0;
    e.key.timestamp = SDL_GetTicks();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = keycodes[static_cast<size_t>(key)];
    e.key.keysym.scancode = scancodes[static_cast<size_t>(key)];
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

} // namespace

void startKeyLatch() {
    if (watching) return;
    SDL_AddEventWatch(watchKeys, nullptr);
    watching = true;
}

// Drops unread presses, repeats, wheel steps and text. The pointer position, each key's last
// modifiers and the sums for readMouseMotion are kept.
void clearKeyLatch() {
    for (auto& latch : latches) {
        latch.down = false;
        latch.pressed = false;
        latch.repeats = 0;
    }
    mouse.down = false;
    mouse.pressed = false;
    mouse.buttons = 0;
    mouse.pressedButtons = 0;
    mouse.wheelX = 0.0f;
    mouse.wheelY = 0.0f;
    lockText();
    text.length = 0;
    unlockText();
}

MouseState readMouse() {
    // Pumping makes SDL queue what the system has pending, which runs the watch; the values below
    // are then current.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    MouseState state;
    // exchange reads and clears in one step, so a press arriving from another thread in between is
    // not lost.
    state.pressed = mouse.pressed.exchange(false);
    state.down = mouse.down;
    state.x = mouse.x;
    state.y = mouse.y;
    state.buttons = mouse.buttons;
    state.pressedButtons = mouse.pressedButtons.exchange(0);
    state.wheelX = mouse.wheelX.exchange(0.0f);
    state.wheelY = mouse.wheelY.exchange(0.0f);
    return state;
}

void setRelativeMouseMode(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

MouseMotion readMouseMotion() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    MouseMotion m;
    m.dx = mouse.motionX.exchange(0);
    m.dy = mouse.motionY.exchange(0);
    m.wheel = mouse.motionWheel.exchange(0.0f);
    return m;
}

int readTextInput(char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    // Has to come before lockText, since pumping can call appendText, which takes the same lock.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    lockText();
    // One byte is kept for the terminator. With "a" and a two-byte character stored and capacity
    // 3, n starts at 2, falls on a continuation byte and drops to 1; the second character waits
    // for the next call. A buffer too small for the next character yields 0 and leaves it stored,
    // so give at least 5 bytes.
    int n = std::min(text.length, capacity - 1);
    while (n > 0 && n < text.length && (static_cast<unsigned char>(text.bytes[static_cast<size_t>(n)]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.bytes.data(), static_cast<size_t>(n));
    std::memmove(text.bytes.data(), text.bytes.data() + n, static_cast<size_t>(text.length - n));
    text.length -= n;
    unlockText();
    out[n] = '\0';
    return n;
}

// Asks SDL's own keyboard state, not the latches, so the modifiers given to simulated keys do not
// show here; keyModifiers returns those.
Modifiers currentModifiers() {
    Modifiers m;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return m;
    SDL_PumpEvents();
    const SDL_Keymod mod = SDL_GetModState();
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    return m;
}

// Does not pump, so read the key first and then ask for its modifiers. For Key::Question all three
// are false, as text input carries none.
Modifiers keyModifiers(Key key) {
    const uint16_t mod = latches[static_cast<size_t>(key)].modifiers;
    Modifiers m;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    return m;
}

int keyRepeatsSinceLastRead(Key key) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    return latches[static_cast<size_t>(key)].repeats.exchange(0);
}

// Shares the pressed flag with keyPressedSinceLastRead: whichever reads first takes the press. A
// finished tap gives 0x0001, a fresh hold 0x8001 and later reads of that hold 0x8000, which is
// negative as int16_t, so test bits or non-zero rather than > 0.
int16_t asyncKeyState(Key key) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    KeyLatch& latch = latches[static_cast<size_t>(key)];
    int16_t state = latch.pressed.exchange(false) ? KeyPressedBit : 0;
    if (latch.down) state = static_cast<int16_t>(state | KeyDownBit);
    return state;
}

bool keyPressedSinceLastRead(Key key) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    return latches[static_cast<size_t>(key)].pressed.exchange(false);
}

namespace {
uint16_t alone(bool alt) { return alt ? KMOD_LALT : KMOD_NONE; }
uint16_t sdlModifiers(Modifiers m) {
    return static_cast<uint16_t>((m.shift ? KMOD_LSHIFT : 0) | (m.ctrl ? KMOD_LCTRL : 0) | (m.alt ? KMOD_LALT : 0));
}
} // namespace

void simulateKeyDown(Key key, bool alt) { pushKey(key, true, alone(alt)); }
void simulateKeyUp(Key key) { pushKey(key, false, KMOD_NONE); }
void simulateKeyRepeat(Key key) { pushKey(key, true, KMOD_NONE, true); }
void simulateKeyTap(Key key, bool alt) {
    pushKey(key, true, alone(alt));
    pushKey(key, false, alone(alt));
}
void simulateKeyTap(Key key, Modifiers held) {
    pushKey(key, true, sdlModifiers(held));
    pushKey(key, false, sdlModifiers(held));
}
// Takes the same path as real typing, so a '?' in it also latches Key::Question. Text longer than
// SDL's event field is cut.
void simulateTextInput(const char* typed) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !typed) return;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.timestamp = SDL_GetTicks();
    std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
    SDL_PushEvent(&e);
}
void simulateMouseWheel(int x, int y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}
// Expects a single button, not a mask: a value matching none of the first four is sent as X2. The
// position given also becomes the latched pointer position.
void simulateMouseButton(MouseButton button, bool down, int x, int y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = button == MouseLeft     ? SDL_BUTTON_LEFT
                      : button == MouseMiddle ? SDL_BUTTON_MIDDLE
                      : button == MouseRight  ? SDL_BUTTON_RIGHT
                      : button == MouseBack   ? SDL_BUTTON_X1
                                              : SDL_BUTTON_X2;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

} // namespace platform
