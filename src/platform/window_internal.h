// platform/window_internal: what the window, message and keyboard modules of
// this folder share. Not for use outside src/platform/ and its tests.
#pragma once
#include "platform/window.h"

#include <SDL.h>

namespace platform::internal {

struct WindowRecord {
    WindowHandle handle = NoWindow;
    SDL_Window* sdlWindow = nullptr;
    uint32_t sdlWindowId = 0;
    WindowProcedure procedure = nullptr;
    intptr_t userData = 0;
    bool shown = false;
    bool minimised = false;
    bool maximised = false;
    bool fullscreen = false;
};

WindowRecord* findWindow(WindowHandle window);
WindowRecord* findWindowBySdlId(uint32_t sdlWindowId);

// Brings the video subsystem (and with it the event queue) up once.
bool ensureVideo();

// Event types of posted messages and of simulated window events, registered
// with the event queue by ensureVideo. Both carry our window handle in windowID.
uint32_t postedMessageEventType();
uint32_t simulatedWindowEventType();

// Default processing of the screen-saver commands lets the screen saver run.
void allowScreenSaver();

} // namespace platform::internal
