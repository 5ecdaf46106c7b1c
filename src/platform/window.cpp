// platform/window: classes, windows, GL contexts, display mode, cursor, sleep.
#include "platform/window.h"

#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/window_internal.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A slot of the class table, free while used is false. The name is copied into the slot with room
// for its terminator, so the caller's string need not outlive registration.
struct ClassEntry {
    std::array<char, MaxClassNameLength + 1> name{};
    WindowProcedure procedure = nullptr;
    bool used = false;
};

// Both tables have a fixed size and their slots are reused. A pointer into windows stays valid
// memory, but its record can be cleared or refilled by another window, so keep the handle rather
// than the pointer across calls that may run a window procedure.
std::array<ClassEntry, MaxWindowClasses> classes{};
std::array<internal::WindowRecord, MaxWindows> windows{};
// Starts one above NoWindow and only counts up, so a handle kept after its window is gone does not
// match the next window in that slot.
WindowHandle nextHandle = 1;

// Zero means not registered yet. SDL hands out user event types from 0x8000 up, so a registered
// type is never 0.
uint32_t postedType = 0;
uint32_t simulatedType = 0;
bool glLibraryPinned = false;

// reservedMode has a meaning only while modeReserved is true; restoreDisplayMode clears the flag
// and leaves the old mode behind.
bool modeReserved = false;
SDL_DisplayMode reservedMode{};
bool exitRestoreRegistered = false;

int cursorCounter = 0;
bool cursorHeld = false;
bool screenSaverAllowed = true;

// Returns the entry inside the table, so unregisterWindowClass can clear it in place. A null name
// finds nothing.
ClassEntry* findClass(const char* name) {
    if (!name) return nullptr;
    for (auto& c : classes)
        if (c.used && std::strcmp(c.name.data(), name) == 0) return &c;
    return nullptr;
}

// Does nothing before video is up. The counter and the hold flag keep the wish until ensureVideo
// calls this again.
void applyCursor() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(isCursorShown() ? SDL_ENABLE : SDL_DISABLE);
}

// SDL keeps these attributes globally and reads them when it creates a window or context, so this
// must run before SDL_CreateWindow. They stay set afterwards, and later contexts, the shared one
// included, are made with them.
void applyPixelFormat(const PixelFormatRequest& format) {
    // Requests of 24 or 32 colour bits give 8-8-8, and smaller ones such as 16 give 5-6-5, with
    // the extra bit on green. SDL treats the sizes as minimums.
    const int channelBits = format.colourBits >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.colourBits >= 24 ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
    // Fixed function and display lists need the compatibility profile; a core
    // profile would break every draw.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

// Registered with atexit once a mode is reserved: exit() from inside a frame
// (Escape held, a quit clip) must not leave the desktop in the demo's mode.
void restoreDisplayAtExit() {
    // Video may already have been stopped by the time exit handlers run, and then the window
    // pointers must not be used.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    for (auto& w : windows)
        if (w.handle != NoWindow && w.fullscreen && w.sdlWindow) SDL_SetWindowFullscreen(w.sdlWindow, 0);
}

bool anyWindowShown() {
    for (const auto& w : windows)
        if (w.handle != NoWindow && w.shown) return true;
    return false;
}

// With no display SDL falls back to its offscreen driver: a window nobody
// sees and nobody can close. Only take it when it was asked for. When the
// running driver is such a fallback, says so, stops video and returns true.
bool onUnaskedFallback() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    // False when no driver runs, when a real one runs, or when the variable names exactly the
    // running driver. With SDL_VIDEODRIVER unset and "offscreen" running the code goes on to stop
    // video; with it set to "offscreen" the driver is kept.
    if (!driver || (std::strcmp(driver, "offscreen") && std::strcmp(driver, "dummy")) ||
        (asked && !std::strcmp(asked, driver)))
        return false;
    // Gives back the one start the caller has just made, so callers must not quit video again
    // after a true result.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::fprintf(stderr, "platform: no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset?)\n");
    return true;
}

