// platform/messages: system events and posted messages, translated in arrival order.
#include "platform/messages.h"

#include "platform/window_internal.h"

#include <array>
#include <cstdio>

namespace platform {

namespace {

// Ring of translated messages, oldest at head.
std::array<Message, MessageQueueCapacity> queue{};
// The live entries are at(0) to at(count - 1), oldest first. Nothing here locks them: postMessage
// and simulateWindowEvent, the calls meant for other threads, touch only SDL's queue.
int head = 0;
int count = 0;
bool overflowReported = false;

Message& at(int i) { return queue[static_cast<size_t>((head + i) % MessageQueueCapacity)]; }

// When the ring is full the new message is dropped and the older ones stay. overflowReported is
// not reset, so an overflow prints one line per process instead of one per message.
void enqueue(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (count == MessageQueueCapacity) {
        if (!overflowReported) std::fprintf(stderr, "platform: message queue full, messages dropped\n");
        overflowReported = true;
        return;
    }
    at(count) = Message{window, message, wParam, lParam};
    ++count;
}

// Closes the gap by moving the later entries one place towards the head, which keeps arrival
// order. With count 4 and index 1, entries 2 and 3 move to 1 and 2 and count becomes 3.
void removeAt(int index) {
    for (int i = index; i + 1 < count; ++i) at(i) = at(i + 1);
    --count;
}

// Updates the record before queueing, so isWindowMinimised can change before the Size message is
// handed out. Minimising leaves the maximised flag alone; the other kinds clear minimised and set
// maximised from the kind.
void enqueueSize(internal::WindowRecord& w, uintptr_t kind, int width, int height) {
    if (kind == SizeMinimised) {
        w.minimised = true;
        enqueue(w.handle, Msg::Size, SizeMinimised, 0);
        return;
    }
    w.minimised = false;
    w.maximised = kind == SizeMaximised;
    enqueue(w.handle, Msg::Size, kind, packSize(width, height));
}

void translateWindowEvent(internal::WindowRecord& w, Uint8 event, int data1, int data2) {
    int width = 0, height = 0;
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN: w.shown = true; break;
    case SDL_WINDOWEVENT_HIDDEN: w.shown = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: enqueueSize(w, SizeMinimised, 0, 0); break;
    case SDL_WINDOWEVENT_RESTORED:
        SDL_GetWindowSize(w.sdlWindow, &width, &height);
        enqueueSize(w, SizeRestored, width, height);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        SDL_GetWindowSize(w.sdlWindow, &width, &height);
        enqueueSize(w, SizeMaximised, width, height);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL's size event does not say whether the window is maximised, so the remembered flag
        // picks the kind; otherwise a resize would mark a maximised window as restored.
        enqueueSize(w, w.maximised ? SizeMaximised : SizeRestored, data1, data2);
        break;
    case SDL_WINDOWEVENT_CLOSE: enqueue(w.handle, Msg::Close, 0, 0); break;
    default: break;
    }
}

void translateSimulated(internal::WindowRecord& w, int kind, int width, int height) {
    switch (static_cast<WindowEvent>(kind)) {
    case WindowEvent::Minimised: translateWindowEvent(w, SDL_WINDOWEVENT_MINIMIZED, 0, 0); break;
    case WindowEvent::Restored:
        if (width > 0 && height > 0) {
            w.maximised = false;
            enqueueSize(w, SizeRestored, width, height);
        } else {
            translateWindowEvent(w, SDL_WINDOWEVENT_RESTORED, 0, 0);
        }
        break;
    case WindowEvent::Maximised: enqueueSize(w, SizeMaximised, width, height); break;
    case WindowEvent::Resized: translateWindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, width, height); break;
    case WindowEvent::CloseRequested: translateWindowEvent(w, SDL_WINDOWEVENT_CLOSE, 0, 0); break;
    }
}

