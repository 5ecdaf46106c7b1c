// app/frame_loop: window passes, message loop, window procedure, frame function.
#include "app/frame_loop.h"

#include "assets/loading_screen.h"
#include "assets/manifest.h"
#include "assets/textures.h"
#include "audio/music_stream.h"
#include "platform/keyboard.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

namespace app {

int32_t keepRunning = 0;
int32_t fullscreenRequested = 0;
uint8_t firstFrameDone = 0;
AppWindow* currentWindow = nullptr;
void (*paintObserver)(AppWindow& window) = nullptr;

namespace {

AppWindow* recordOf(platform::WindowHandle window) {
    return reinterpret_cast<AppWindow*>(platform::windowUserData(window));
}

// Peeks for the pass's window until its quit message; waits instead of
// spinning while the window is minimised (no paints come then).
void pumpMessages(AppWindow& window) {
    platform::Message message;
    for (;;) {
        if (platform::peekMessage(message, window.window, true)) {
            if (message.message == platform::Msg::Quit) return;
            platform::dispatchMessage(message);
        } else if (!window.visible) {
            platform::waitMessage();
        }
    }
}

} // namespace

void requestQuit(AppWindow& window) {
    platform::postMessage(window.window, platform::Msg::Quit, 0, 0);
    keepRunning = 0;
}

void checkQuitKey() {
    if (platform::asyncKeyState(platform::Key::Escape) != 0 && currentWindow) requestQuit(*currentWindow);
}

void runLoadingSequence() {
    if (firstFrameDone) return;
    firstFrameDone = 1;
    platform::showCursor(false);
    render::setDefaultLighting();
    // loadProject resets the scene tables on every path, a missing file too;
    // the reset starts here (if a headless session has not started it yet)
    // and runs beside the loading picture, and loadProject waits for it.
    scene::startResetAllScenes();
    assets::loadingTexture = assets::loadTextureFile("data/loading.png");
    assets::drawLoadingScreen();
    timeline::loadProject("data/demo.exp");
    assets::loadManifest("data/data.txt");
    // From here on the music position is the production's clock.
    audio::stopMusic(*audio::musicStream);
    audio::playMusicFromStart(*audio::musicStream);
}

void playTimelineFrame() {
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Still down at the second poll of this paint: end at once (the exit
    // handlers give a changed display mode back).
    if (platform::asyncKeyState(platform::Key::Escape) != 0) {
        std::fflush(stdout);
        std::exit(0);
    }
    timeline::renderTimeline();
}

void renderFrame() {
    render::setPerspective(40.0f);
    if (!firstFrameDone) runLoadingSequence();
    glViewport(0, 0, static_cast<GLsizei>(render::screenWidth), static_cast<GLsizei>(render::screenHeight));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    playTimelineFrame();
    // Each held arrow sleeps 16 ms and seeks 500 ms; both held seek back, then forward.
    const bool left = platform::asyncKeyState(platform::Key::Left) != 0;
    const bool right = platform::asyncKeyState(platform::Key::Right) != 0;
    audio::seekMusicByKeys(*audio::musicStream, left, right);
    if (platform::keyPressedSinceLastRead(platform::Key::Space)) audio::toggleMusicPause(*audio::musicStream);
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
        platform::swapBuffers(window);
        if (AppWindow* record = recordOf(window); record && paintObserver) paintObserver(*record);
        return 0;
    }
    case Msg::Close:
        if (AppWindow* record = recordOf(window)) requestQuit(*record);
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
    window.title = "demo";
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
    while (keepRunning == 1) {
        window.fullscreen = fullscreenRequested;
        if (createAppWindow(window) != 1) {
            platform::showMessageBox("Error: Can't create a Window", "Error", platform::MessageBoxIcon::Warning);
            keepRunning = 0;
            break;
        }
        if (initGL(window) == 0)
            requestQuit(window);
        else
            pumpMessages(window);
        destroyAppWindow(window);
    }
    currentWindow = nullptr;
    unregisterWindowClass(classInfo);
    return 0;
}

} // namespace app
