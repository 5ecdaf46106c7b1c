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

constexpr std::array<SDL_Keycode, KeyCount> keycodes = {SDLK_ESCAPE, SDLK_LEFT, SDLK_RIGHT, SDLK_SPACE, SDLK_RETURN};
constexpr std::array<SDL_Scancode, KeyCount> scancodes = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                                                          SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN};

int indexOf(SDL_Keycode code) {
    for (int i = 0; i < KeyCount; ++i)
        if (keycodes[static_cast<size_t>(i)] == code) return i;
    return -1;
}

// Runs as each event is queued (on the thread that queues it), before anyone
// takes it from the queue: so a down and an up between two reads still count.
int SDLCALL watchKeys(void*, SDL_Event* e) {
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) return 0;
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
