// app/gl_window: window creation and destruction, mode switch, GL start-up.
#include "app/gl_window.h"

#include "app/frame_loop.h"
#include "render/gl_extensions.h"
#include "audio/music_stream.h"
#include "models/mesh_building.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "postfx/builtin_shaders.h"
#include "render/frame_state.h"
#include "render/frame_surface.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// The process's one GL context: null until createAppWindow first makes one current, then reused by
// each later window and not deleted with any of them.
platform::GLContextHandle sharedContext = nullptr;
// Set once initGL has run to its end. It can stay true across windows because the context holding
// the resources is kept.
bool resourcesMade = false;
// The one music stream; initGL points audio::musicStream at it.
audio::MusicStream theMusicStream;

// Step 2 of GL start-up: the fixed-function state every pass starts from.
void applyInitialGLState() {
    glEnable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(100.0); // clamped to 1.0 by the GL
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    // Only the generation mode is chosen here; generation itself stays off until GL_TEXTURE_GEN_S
    // and GL_TEXTURE_GEN_T are enabled.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    // Brings normals back to unit length after the model-view, so that scaled models are not lit
    // too bright or too dark.
    glEnable(GL_NORMALIZE);
}

} // namespace

// Returns 0 after telling the user, 1 on success. Windows of this class send their messages to
// windowProc.
int registerWindowClass(WindowClassInfo& classInfo) {
    if (!platform::registerWindowClass(platform::WindowClass{classInfo.className, windowProc})) {
        platform::showMessageBox("RegisterClassEx Failed!", "Error", platform::MessageBoxIcon::Warning);
        return 0;
    }
    return 1;
}

void unregisterWindowClass(WindowClassInfo& classInfo) { platform::unregisterWindowClass(classInfo.className); }

// On failure the process ends with status 0 after the message, so a return means the mode was
// switched; createAppWindow therefore ignores the result.
int setFullscreenMode(int width, int height, int colourBits) {
    if (!platform::changeDisplayMode(width, height, colourBits)) {
        platform::showMessageBox("Mode Switch Failed.\nPlease restart the program!", "Error",
                                 platform::MessageBoxIcon::Warning);
        std::exit(0);
    }
    return 1;
}

// Returns 0 with no window and no context recorded. In fullscreen the mode is then still switched
// and the cursor hidden; destroyAppWindow undoes both even when there is no window.
int createAppWindow(AppWindow& window) {
    platform::WindowRequest request;
    request.className = window.classInfo ? window.classInfo->className : "OpenGL";
    request.title = window.title;
    request.x = 0;
    request.y = 0;
    request.width = window.width;
    request.height = window.height;
    request.pixelFormat.colourBits = window.colourBits;
    request.pixelFormat.alphaBits = 0;
    request.pixelFormat.depthBits = 16;
    request.pixelFormat.doubleBuffer = true;
    request.createParameter = reinterpret_cast<intptr_t>(&window);
    if (window.fullscreen) {
        setFullscreenMode(window.width, window.height, window.colourBits);
        platform::showCursor(false);
        request.topmost = true;
        request.fullscreen = true;
    }

    window.window = platform::createWindow(request);
    if (window.window == platform::NoWindow) return 0;
    platform::GLContextHandle context = sharedContext;
    // Only a context made in this call may be deleted on failure. A shared one holds everything
    // loaded for earlier windows.
    const bool madeHere = context == nullptr;
    if (madeHere) context = platform::createGLContext(window.window);
    if (!context || !platform::makeCurrent(window.window, context)) {
        if (madeHere) platform::deleteGLContext(context);
        platform::destroyWindow(window.window);
        window.window = platform::NoWindow;
        window.glContext = nullptr;
        return 0;
    }
    // Recorded only after the context was made current, so a failed first attempt leaves it null
    // and the next call makes a new one.
    sharedContext = context;
    window.glContext = context;

    platform::showWindow(window.window);
    window.visible = 1;
    // Comes after makeCurrent, since the viewport belongs to the current context.
    render::resizeViewport(window.width, window.height);
    return 1;
}

// Closing the window and restoring the display are independent: the first is skipped when there is
// no window, the second depends on the fullscreen flag alone.
int destroyAppWindow(AppWindow& window) {
    if (window.window != platform::NoWindow) {
        render::waitForRenderTargets(); // a session ended before its loading
        // The context is not deleted: it holds everything initGL and the
        // loading made, and moves to the next window.
        platform::makeCurrent(window.window, nullptr);
        window.glContext = nullptr;
        platform::destroyWindow(window.window);
        window.window = platform::NoWindow;
    }
    if (window.fullscreen) {
        platform::restoreDisplayMode();
        platform::showCursor(true);
    }
    window.visible = 0;
    return 1;
}

namespace {

// Every window pass draws into the frame surface of its window's size; the
// first one says on standard error what it was given.
void makeWindowFrameSurface(const AppWindow& window) {
    render::makeFrameSurface(window.width, window.height);
    static bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr, "gl: %s\n", render::frameSurfaceDescription());
}

} // namespace

// Needs the window's context to be current. The first complete call makes the resources; later
// calls only reset the fixed-function state and make a frame surface of the new window's size.
int initGL(AppWindow& window, bool targetsOnAThread) {
    currentWindow = &window;
    applyInitialGLState();
    if (resourcesMade) {
        makeWindowFrameSurface(window);
        return 1;
    }

    models::reserveDisplayLists();
    if (targetsOnAThread)
        render::startRenderTargets(); // waited for at the end of the loading sequence
    else
        render::createRenderTargets();
    audio::musicStream = &theMusicStream;
    audio::initMusic(theMusicStream);
    // Returning here leaves resourcesMade false, so another call would go through the whole
    // start-up again and not take the short path above.
    if (render::loadGLExtensions() == 0) return 0;
    makeWindowFrameSurface(window);
    postfx::buildAoPrograms();
    resourcesMade = true;
    return 1;
}

// True only after an initGL call got through every step, not as soon as a context exists.
bool glResourcesMade() { return resourcesMade; }
platform::GLContextHandle processGLContext() { return sharedContext; }

} // namespace app