// Posted and simulated events carry a WindowHandle in windowID, SDL's own events an SDL window id,
// hence the two lookups. The registered types are known only at run time, so they cannot be case
// labels.
void translate(const SDL_Event& e) {
    if (e.type == internal::postedMessageEventType()) {
        enqueue(e.user.windowID, static_cast<uint32_t>(e.user.code), reinterpret_cast<uintptr_t>(e.user.data1),
                reinterpret_cast<intptr_t>(e.user.data2));
        return;
    }
    if (e.type == internal::simulatedWindowEventType()) {
        if (internal::WindowRecord* w = internal::findWindow(e.user.windowID))
            translateSimulated(*w, e.user.code, static_cast<int>(reinterpret_cast<intptr_t>(e.user.data1)),
                               static_cast<int>(reinterpret_cast<intptr_t>(e.user.data2)));
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (internal::WindowRecord* w = internal::findWindowBySdlId(e.window.windowID))
            translateWindowEvent(*w, e.window.event, e.window.data1, e.window.data2);
        break;
    case SDL_QUIT:
        // An interrupt or terminate signal, or the session ending: the window
        // is asked to close, as its close button would.
        if (WindowHandle w = firstWindow()) enqueue(w, Msg::Close, 0, 0);
        break;
    case SDL_KEYDOWN: {
        const bool enter = e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER;
        // Key repeats are ignored, or holding Alt+Enter would keep toggling.
        if (enter && (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat) {
            const internal::WindowRecord* w = internal::findWindowBySdlId(e.key.windowID);
            const WindowHandle target = w ? w->handle : firstWindow();
            if (target != NoWindow) enqueue(target, Msg::ToggleFullscreen, 0, 0);
        }
        break;
    }
    default: break;
    }
}

// Moves everything SDL has queued into the ring; event kinds that translate ignores are discarded
// on the way.
void translatePendingEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) translate(e);
}

bool paintable(const internal::WindowRecord* w) { return w && w->shown && !w->minimised; }

} // namespace

bool peekMessage(Message& out, WindowHandle window, bool remove) {
    translatePendingEvents();
    // The index advances only past a message for another window: after removeAt the next entry
    // already sits at i.
    for (int i = 0; i < count;) {
        const Message m = at(i);
        if (!isWindow(m.window)) { // destroyed: its messages go with it
            removeAt(i);
            continue;
        }
        if (window == NoWindow || m.window == window) {
            out = m;
            if (remove) removeAt(i);
            return true;
        }
        ++i;
    }
    // Paint is made up on the spot and not stored, so remove has no effect on it and queued
    // messages go first. For NoWindow only firstWindow is considered, even if another window could
    // paint.
    const WindowHandle target = window != NoWindow ? window : firstWindow();
    if (paintable(internal::findWindow(target))) {
        out = Message{target, Msg::Paint, 0, 0};
        return true;
    }
    return false;
}

void waitMessage() {
    translatePendingEvents();
    if (count > 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // A null argument leaves the event in SDL's queue, so the next peekMessage still translates
    // it.
    SDL_WaitEvent(nullptr);
}

// The parameters travel as integers in the event's two pointer fields and are cast back in
// translate. A message for a window that was already destroyed is accepted here and discarded
// later by peekMessage.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == NoWindow || internal::postedMessageEventType() == 0) return false;
    SDL_Event e{};
    e.type = internal::postedMessageEventType();
    e.user.windowID = window;
    e.user.code = static_cast<Sint32>(message);
    e.user.data1 = reinterpret_cast<void*>(wParam);
    e.user.data2 = reinterpret_cast<void*>(lParam);
    return SDL_PushEvent(&e) == 1;
}

intptr_t dispatchMessage(const Message& message) {
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowProcedure procedure = windowProcedureOf(window);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// showWindow sends these two commands; a procedure that passes either one on to here gives the
// screen saver back to the system.
intptr_t defaultWindowProcedure(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == Msg::SysCommand && (wParam == SysCommandScreenSave || wParam == SysCommandMonitorPower))
        internal::allowScreenSaver();
    return 0;
}

void simulateWindowEvent(WindowHandle window, WindowEvent event, int width, int height) {
    if (internal::simulatedWindowEventType() == 0) return;
    SDL_Event e{};
    e.type = internal::simulatedWindowEventType();
    e.user.windowID = window;
    e.user.code = static_cast<Sint32>(event);
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(width));
    e.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(height));
    SDL_PushEvent(&e);
}

} // namespace platform
