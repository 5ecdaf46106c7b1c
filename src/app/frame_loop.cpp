// app/frame_loop: window passes, message loop, window procedure, frame function.
#include "app/frame_loop.h"
#include "app/fly_mode.h"

#include "app/overlay.h"
#include "app/png_file.h"
#include "app/source_session.h"
#include "app/timeline_editor.h"
#include "app/watch.h"
#include "assets/loading_screen.h"
#include "assets/manifest.h"
#include "assets/textures.h"
#include "audio/music_stream.h"
#include "platform/display_modes.h"
#include "platform/keyboard.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/problems.h"
#include "render/frame_state.h"
#include "render/frame_surface.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "timeline/clip_renderer.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

// ---------------------------------------------------------------- player controls

namespace {

constexpr double timelineMinutesMs() { return timeline::timelineMinutes * 60000.0; }

// Rounds half up, so frames 1, 2 and 3 lie at 17, 33 and 50 ms. The clamp comes before the cast
// because converting an out-of-range double to int32_t is undefined; it also means that far frames
// all share the limit value.
int32_t frameStepPositionMs(int64_t frame) {
    const double ms = std::floor(static_cast<double>(frame) * 1000.0 / FrameStepRate + 0.5);
    return static_cast<int32_t>(std::clamp(ms, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Where a jump to the clip lands: its first drawn frame; false for clips
// that are never drawn.
bool clipStartMs(const timeline::Clip& clip, int32_t& ms) {
    if (clip.layer < 0 || clip.layer >= timeline::TimelineLayerCount) return false;
    return timeline::firstShownMs(clip, ms);
}

} // namespace

// The walk compares rounded positions, because the division alone can name the frame before the
// one shown. From 33 ms, 33 * 60 / 1000 = 1.98 gives frame 1, though frame 2 is the one at 33.
// Forward then walks past 17 and 33 to 50; backward ends at 17.
int32_t stepFrameMs(int32_t ms, int direction) {
    // The frame at or just below ms, then walk to the first one past ms that way.
    int64_t frame = static_cast<int64_t>(std::floor(static_cast<double>(ms) * FrameStepRate / 1000.0));
    // A direction of 0 counts as forward. The test against INT32_MAX ends the walk where positions
    // are clamped; without it, ms at that limit would never be passed. The backward walk has the
    // same guard at INT32_MIN.
    if (direction >= 0) {
        while (frameStepPositionMs(frame) <= ms && frameStepPositionMs(frame) < INT32_MAX) ++frame;
    } else {
        // The frame after the floored one is at or past ms, so the walk down starts from the far
        // side and stops at the first position below ms.
        ++frame;
        while (frameStepPositionMs(frame) >= ms && frameStepPositionMs(frame) > INT32_MIN) --frame;
    }
    return frameStepPositionMs(frame);
}

// Scans every clip and keeps the smallest start after ms, so the clips need not be in time order.
// startMs is left untouched when the result is false.
bool nextClipStartMs(const timeline::DemoProject& project, int32_t ms, int32_t& startMs) {
    bool found = false;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        int32_t start = 0;
        // A start equal to ms is passed over, so a press exactly on a clip start moves on; clips
        // that share a start count as one stop.
        if (!clipStartMs(project.clips[static_cast<size_t>(j)], start) || start <= ms) continue;
        if (!found || start < startMs) startMs = start;
        found = true;
    }
    return found;
}

// With starts at 10000 and 20000 ms, a press at 20300 looks before 20050 and returns 20000; a
// press at 20100 looks before 19850 and returns 10000.
int32_t previousClipStartMs(const timeline::DemoProject& project, int32_t ms) {
    // Widened to 64 bits because the subtraction could overflow for positions near INT32_MIN.
    const int64_t before = static_cast<int64_t>(ms) - PreviousClipGraceMs;
    int32_t best = 0;
    bool found = false;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        int32_t start = 0;
        if (!clipStartMs(project.clips[static_cast<size_t>(j)], start) || start >= before) continue;
        if (!found || start > best) best = start;
        found = true;
    }
    return found ? best : 0;
}

void pressLoopKey(LoopRange& loop, int32_t ms) {
    switch (loop.state) {
    case LoopState::Off:
        loop.state = LoopState::StartSet;
        loop.fromMs = ms;
        break;
    case LoopState::StartSet:
        // An empty range would wrap on every frame, so the loop stays in StartSet until a
        // different position comes. Active therefore implies fromMs < toMs.
        if (ms == loop.fromMs) break;
        // toMs is computed first because the next line overwrites fromMs. With the start at 8000
        // and the second press at 5000, this gives 8000 and then 5000; in the other order both
        // ends would become 5000.
        loop.toMs = std::max(ms, loop.fromMs);
        loop.fromMs = std::min(ms, loop.fromMs);
        loop.state = LoopState::Active;
        break;
    case LoopState::Active: loop = LoopRange{}; break;
    }
}

int32_t positionBeforeClipMs(float start) {
    if (!std::isfinite(start) || start <= 0.0f) return 0;
    const double guess = std::floor(static_cast<double>(start) * timelineMinutesMs()) + 2.0;
    auto ms = static_cast<int32_t>(std::min(guess, static_cast<double>(INT32_MAX)));
    // Single-precision rounding can put either neighbour on the other side.
    while (ms > 0 && timeline::timelineTime(ms) > start) --ms;
    return ms;
}

bool activeQuitClipStart(const timeline::DemoProject& project, int32_t ms, float& start) {
    bool found = false;
    timeline::forEachActiveClip(project, timeline::timelineTime(ms), [&](int32_t index, float) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(index)];
        if (clip.clipKind != static_cast<int32_t>(timeline::ClipKind::Quit)) return;
        if (!found || clip.start < start) start = clip.start;
        found = true;
    });
    return found;
}

