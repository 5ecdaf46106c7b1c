// app/gl_window: the application window record, its class, its creation and
// destruction with the GL context, the full-screen mode switch and GL start-up.
//
// One GL context serves the whole process. The first window pass creates it
// and initGL makes everything the production needs in it (display lists,
// render targets, the music stream, the extension entry points, the built-in
// programs); a later pass (full screen toggled) creates only a new window,
// moves the context onto it and re-applies the per-window state, so textures,
// lists, programs and the music clock carry on untouched.
#pragma once
#include "platform/window.h"

#include <cstdint>

namespace app {

// The class every application window belongs to (the instance handle of the
// original has no counterpart here).
struct WindowClassInfo {
    const char* className = "OpenGL";
};

struct AppWindow {
    platform::WindowHandle window = platform::NoWindow;
    // The window is its own drawable: no separate device context.
    platform::GLContextHandle glContext = nullptr;
    WindowClassInfo* classInfo = nullptr;
    const char* title = "demo";
    int32_t width = 0;       // client width in pixels (= screenWidth)
    int32_t height = 0;      // client height in pixels (= screenHeight)
    int32_t colourBits = 32;
    int32_t fullscreen = 0;  // 1 = full screen with a display-mode change
    int32_t visible = 0;     // 1 while shown and not minimised
};

// Registers the "OpenGL" class with windowProc. 1 on success; on failure a
// message box "RegisterClassEx Failed!" and 0.
int registerWindowClass(WindowClassInfo& classInfo);
void unregisterWindowClass(WindowClassInfo& classInfo);

// Creates the borderless window at (0, 0) with a client area of exactly
// width x height (switching the display mode first when full screen), puts the
// process's GL context on it (creating it on the first call), shows it and
// sets the viewport. 1 on success; 0 with nothing left behind on failure.
int createAppWindow(AppWindow& window);
// Reserves the mode for the full-screen window; on failure a message box and
// exit status 0, so it returns only with 1.
int setFullscreenMode(int width, int height, int colourBits);
// Releases the context (kept for the next window), destroys the window and,
// when the record is full screen, gives back the desktop mode and shows the
// cursor once. Always 1.
int destroyAppWindow(AppWindow& window);

// GL start-up for a window pass. The first call runs the whole start-up; later
// calls set currentWindow and re-apply the per-window state only. 0 when the
// shader extensions are missing (their message has been shown).
// With targetsOnAThread (headless sessions) the render targets are filled
// beside the loading; runLoadingSequence waits for them before the first frame.
int initGL(AppWindow& window, bool targetsOnAThread = false);

// True once the first initGL has made the process's GL objects.
bool glResourcesMade();
// The process's one GL context (null before the first window).
platform::GLContextHandle processGLContext();

} // namespace app
