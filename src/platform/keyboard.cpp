// platform/keyboard: latched key state fed by an event watch.
#include "platform/keyboard.h"

#include "platform/window_internal.h"

#include <array>
#include <atomic>

namespace platform {

namespace {

struct KeyLatch {
    std::atomic<bool> down{false};
    std::atomic<bool> pressed{false};
};

std::array<KeyLatch, KeyCount> latches;
bool watching = false;

constexpr std::array<SDL_Keycode, KeyCount> keycodes = {SDLK_ESCAPE, SDLK_LEFT,     SDLK_RIGHT,  SDLK_SPACE,
                                                        SDLK_RETURN, SDLK_PAGEUP,   SDLK_PAGEDOWN, SDLK_COMMA,
                                                        SDLK_PERIOD, SDLK_l,        SDLK_F1,     SDLK_F12,
                                                        SDLK_QUESTION};
constexpr std::array<SDL_Scancode, KeyCount> scancodes = {
    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT,  SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_RETURN, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_COMMA,
    SDL_SCANCODE_PERIOD, SDL_SCANCODE_L,     SDL_SCANCODE_F1,    SDL_SCANCODE_F12,
    SDL_SCANCODE_SLASH};

struct MouseLatch {
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<bool> down{false};
    std::atomic<bool> pressed{false};
};
MouseLatch mouse;

int indexOf(SDL_Keycode code) {
    for (int i = 0; i < KeyCount; ++i)
        if (keycodes[static_cast<size_t>(i)] == code) return i;
    return -1;
}

// Runs as each event is queued (on the thread that queues it), before anyone
// takes it from the queue: so a down and an up between two reads still count.
int SDLCALL watchKeys(void*, SDL_Event* e) {
    switch (e->type) {
    case SDL_MOUSEMOTION:
        mouse.x = e->motion.x;
        mouse.y = e->motion.y;
        return 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e->button.button != SDL_BUTTON_LEFT) return 0;
        mouse.x = e->button.x;
        mouse.y = e->button.y;
        if (e->type == SDL_MOUSEBUTTONDOWN) mouse.pressed = true;
        mouse.down = e->type == SDL_MOUSEBUTTONDOWN;
        return 0;
    case SDL_TEXTINPUT:
        // '?' is Shift+/ on one layout and another key on the next: the typed
        // text says it was asked for, whichever key made it.
        if (e->text.text[0] == '?' && e->text.text[1] == '\0')
            latches[static_cast<size_t>(Key::Question)].pressed = true;
        return 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP: break;
    default: return 0;
    }
    const int i = indexOf(e->key.keysym.sym);
    if (i < 0) return 0;
    KeyLatch& latch = latches[static_cast<size_t>(i)];
    if (e->type == SDL_KEYDOWN) {
        if (!e->key.repeat) latch.pressed = true;
        latch.down = true;
    } else {
        latch.down = false;
    }
    return 0;
}

void pushKey(Key key, bool down, bool alt) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = keycodes[static_cast<size_t>(key)];
    e.key.keysym.scancode = scancodes[static_cast<size_t>(key)];
    e.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
    SDL_PushEvent(&e);
}

} // namespace

void startKeyLatch() {
    if (watching) return;
    SDL_AddEventWatch(watchKeys, nullptr);
    watching = true;
}

void clearKeyLatch() {
    for (auto& latch : latches) {
        latch.down = false;
        latch.pressed = false;
    }
    mouse.down = false;
    mouse.pressed = false;
}

MouseState readMouse() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    MouseState state;
    state.pressed = mouse.pressed.exchange(false);
    state.down = mouse.down;
    state.x = mouse.x;
    state.y = mouse.y;
    return state;
}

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

void simulateKeyDown(Key key, bool alt) { pushKey(key, true, alt); }
void simulateKeyUp(Key key) { pushKey(key, false, false); }
void simulateKeyTap(Key key, bool alt) {
    pushKey(key, true, alt);
    pushKey(key, false, alt);
}

} // namespace platform