// The end itself is outside the loop. Positions before fromMs do not wrap, so after a seek to an
// earlier place the music plays on into the range.
bool loopWraps(const LoopRange& loop, int32_t ms) { return loop.state == LoopState::Active && ms >= loop.toMs; }

bool screenshotPath(const char* folder, const char* name, int32_t musicMs, char* out, size_t capacity) {
    constexpr int MaxCollisions = 9999;
    for (int n = 1; n <= MaxCollisions; ++n) {
        char suffix[16] = "";
        if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
        const int length = std::snprintf(out, capacity, "%s/%s-%.3fs%s.png", folder, name, musicMs / 1000.0, suffix);
        // snprintf returns the length it wanted to write, without the terminator, so a value equal
        // to capacity already means a cut path.
        if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
        struct stat info {};
        // lstat does not follow links, so even a dangling link counts as taken. Any failure counts
        // as a free name, a missing folder too; the write is then what fails.
        if (lstat(out, &info) != 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------- player state

int32_t keepRunning = 0;
int32_t fullscreenRequested = 0;
uint8_t firstFrameDone = 0;
AppWindow* currentWindow = nullptr;
void (*paintObserver)(AppWindow& window) = nullptr;
int32_t frameMusicMs = 0;
LoopRange playerLoop;
int swapInterval = 1;
int32_t playerStartMs = 0;
bool holdAtQuitClips = false;

namespace {

// An empty string means that no place has been remembered yet; takeScreenshot then fills it in.
std::array<char, PATH_MAX> screenshotFolder{};
std::array<char, 256> screenshotName{};

bool quitClipReached = false;

void noteQuitClip() { quitClipReached = true; }

// After a frame that met a Quit clip while authoring: the picture stays at
// the clip's start, the music paused there.
void holdAtQuitClip() {
    if (!quitClipReached) return;
    quitClipReached = false;
    float start = 0.0f;
    if (!activeQuitClipStart(timeline::demoProject, frameMusicMs, start)) return;
    audio::MusicStream& music = *audio::musicStream;
    if (!audio::musicPaused(music)) audio::toggleMusicPause(music);
    audio::setMusicTimeMs(music, positionBeforeClipMs(start));
}

// Reads back the pointer that Msg::Create stored from its lParam, so that lParam must be the
// AppWindow of the pass. Callers test the result for null.
AppWindow* recordOf(platform::WindowHandle window) {
    return reinterpret_cast<AppWindow*>(platform::windowUserData(window));
}

// Peeks for the pass's window until its quit message; waits instead of
// spinning while the window is minimised (no paints come then).
void pumpMessages(AppWindow& window) {
    platform::Message message;
    for (;;) {
        if (platform::peekMessage(message, window.window, true)) {
            // Quit is consumed here and not dispatched. Clearing keepRunning alone does not leave
            // this loop; the message must be posted as well, as requestQuit does.
            if (message.message == platform::Msg::Quit) return;
            platform::dispatchMessage(message);
        } else if (!window.visible) {
            platform::waitMessage();
        }
    }
}

void reportLoop(const LoopRange& loop) {
    switch (loop.state) {
    case LoopState::Off: std::fprintf(stderr, "loop: off\n"); break;
    case LoopState::StartSet: std::fprintf(stderr, "loop: from %.3f s, L again sets the end\n", loop.fromMs / 1000.0); break;
    case LoopState::Active:
        std::fprintf(stderr, "loop: %.3f s to %.3f s\n", loop.fromMs / 1000.0, loop.toMs / 1000.0);
        break;
    }
}

// The keys read once per frame after it is drawn: each acts on its press.
void handlePlayerKeys() {
    audio::MusicStream& music = *audio::musicStream;
    updateFlyMode(frameMusicMs); // before the editor's keys: K keys the flown view while flying
    // Each held arrow sleeps 16 ms and seeks 500 ms; both held seek back, then forward.
    // Over the timeline with a clip selected they nudge the clip instead, a grid step a press or repeat.
    const int leftPresses = platform::keyRepeatsSinceLastRead(platform::Key::Left);
    const int rightPresses = platform::keyRepeatsSinceLastRead(platform::Key::Right);
    const bool left = platform::asyncKeyState(platform::Key::Left) != 0;
    const bool right = platform::asyncKeyState(platform::Key::Right) != 0;
    if (timelineEditorTakesArrows())
        nudgeTimelineSelection(rightPresses - leftPresses, frameMusicMs,
                               productionLengthMs(timeline::demoProject, audio::musicDurationMs(music)));
    else
        audio::seekMusicByKeys(music, left, right);
    if (platform::keyPressedSinceLastRead(platform::Key::Space)) audio::toggleMusicPause(music);
    if (platform::keyPressedSinceLastRead(platform::Key::PageDown)) {
        int32_t start = 0;
        if (nextClipStartMs(timeline::demoProject, audio::musicTimeMs(music), start)) audio::setMusicTimeMs(music, start);
    }
    if (platform::keyPressedSinceLastRead(platform::Key::PageUp))
        audio::setMusicTimeMs(music, previousClipStartMs(timeline::demoProject, audio::musicTimeMs(music)));
    if (platform::keyPressedSinceLastRead(platform::Key::Comma))
        audio::setMusicTimeMs(music, stepFrameMs(audio::musicTimeMs(music), -1));
    if (platform::keyPressedSinceLastRead(platform::Key::Period))
        audio::setMusicTimeMs(music, stepFrameMs(audio::musicTimeMs(music), 1));
    if (platform::keyPressedSinceLastRead(platform::Key::L)) {
        pressLoopKey(playerLoop, audio::musicTimeMs(music));
        reportLoop(playerLoop);
    }
    if (platform::keyPressedSinceLastRead(platform::Key::F1)) setOverlayShown(!overlayShown);
    if (platform::keyPressedSinceLastRead(platform::Key::Question)) keyListShown = !keyListShown;
    handleTimelineEditorKeys(frameMusicMs,
                             productionLengthMs(timeline::demoProject, audio::musicDurationMs(*audio::musicStream)));
    if (currentWindow) updateEditorWindowTitle(*currentWindow);
}

// The overlay, the timeline editor and the problem banner, in one ImGui frame over the production's.
void drawPlayerPanels() {
    if (!overlayShown && !keyListShown && !timelineEditorShown && !hasProblemBanner()) return;
    OverlayFrame frame;
    frame.musicMs = frameMusicMs;
    frame.paused = audio::musicPaused(*audio::musicStream);
    frame.loopStartSet = playerLoop.state == LoopState::StartSet;
    frame.loopActive = playerLoop.state == LoopState::Active;
    frame.loopFromMs = playerLoop.fromMs;
    frame.loopToMs = playerLoop.toMs;
    if (!beginPanels()) return;
    int32_t seekMs = 0;
    bool seek = false;
    if (overlayShown) seek = drawOverlayPanels(frame, !timelineEditorShown, seekMs);
    if (keyListShown) drawKeyList();
    drawProblemBanner();
    if (timelineEditorShown) {
        const int32_t lengthMs = productionLengthMs(timeline::demoProject, audio::musicDurationMs(*audio::musicStream));
        seek = drawTimelineEditor(frame, lengthMs, seekMs) || seek;
    }
    endPanels();
    if (seek) audio::setMusicTimeMs(*audio::musicStream, seekMs);
}

// The size of a window pass: the windowed size, except that full screen from
// a size the display has no mode for goes to the desktop's mode.
void chooseWindowSize(AppWindow& window, int32_t windowedWidth, int32_t windowedHeight, bool afterToggle) {
    // Starts from the windowed size on every pass, so leaving full screen restores it even after
    // the desktop's size was used.
    window.width = windowedWidth;
    window.height = windowedHeight;
    platform::DisplayMode desktop;
    // The first pass has afterToggle false and keeps the asked size even in full screen; the
    // desktop's size is a fallback for later passes only.
    if (window.fullscreen && afterToggle && !platform::hasDisplayMode(windowedWidth, windowedHeight, window.colourBits) &&
        platform::desktopDisplayMode(desktop) && desktop.width > 0 && desktop.height > 0) {
        window.width = desktop.width;
        window.height = desktop.height;
    }
    // The viewport and the screenshot's read-back take their size from these two, so they must
    // follow the window of the pass.
    render::screenWidth = static_cast<uint32_t>(window.width);
    render::screenHeight = static_cast<uint32_t>(window.height);
}

void applySwapInterval() {
    // The interval is set again on every pass, but a refusal is reported once per process.
    static bool refusalReported = false;
    if (platform::setSwapInterval(swapInterval) || refusalReported) return;
    refusalReported = true;
    std::fprintf(stderr, "app: vsync %s: the GL driver refuses swap interval %d; frames go at the driver's own pace\n",
                 swapInterval ? "on" : "off", swapInterval);
}

} // namespace

void productionName(const char* root, const char* sources, char* out, size_t capacity) {
    if (capacity == 0) return;
    std::array<char, PATH_MAX> path{};
    const char* base = "demoplay";
    if (realpath(sources ? sources : root ? root : ".", path.data())) {
        char* slash = std::strrchr(path.data(), '/');
        // live builds SRC into SRC/.live: that production is SRC's.
        if (!sources && slash && slash != path.data() && !std::strcmp(slash + 1, ".live")) {
            *slash = '\0';
            slash = std::strrchr(path.data(), '/');
        }
        if (slash && slash[1]) base = slash + 1;
    }
    // A longer name is cut: the file names must still fit.
    const size_t length = std::min(std::strlen(base), capacity - 1);
    std::memcpy(out, base, length);
    out[length] = '\0';
}

void rememberScreenshotPlace(const char* dataDir, const char* sourcesDir) {
    if (!getcwd(screenshotFolder.data(), screenshotFolder.size())) std::snprintf(screenshotFolder.data(), screenshotFolder.size(), ".");
    productionName(dataDir, sourcesDir, screenshotName.data(), screenshotName.size());
}

const char* windowTitle() {
    // Plain play keeps the classic title; an authoring session names what is edited.
    return (watching() || !sourcesFolder.empty()) && screenshotName[0] ? screenshotName.data() : "demo";
}

bool takeScreenshot(int32_t musicMs) {
    if (!screenshotFolder[0]) rememberScreenshotPlace(nullptr);
    std::array<char, PATH_MAX + 64> path{};
    if (!screenshotPath(screenshotFolder.data(), screenshotName.data(), musicMs, path.data(), path.size())) {
        std::fprintf(stderr, "screenshot: %s: no free file name for %s at %.3f s\n", screenshotFolder.data(),
                     screenshotName.data(), musicMs / 1000.0);
        return false;
    }
    const int w = static_cast<int>(render::screenWidth), h = static_cast<int>(render::screenHeight);
    const size_t stride = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> rgb(stride * static_cast<size_t>(h));
    // The pack settings are saved and restored around the read, so other read-backs keep theirs.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The default alignment of 4 would pad rows: at a width of 1001 a row has 3003 bytes but would
    // take 3004, and the read would run past the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPopClientAttrib();
    // GL returns the bottom row first and the PNG is written top row first. Rows y and h - 1 - y
    // are exchanged; with 5 rows that is 0 with 4 and 1 with 3, and the middle one stays.
    for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(rgb.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(y)),
                         rgb.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(y + 1)),
                         rgb.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(h - 1 - y)));
    if (!writePng(path.data(), w, h, 3, rgb.data())) return false;
    std::fprintf(stderr, "screenshot: %s at %.3f s\n", path.data(), musicMs / 1000.0);
    return true;
}