// With no Wayland display named and no runtime folder to find one in, the
// Wayland client library can only fail, and it says so in an untagged line of
// its own before ours: leave that driver out of the order SDL tries.
void skipUnreachableWayland() {
    // Any one of these variables leaves SDL's own driver order alone: either a driver was chosen
    // by hand or Wayland has a place to look for its display.
    if (std::getenv("SDL_VIDEODRIVER") || std::getenv("WAYLAND_DISPLAY") || std::getenv("WAYLAND_SOCKET") ||
        std::getenv("XDG_RUNTIME_DIR"))
        return;
    // Keeps SDL's order and drops one name: x11, wayland, offscreen becomes "x11,offscreen". The
    // fallback drivers stay in the list, so onUnaskedFallback is still needed after the start.
    std::string order;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || !std::strcmp(name, "wayland")) continue;
        if (!order.empty()) order += ',';
        order += name;
    }
    // A hint lives inside SDL and not in the environment, so onUnaskedFallback still sees that
    // nobody asked for a driver.
    if (!order.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, order.c_str());
}

} // namespace

namespace internal {

// Free slots carry the handle NoWindow, so without the first test a search for the null handle
// would return a free slot as if it were a window.
WindowRecord* findWindow(WindowHandle window) {
    if (window == NoWindow) return nullptr;
    for (auto& w : windows)
        if (w.handle == window) return &w;
    return nullptr;
}

WindowRecord* findWindowBySdlId(uint32_t id) {
    if (id == 0) return nullptr;
    for (auto& w : windows)
        if (w.handle != NoWindow && w.sdlWindowId == id) return &w;
    return nullptr;
}

// Each step has its own guard, so repeated calls do only what is still lacking. After a failure
// the finished steps stay done and the next call resumes at the one that failed.
bool ensureVideo() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (!startVideoSubsystem()) {
            std::fprintf(stderr, "platform: cannot start the video driver: %s\n", SDL_GetError());
            return false;
        }
        if (onUnaskedFallback()) return false;
    }
    if (!glLibraryPinned) {
        // Held for the whole process: SDL unloads the GL library when its last
        // GL window goes, which would kill a context meant for the next window.
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            std::fprintf(stderr, "platform: cannot load the GL library: %s\n", SDL_GetError());
            return false;
        }
        glLibraryPinned = true;
    }
    if (postedType == 0) {
        // Reserves two consecutive numbers in one call: if the first is 0x8000, posted messages
        // get 0x8000 and simulated window events 0x8001. The value -1 reports that the range is
        // used up.
        const uint32_t first = SDL_RegisterEvents(2);
        if (first == static_cast<uint32_t>(-1)) {
            std::fprintf(stderr, "platform: no user event types left\n");
            return false;
        }
        postedType = first;
        simulatedType = first + 1;
    }
    startKeyLatch();
    // Brings over what showCursor or holdCursorShown recorded before video was running.
    applyCursor();
    return true;
}

uint32_t postedMessageEventType() { return postedType; }
uint32_t simulatedWindowEventType() { return simulatedType; }

// Called as well when the last shown window is destroyed. The flag is updated even without video,
// so isScreenSaverAllowed answers correctly then too.
void allowScreenSaver() {
    screenSaverAllowed = true;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_EnableScreenSaver();
}

} // namespace internal

// SDL counts the starts of a subsystem, so each success here needs its own SDL_QuitSubSystem
// before video really stops. The driver order matters only for the first start, hence the test.
bool startVideoSubsystem() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) skipUnreachableWayland();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool displayAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (!startVideoSubsystem()) {
        std::fprintf(stderr, "platform: cannot start the video driver: %s\n", SDL_GetError());
        return false;
    }
    if (onUnaskedFallback()) return false;
    // Undoes the trial start. The fallback path above has already done so, which is why it returns
    // without passing here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

