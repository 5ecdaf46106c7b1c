// platform/window: window classes, windows, their GL context, cursor, sleep
// and the full-screen display mode, over SDL2. The application sees handles
// and window procedures; nothing above this folder touches SDL for them.
//
// Owns: the class table, the window table, the one pending full-screen mode.
// registerWindowClass brings the video subsystem up (the driver SDL picks, or
// the offscreen one when useOffscreenVideo was called first) and keeps the GL
// library loaded for the rest of the process, so a GL context outlives the
// window it was made on and can be moved to the next one.
#pragma once
#include <cstdint>

namespace platform {

// A window handle; NoWindow is the null handle. Handles are never reused.
using WindowHandle = uint32_t;
inline constexpr WindowHandle NoWindow = 0;
// A GL rendering context; null when none.
using GLContextHandle = void*;

// Receives every message of a window (see platform/messages.h).
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline constexpr int MaxWindowClasses = 4;
inline constexpr int MaxWindows = 4;
inline constexpr int MaxClassNameLength = 63;

struct WindowClass {
    const char* className = nullptr;
    WindowProcedure procedure = nullptr;
};

// True when a window can be seen: a video driver starts and it is not SDL's
// offscreen fallback (unless SDL_VIDEODRIVER asks for that one). When not,
// one line on standard error says why. Leaves video as it found it.
bool displayAvailable();

// False when the class name is taken or empty, or when no video driver starts.
bool registerWindowClass(const WindowClass& windowClass);
bool unregisterWindowClass(const char* className);

// The pixel format a window's GL contexts get; applied when the window is made,
// since the X visual is chosen then.
struct PixelFormatRequest {
    int colourBits = 32; // red, green and blue of 8 bits each; the rest is padding
    int alphaBits = 0;
    int depthBits = 16;
    int stencilBits = 0;
    bool doubleBuffer = true;
};

struct WindowRequest {
    const char* className = nullptr;
    const char* title = "";
    int x = 0;
    int y = 0;
    int width = 0;   // client width in pixels
    int height = 0;  // client height in pixels
    bool topmost = false;
    // Covers the display in the mode reserved by changeDisplayMode.
    bool fullscreen = false;
    PixelFormatRequest pixelFormat;
    // Handed to the window procedure as lParam of the create message.
    intptr_t createParameter = 0;
};

// A borderless, hidden window with an OpenGL drawable. The create message is
// delivered before this returns. NoWindow when it cannot be made.
WindowHandle createWindow(const WindowRequest& request);
// Destroys the window; messages still queued for it are dropped. A full-screen
// window gives the display back its desktop mode.
void destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);
// Shows the window; from now on it receives paint messages while not minimised.
void showWindow(WindowHandle window);
bool isWindowMinimised(WindowHandle window);
// Changes the title the window manager shows.
void setWindowTitle(WindowHandle window, const char* title);
// Client size in pixels.
bool windowClientSize(WindowHandle window, int& width, int& height);
void setWindowUserData(WindowHandle window, intptr_t value);
intptr_t windowUserData(WindowHandle window);
WindowProcedure windowProcedureOf(WindowHandle window);
// The first live window, for input that names no window.
WindowHandle firstWindow();

// A compatibility-profile context for the window's pixel format; null on failure.
GLContextHandle createGLContext(WindowHandle window);
// Makes the context current on the window; a null context releases the current one.
bool makeCurrent(WindowHandle window, GLContextHandle context);
void deleteGLContext(GLContextHandle context);
// A context sharing objects with the current one, on a hidden window of its
// own, for GL work on another thread; the calling thread's context stays
// current. Both are null when either cannot be made.
struct SharedGLContext {
    void* window = nullptr;
    GLContextHandle context = nullptr;
};
SharedGLContext createSharedGLContext();
// On the thread that uses it: makes it current there (false when the driver refuses).
bool makeSharedCurrent(const SharedGLContext& shared);
// Releases whatever context is current on the calling thread.
void releaseCurrentContext();
// Once no thread has it current.
void destroySharedGLContext(SharedGLContext& shared);
void swapBuffers(WindowHandle window);
// Swap interval of the current context: 1 waits for the display's refresh, 0
// does not. False when the driver refuses it.
bool setSwapInterval(int interval);
// Swaps the window whose context is current (for code that holds no handle).
void swapCurrentBuffers();
// GL procedure lookup.
void* glProcedureAddress(const char* name);

// Reserves width x height at that colour depth (8 x bytes per pixel) for the
// next full-screen window; false when the primary display has no such mode.
// The mode is set when the full-screen window is made and given back when it
// is destroyed, when restoreDisplayMode is called, or at process exit on any
// path (exit() from inside a frame included).
bool changeDisplayMode(int width, int height, int bitsPerPixel);
// True when the primary display has exactly that mode (checked as changeDisplayMode does).
bool hasDisplayMode(int width, int height, int bitsPerPixel);
// Gives the display its desktop mode back and forgets the reserved mode.
void restoreDisplayMode();
// True while a full-screen window holds a changed mode.
bool displayModeChanged();
// The primary display's current size; false when it cannot be queried.
bool currentDisplaySize(int& width, int& height);

// Use SDL's offscreen video driver (no display needed); call before registerWindowClass.
void useOffscreenVideo();

// Starts (or holds once more) SDL's video subsystem, trying only the drivers
// that can reach a display; false on failure, with SDL's error set.
bool startVideoSubsystem();
// True when windows are offscreen (headless): nothing is shown to anyone.
bool isOffscreenVideo();

// Display counter as the classic cursor call keeps it: the cursor shows while
// the counter is >= 0. Returns the new counter.
int showCursor(bool show);
// While held, the cursor shows whatever the counter says (an on-screen control
// needs the pointer); releasing it goes back to the counter.
void holdCursorShown(bool hold);
// What the user sees: the counter is >= 0 or the cursor is held shown.
bool isCursorShown();

void sleepMs(uint32_t milliseconds);

// Screen saver and monitor power-down: kept off while a window is shown unless
// its procedure hands the screen-saver command to default processing.
bool isScreenSaverAllowed();

} // namespace platform