// Both steps are needed: the message ends pumpMessages, and keepRunning at 0 stops runPlayer from
// making another window.
void requestQuit(AppWindow& window) {
    platform::postMessage(window.window, platform::Msg::Quit, 0, 0);
    keepRunning = 0;
}

void checkQuitKey() {
    const int16_t escape = platform::asyncKeyState(platform::Key::Escape);
    if (escape == 0 || !currentWindow) return;
    // With unsaved edits only a press counts (holding it must not confirm itself).
    if (timelineEditorUnsaved() && (!(escape & platform::KeyPressedBit) || !confirmQuitWithUnsavedEdits())) return;
    requestQuit(*currentWindow);
}

void runLoadingSequence() {
    if (firstFrameDone) return;
    firstFrameDone = 1;
    // The loaders' problems of this sequence, from this thread only.
    platform::beginLoadProblems();
    noteLoadingStart();
    platform::showCursor(false);
    render::setDefaultLighting();
    // loadProject resets the scene tables on every path, a missing file too;
    // the reset starts here (if a headless session has not started it yet)
    // and runs beside the loading picture, and loadProject waits for it.
    scene::startResetAllScenes();
    assets::loadingTexture = assets::loadPrefetchedTextureFile("data/loading.png");
    assets::drawLoadingScreen();
    timeline::loadProject("data/demo.exp");
    assets::loadManifest("data/data.txt");
    render::waitForRenderTargets(); // filled beside the loading in a headless session
    // From here on the music position is the production's clock.
    audio::stopMusic(*audio::musicStream);
    audio::playMusicFromStart(*audio::musicStream);
    if (playerStartMs != 0) audio::setMusicTimeMs(*audio::musicStream, playerStartMs);
}