bool registerWindowClass(const WindowClass& windowClass) {
    if (!windowClass.className || !windowClass.className[0] || !windowClass.procedure) return false;
    // A longer name would be cut by the copy below, and findClass would then never match the
    // caller's full string.
    if (std::strlen(windowClass.className) > static_cast<size_t>(MaxClassNameLength)) return false;
    if (findClass(windowClass.className)) return false;
    ClassEntry* free = nullptr;
    for (auto& c : classes)
        if (!c.used) {
            free = &c;
            break;
        }
    if (!free) return false;
    // Comes after the cheap checks, so a refused request does not start video, and before the slot
    // is filled, so a failed start leaves the slot free.
    if (!internal::ensureVideo()) return false;
    std::snprintf(free->name.data(), free->name.size(), "%s", windowClass.className);
    free->procedure = windowClass.procedure;
    free->used = true;
    return true;
}

// Windows already made from the class keep working, because createWindow copies the procedure into
// their record.
bool unregisterWindowClass(const char* className) {
    ClassEntry* c = findClass(className);
    if (!c) return false;
    *c = ClassEntry{};
    return true;
}

// The window is made hidden, recorded in a free slot, and then announced to its procedure. The
// class must be registered first; an unknown class, a size of zero or less, or a full table gives
// NoWindow before SDL is asked for a window.
WindowHandle createWindow(const WindowRequest& request) {
    ClassEntry* cls = findClass(request.className);
    if (!cls || request.width <= 0 || request.height <= 0) return NoWindow;
    internal::WindowRecord* slot = nullptr;
    for (auto& w : windows)
        if (w.handle == NoWindow) {
            slot = &w;
            break;
        }
    if (!slot || !internal::ensureVideo()) return NoWindow;

    applyPixelFormat(request.pixelFormat);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (request.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (request.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* sdl = SDL_CreateWindow(request.title ? request.title : "", request.x, request.y, request.width,
                                       request.height, flags);
    if (!sdl) {
        std::fprintf(stderr, "platform: cannot create a window: %s\n", SDL_GetError());
        return NoWindow;
    }
    // The reserved mode wins over the requested size. Without a reservation only width and height
    // are filled in, and the zero format and refresh rate leave the choice to SDL.
    if (request.fullscreen) {
        SDL_DisplayMode mode = reservedMode;
        if (!modeReserved) {
            mode = SDL_DisplayMode{};
            mode.w = request.width;
            mode.h = request.height;
        }
        SDL_SetWindowDisplayMode(sdl, &mode);
    }
    // The record is complete before the create message goes out, since sendMessage and anything
    // the procedure calls look the window up by its handle.
    slot->handle = nextHandle++;
    slot->sdlWindow = sdl;
    slot->sdlWindowId = SDL_GetWindowID(sdl);
    slot->procedure = cls->procedure;
    slot->userData = 0;
    slot->shown = false;
    slot->minimised = false;
    slot->maximised = false;
    slot->fullscreen = request.fullscreen;
    // Copied out because the procedure may destroy the window during the create message, which
    // resets slot->handle to NoWindow.
    const WindowHandle handle = slot->handle;
    // An answer of -1 vetoes the window. If the procedure has already destroyed it, destroyWindow
    // finds no record and does nothing.
    if (sendMessage(handle, Msg::Create, 0, request.createParameter) == -1) {
        destroyWindow(handle);
        return NoWindow;
    }
    return handle;
}

void destroyWindow(WindowHandle window) {
    internal::WindowRecord* w = internal::findWindow(window);
    if (!w) return;
    // The record is cleared before SDL destroys the window, so no lookup can reach a dying SDL
    // window. The pointer has to be saved first, as clearing wipes it.
    SDL_Window* sdl = w->sdlWindow;
    *w = internal::WindowRecord{};
    if (sdl) SDL_DestroyWindow(sdl);
    // Relies on the record being cleared above; otherwise this window would still count as shown
    // and keep the screen saver off.
    if (!anyWindowShown()) internal::allowScreenSaver();
}

bool isWindow(WindowHandle window) { return internal::findWindow(window) != nullptr; }

void showWindow(WindowHandle window) {
    internal::WindowRecord* w = internal::findWindow(window);
    if (!w) return;
    SDL_ShowWindow(w->sdlWindow);
    w->shown = true;
    w->minimised = false;
    // The screen saver stays off unless the window lets the system have it:
    // its procedure hands these commands to default processing.
    screenSaverAllowed = false;
    // Must come before the two commands. Default processing of them ends in allowScreenSaver, and
    // switching the saver off afterwards would undo the window's consent.
    SDL_DisableScreenSaver();
    sendMessage(window, Msg::SysCommand, SysCommandScreenSave, 0);
    sendMessage(window, Msg::SysCommand, SysCommandMonitorPower, 2);
}

bool isWindowMinimised(WindowHandle window) {
    const internal::WindowRecord* w = internal::findWindow(window);
    return w && w->minimised;
}

void setWindowTitle(WindowHandle window, const char* title) {
    if (const internal::WindowRecord* w = internal::findWindow(window)) SDL_SetWindowTitle(w->sdlWindow, title ? title : "");
}

// On false, width and height are left as the caller had them.
bool windowClientSize(WindowHandle window, int& width, int& height) {
    const internal::WindowRecord* w = internal::findWindow(window);
    if (!w) return false;
    SDL_GetWindowSize(w->sdlWindow, &width, &height);
    return true;
}

void setWindowUserData(WindowHandle window, intptr_t value) {
    if (internal::WindowRecord* w = internal::findWindow(window)) w->userData = value;
}

intptr_t windowUserData(WindowHandle window) {
    const internal::WindowRecord* w = internal::findWindow(window);
    return w ? w->userData : 0;
}

WindowProcedure windowProcedureOf(WindowHandle window) {
    const internal::WindowRecord* w = internal::findWindow(window);
    return w ? w->procedure : nullptr;
}

// First in table order, not in age. With windows 1 and 2 open, destroying 1 and creating another
// puts handle 3 in the first slot, and 3 is returned.
WindowHandle firstWindow() {
    for (const auto& w : windows)
        if (w.handle != NoWindow) return w.handle;
    return NoWindow;
}

// SDL also makes the new context current on this window for the calling thread, replacing the one
// that was current.
GLContextHandle createGLContext(WindowHandle window) {
    const internal::WindowRecord* w = internal::findWindow(window);
    if (!w) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(w->sdlWindow);
    if (!context) std::fprintf(stderr, "platform: cannot create a GL context: %s\n", SDL_GetError());
    return context;
}

bool makeCurrent(WindowHandle window, GLContextHandle context) {
    const internal::WindowRecord* w = internal::findWindow(window);
    // Without a live window only a release makes sense: a null context lets go of the current one,
    // while a real context is refused.
    if (!w) return context == nullptr && SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    if (SDL_GL_MakeCurrent(w->sdlWindow, static_cast<SDL_GLContext>(context)) != 0) {
        std::fprintf(stderr, "platform: cannot make the GL context current: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void deleteGLContext(GLContextHandle context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// Must run on the thread whose context is to be shared, with that context current. Creating the
// new context displaces it for a moment, so it is made current again before the result is judged.
SharedGLContext createSharedGLContext() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!window || !current) return {};
    SDL_Window* own = SDL_CreateWindow("shared", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!own) return {};
    // The attribute is global, so it is set around this single creation only. Left on, a later
    // createGLContext would share objects with whatever context was current.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(own); // current on this thread from here
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Done even when creation failed, because the caller goes on drawing with its own context. If
    // this fails, the new context and window are both given up.
    if (SDL_GL_MakeCurrent(window, current) != 0) {
        std::fprintf(stderr, "platform: cannot make the GL context current again: %s\n", SDL_GetError());
        if (context) SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(own);
        return {};
    }
    if (!context) {
        SDL_DestroyWindow(own);
        return {};
    }
    return SharedGLContext{own, context};
}

bool makeSharedCurrent(const SharedGLContext& shared) {
    return shared.context &&
           SDL_GL_MakeCurrent(static_cast<SDL_Window*>(shared.window), static_cast<SDL_GLContext>(shared.context)) == 0;
}

void releaseCurrentContext() { SDL_GL_MakeCurrent(nullptr, nullptr); }

// The context goes before the window it was made on. Resetting the structure makes a second call
// harmless.
void destroySharedGLContext(SharedGLContext& shared) {
    if (shared.context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(shared.context));
    if (shared.window) SDL_DestroyWindow(static_cast<SDL_Window*>(shared.window));
    shared = SharedGLContext{};
}

void swapBuffers(WindowHandle window) {
    if (const internal::WindowRecord* w = internal::findWindow(window)) SDL_GL_SwapWindow(w->sdlWindow);
}

bool setSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void swapCurrentBuffers() {
    if (SDL_Window* current = SDL_GL_GetCurrentWindow()) SDL_GL_SwapWindow(current);
}

void* glProcedureAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

namespace {

// The display's mode of exactly that size and depth.
bool findDisplayMode(int width, int height, int bitsPerPixel, SDL_DisplayMode& found) {
    // Lets callers ask about modes before the first window class is registered.
    if (!internal::ensureVideo()) return false;
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    if (!SDL_GetClosestDisplayMode(0, &wanted, &found)) return false;
    // SDL answers with the nearest mode that is at least as large, so the size must be compared:
    // asking for 640 x 480 may return 800 x 600, which is refused here.
    if (found.w != width || found.h != height) return false;
    const int bytes = SDL_BYTESPERPIXEL(found.format);
    // Counts storage bytes: a 4-byte format matches 32 and a 2-byte one 16, while 24 does not
    // match a 4-byte format. A format SDL cannot name gives 0 bytes and is accepted on size alone.
    return bytes == 0 || 8 * bytes == bitsPerPixel;
}

} // namespace

bool hasDisplayMode(int width, int height, int bitsPerPixel) {
    SDL_DisplayMode found{};
    return findDisplayMode(width, height, bitsPerPixel, found);
}

// Only records the mode; the display changes when createWindow makes a full-screen window. On
// failure an earlier reservation stays in force.
bool changeDisplayMode(int width, int height, int bitsPerPixel) {
    SDL_DisplayMode closest{};
    if (!findDisplayMode(width, height, bitsPerPixel, closest)) return false;
    reservedMode = closest;
    modeReserved = true;
    // atexit would run the handler once per registration, so repeated mode changes register it a
    // single time.
    if (!exitRestoreRegistered) {
        std::atexit(restoreDisplayAtExit);
        exitRestoreRegistered = true;
    }
    return true;
}

void restoreDisplayMode() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        for (auto& w : windows)
            if (w.handle != NoWindow && w.fullscreen) {
                SDL_SetWindowFullscreen(w.sdlWindow, 0);
                // The window lives on as an ordinary one; clearing the flag makes
                // displayModeChanged stop counting it.
                w.fullscreen = false;
            }
    modeReserved = false;
}

// A full-screen window that is still hidden does not count.
bool displayModeChanged() {
    for (const auto& w : windows)
        if (w.handle != NoWindow && w.fullscreen && w.shown) return true;
    return false;
}

bool currentDisplaySize(int& width, int& height) {
    if (!internal::ensureVideo()) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

// Replaces any value already set. Naming the driver also makes onUnaskedFallback accept it and
// skipUnreachableWayland leave the order alone.
void useOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

bool isOffscreenVideo() {
    // A running driver is the truth; before the start the environment variable is the best
    // forecast.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Calls must balance: from 0, two hides give -2, one show gives -1 and the cursor stays hidden,
// and a second show brings it back at 0.
int showCursor(bool show) {
    cursorCounter += show ? 1 : -1;
    applyCursor();
    return cursorCounter;
}

// Leaves the counter untouched, so showCursor calls made during the hold take effect once it is
// released.
void holdCursorShown(bool hold) {
    cursorHeld = hold;
    applyCursor();
}

bool isCursorShown() { return cursorCounter >= 0 || cursorHeld; }

void sleepMs(uint32_t milliseconds) { SDL_Delay(milliseconds); }

bool isScreenSaverAllowed() { return screenSaverAllowed; }

} // namespace platform
