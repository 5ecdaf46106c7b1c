// app/frame_loop: the program's spine after the start-up dialog: window
// passes, the message loop, the window procedure and the frame function with
// its first-frame loading sequence, and the player's keys (seeking, the loop
// range, the screenshot, the overlay toggle). There is no clock here: the
// music position is the production's time.
//
// Owns: keepRunning, fullscreenRequested, firstFrameDone, currentWindow,
// frameMusicMs, playerLoop, swapInterval and the screenshot folder.
#pragma once
#include "app/gl_window.h"
#include "platform/window.h"

#include <cstddef>
#include <cstdint>

namespace timeline {
struct DemoProject;
}

namespace app {

// ---- Player controls (pure) -------------------------------------------------

// `,` and `.` step one frame of 1/60 s, landing on the positions an export at
// 60 fps draws (frame k at k * 1000 / 60 ms, rounded).
inline constexpr int FrameStepRate = 60;
// The next frame position after ms (direction 1) or the one before it (-1).
int32_t stepFrameMs(int32_t ms, int direction);

// Page Up goes to the latest clip start this far before the position, so
// pressing it again while playing walks further back instead of staying put.
inline constexpr int32_t PreviousClipGraceMs = 250;
// Clip starts on drawn layers, in ms rounded. The first start after ms; false when none.
bool nextClipStartMs(const timeline::DemoProject& project, int32_t ms, int32_t& startMs);
// The latest start before ms - PreviousClipGraceMs; 0 when there is none.
int32_t previousClipStartMs(const timeline::DemoProject& project, int32_t ms);

enum class LoopState { Off, StartSet, Active };
struct LoopRange {
    LoopState state = LoopState::Off;
    int32_t fromMs = 0;
    int32_t toMs = 0;
};
// L: the first press sets the start at ms, the second the end (the two swap
// when the end lies before the start; the same position is ignored), the third clears.
void pressLoopKey(LoopRange& loop, int32_t ms);
// True when the music at ms has reached the loop's end and must go to fromMs.
bool loopWraps(const LoopRange& loop, int32_t ms);

// "NAME-S.SSSs.png" in folder, with "-2", "-3"... before ".png" when taken.
// False when no free name is found or it does not fit.
bool screenshotPath(const char* folder, const char* name, int32_t musicMs, char* out, size_t capacity);

// ---- Player state -----------------------------------------------------------

extern int32_t keepRunning;
extern int32_t fullscreenRequested;
extern uint8_t firstFrameDone;
// The window of the current pass; set by initGL, used to request quit from a paint.
extern AppWindow* currentWindow;

// Called after every paint's buffer swap with the paint's window, for tools
// and tests that drive the player from inside its loop. Null by default.
extern void (*paintObserver)(AppWindow& window);

// The music position the current frame is drawn at (read once per frame).
extern int32_t frameMusicMs;
extern LoopRange playerLoop;
// Swap interval set on every window pass's context (1 = wait for the refresh).
extern int swapInterval;
// Where the music starts once the production has loaded (--at, or the start
// of --loop); 0 is the beginning.
extern int32_t playerStartMs;
// While authoring (--watch, --sources) a Quit clip does not end the player:
// the music pauses at the clip's start, so the author can seek back.
extern bool holdAtQuitClips;

// The latest position before a clip starting at start (timeline units) is
// active: the last millisecond whose timeline time is <= start.
int32_t positionBeforeClipMs(float start);
// The earliest start of the Quit clips active at ms on drawn layers; false when none.
bool activeQuitClipStart(const timeline::DemoProject& project, int32_t ms, float& start);

// The production's name for people: the base name of the sources folder when
// there is one, else of the production root (the working folder when null).
void productionName(const char* root, const char* sources, char* out, size_t capacity);
// Remembers where screenshots go (the working folder now) and their name
// (productionName). Called before the player changes into the production's folder.
void rememberScreenshotPlace(const char* dataDir, const char* sourcesDir = nullptr);
// The window's title: "demo" when playing, the production's name in a session
// that watches its files or edits its sources.
const char* windowTitle();
// Writes the current frame (the back buffer as drawn so far) as PNG and says
// where on standard error. False when it cannot be written.
bool takeScreenshot(int32_t musicMs);

// Window passes until keepRunning is 0 (steps after the dialog): -1 when the
// class cannot be registered, else 0.
int runPlayer(int32_t chosenFullscreen);

intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Requests quit when Escape is down or was tapped since the last poll.
void checkQuitKey();
// One paint's frame: the loading sequence on the very first call, then the
// production's frame, a screenshot when F12 was pressed, the overlay, the keys.
void renderFrame();
// The first-frame loading sequence, once per process (renderFrame runs it;
// headless frames run it before setting the music position).
void runLoadingSequence();
// Resets GL state, ends the process (status 0) when Escape is down, runs the timeline.
void playTimelineFrame();
// Posts the quit message to the window and ends the window passes.
void requestQuit(AppWindow& window);

} // namespace app