void playTimelineFrame() {
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Still down at the second poll of this paint: end at once (the exit
    // handlers give a changed display mode back).
    if (!timelineEditorUnsaved() && platform::asyncKeyState(platform::Key::Escape) != 0) {
        std::fflush(stdout);
        std::exit(0);
    }
    timeline::renderTimelineAt(frameMusicMs);
}

void renderFrame() {
    render::setPerspective(40.0f);
    if (!firstFrameDone) runLoadingSequence();
    reloadWhenChanged();
    noteFrameForOverlay();
    // One read of the clock per frame: the picture, a screenshot's name and
    // the overlay all tell the same position.
    frameMusicMs = audio::musicTimeMs(*audio::musicStream);
    if (loopWraps(playerLoop, frameMusicMs)) {
        audio::setMusicTimeMs(*audio::musicStream, playerLoop.fromMs);
        frameMusicMs = playerLoop.fromMs;
    }
    glViewport(0, 0, static_cast<GLsizei>(render::screenWidth), static_cast<GLsizei>(render::screenHeight));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    playTimelineFrame();
    holdAtQuitClip();
    // The production's frame is complete here: the screenshot never holds the overlay.
    if (platform::keyPressedSinceLastRead(platform::Key::F12)) takeScreenshot(frameMusicMs);
    drawPlayerPanels();
    handlePlayerKeys();
}

intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    namespace Msg = platform::Msg;
    switch (message) {
    case Msg::Create: platform::setWindowUserData(window, lParam); return 0;
    case Msg::Size: {
        AppWindow* record = recordOf(window);
        if (wParam == platform::SizeRestored || wParam == platform::SizeMaximised) {
            if (record) record->visible = 1;
            render::resizeViewport(platform::lowWord(lParam), platform::highWord(lParam));
            return 0;
        }
        if (wParam == platform::SizeMinimised) {
            if (record) record->visible = 0;
            return 0;
        }
        break;
    }
    case Msg::Paint: {
        // No validation: the next paint comes as soon as the queue is empty.
        checkQuitKey();
        renderFrame();
        render::presentFrameSurface();
        platform::swapBuffers(window);
        if (AppWindow* record = recordOf(window); record && paintObserver) paintObserver(*record);
        return 0;
    }
    case Msg::Close:
        if (AppWindow* record = recordOf(window); record && confirmQuitWithUnsavedEdits()) requestQuit(*record);
        return 0;
    case Msg::SysCommand:
        // Neither the screen saver nor monitor power-down while playing.
        if (wParam == platform::SysCommandScreenSave || wParam == platform::SysCommandMonitorPower) return 0;
        break;
    case Msg::ToggleFullscreen:
        // keepRunning stays 1: the pass ends and the next one makes the window in the other mode.
        fullscreenRequested = fullscreenRequested == 1 ? 0 : 1;
        platform::postMessage(window, Msg::Quit, 0, 0);
        break;
    default: break;
    }
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

int runPlayer(int32_t chosenFullscreen) {
    WindowClassInfo classInfo;
    AppWindow window;
    window.classInfo = &classInfo;
    window.title = windowTitle();
    window.width = static_cast<int32_t>(render::screenWidth);
    window.height = static_cast<int32_t>(render::screenHeight);
    window.colourBits = 32;
    window.fullscreen = chosenFullscreen;

    if (!registerWindowClass(classInfo)) {
        platform::showMessageBox("Error Registering Window Class!", "Error", platform::MessageBoxIcon::Warning);
        return -1;
    }
    keepRunning = 1;
    fullscreenRequested = chosenFullscreen;
    if (holdAtQuitClips) timeline::setQuitHandler(noteQuitClip);
    const int32_t windowedWidth = window.width, windowedHeight = window.height;
    bool afterToggle = false;
    while (keepRunning == 1) {
        window.fullscreen = fullscreenRequested;
        chooseWindowSize(window, windowedWidth, windowedHeight, afterToggle);
        afterToggle = true;
        if (createAppWindow(window) != 1) {
            platform::showMessageBox("Error: Can't create a Window", "Error", platform::MessageBoxIcon::Warning);
            keepRunning = 0;
            break;
        }
        if (initGL(window) == 0) {
            requestQuit(window);
        } else {
            applySwapInterval();
            pumpMessages(window);
        }
        destroyAppWindow(window);
    }
    currentWindow = nullptr;
    if (holdAtQuitClips) timeline::setQuitHandler(nullptr);
    unregisterWindowClass(classInfo);
    return 0;
}

} // namespace app
