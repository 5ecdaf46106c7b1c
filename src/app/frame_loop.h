// app/frame_loop: the program's spine after the start-up dialog: window
// passes, the message loop, the window procedure and the frame function with
// its first-frame loading sequence. There is no clock here: the music
// position is the production's time.
//
// Owns: keepRunning, fullscreenRequested, firstFrameDone, currentWindow.
#pragma once
#include "app/gl_window.h"
#include "platform/window.h"

#include <cstdint>

namespace app {

extern int32_t keepRunning;
extern int32_t fullscreenRequested;
extern uint8_t firstFrameDone;
// The window of the current pass; set by initGL, used to request quit from a paint.
extern AppWindow* currentWindow;

// Called after every paint's buffer swap with the paint's window, for tools
// and tests that drive the player from inside its loop. Null by default.
extern void (*paintObserver)(AppWindow& window);

// Window passes until keepRunning is 0 (steps after the dialog): -1 when the
// class cannot be registered, else 0.
int runPlayer(int32_t chosenFullscreen);

intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Requests quit when Escape is down or was tapped since the last poll.
void checkQuitKey();
// One paint's frame: the loading sequence on the very first call, then the frame.
void renderFrame();
// The first-frame loading sequence, once per process (renderFrame runs it;
// headless frames run it before setting the music position).
void runLoadingSequence();
// Resets GL state, ends the process (status 0) when Escape is down, runs the timeline.
void playTimelineFrame();
// Posts the quit message to the window and ends the window passes.
void requestQuit(AppWindow& window);

} // namespace app
