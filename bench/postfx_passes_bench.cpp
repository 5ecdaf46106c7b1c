// Post-processing benchmark: ms per frame of an occluded scene at 1280 x 720
// and of a six-face capture, each next to a plain render of the same scene in
// the same run (the ratio is what to compare across machines). A plain main;
// prints one line per measurement to standard output.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>

#include "assets/manifest.h"
#include "models/mesh_building.h"
#include "platform/headless_gl.h"
#include "postfx/builtin_shaders.h"
#include "postfx/captures.h"
#include "postfx/occlusion_passes.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "scene/scene_renderer.h"
#include "tracks/track.h"

namespace {

// One size for the context, the viewport and the render targets, so the plain and the occluded
// frame cover the same number of pixels.
constexpr int Width = 1280, Height = 720;
// Run before the clock starts, so that work done only on the first frames stays out of the
// average.
constexpr int WarmUpFrames = 3;
constexpr int Frames = 30;

// A floor with a row of boxes: enough edges for the occlusion to sample.
void buildScene() {
    // The geometry is compiled once into a display list, so the timed frames replay it instead of
    // sending vertices again.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glColor3f(0.8f, 0.8f, 0.8f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-20, -1, -20); glVertex3f(-20, -1, 20); glVertex3f(20, -1, 20); glVertex3f(20, -1, -20);
    // Seven boxes from x = -9 to 9, each 2 wide and 3 apart, which leaves gaps of 1. Only the
    // front and the top are drawn, so the list holds 15 quads with the floor.
    for (int b = -3; b <= 3; ++b) {
        const float x = static_cast<float>(b) * 3.0f;
        glNormal3f(0, 0, 1);
        glVertex3f(x - 1, -1, 1); glVertex3f(x + 1, -1, 1); glVertex3f(x + 1, 1, 1); glVertex3f(x - 1, 1, 1);
        glNormal3f(0, 1, 0);
        glVertex3f(x - 1, 1, 1); glVertex3f(x + 1, 1, 1); glVertex3f(x + 1, 1, -1); glVertex3f(x - 1, 1, -1);
    }
    glEnd();
    glEndList();
    auto& slot = models::modelTable.slots[0];
    slot = models::ModelSlot{};
    slot.displayList = list;
    slot.modelColour = {1, 1, 1, 1};
    // The reset comes before the counts, the object and the camera tracks are set, as it would
    // otherwise undo them.
    scene::resetAllScenes();
    scene::sceneCount = 1;
    assets::modelCount = 1;
    auto& s = scene::scenes[0];
    s.objectCount = 1;
    scene::resetSceneObject(s.objects[0]);
    s.objects[0].lighting = 0;
    s.objects[0].texturing = 0;
    // Constant tracks keep the camera still, so all the measurements see the same view.
    tracks::resetTrackToConstant(s.viewCameras[0].track(scene::ViewCameraTrack::distance), 12.0f);
    tracks::resetTrackToConstant(s.viewCameras[0].track(scene::ViewCameraTrack::pitch), 20.0f);
    render::currentScene = 0;
    render::currentCamera = 0;
    render::currentShader = -1;
}

// The first glFinish drains the warm-up frames before the clock starts, the second makes the timed
// frames complete before it is read. 150 ms for the 30 frames gives 5 ms.
template <typename Frame>
double msPerFrame(Frame frame) {
    for (int i = 0; i < WarmUpFrames; ++i) frame();
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i) frame();
    glFinish();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / Frames;
}

// The baseline for both ratios. The occluded frame below repeats this set-up and differs only in
// its last call.
void plainFrame() {
    glViewport(0, 0, Width, Height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    scene::renderScene(0.0f, 0);
}

} // namespace

int main() {
    platform::HeadlessGL gl;
    if (!platform::createHeadlessGL(gl, Width, Height)) return 1;
// #name turns each listed entry point into the string to look up, so the pointer in render and the
// GL function share one name. This has to follow the context's creation and precede the code that
// calls through the pointers.
#define DEMOPLAY_LOAD_GL_POINTER(name, type) render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
#undef DEMOPLAY_LOAD_GL_POINTER
    render::screenWidth = Width;
    render::screenHeight = Height;
    render::createRenderTargets();
    // Any result other than 0 ends the run before anything is measured.
    if (postfx::buildAoPrograms() != 0) return 1;
    // Lets a fragment of equal depth pass, so the same geometry can be drawn again over its own
    // depth; GL's default, GL_LESS, would reject it.
    glDepthFunc(GL_LEQUAL);
    buildScene();

    const postfx::OcclusionSettings settings{1.0f, 0.0f, 350.0f, 0.3f, 1000.0f, 10000.0f, 20.0f, 0};
    const double plain = msPerFrame(plainFrame);
    const double occluded = msPerFrame([&] {
        glViewport(0, 0, Width, Height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        postfx::renderOccludedScene(0.0f, settings);
    });
    // setPerspective is part of the timed frame, so its cost counts and each capture after the
    // first starts from the same projection.
    const double capture = msPerFrame([] {
        glLoadIdentity();
        postfx::captureFaces(render::CubeFaceTargets, true, 0.0f);
        render::setPerspective(40.0f);
    });
    std::printf("plain scene 1280x720: %.2f ms/frame\n", plain);
    std::printf("occluded scene 1280x720: %.2f ms/frame (%.1f x plain)\n", occluded, occluded / plain);
    std::printf("six-face capture 512x512: %.2f ms/frame (%.1f x plain)\n", capture, capture / plain);
    platform::destroyHeadlessGL(gl);
    return 0;
}
