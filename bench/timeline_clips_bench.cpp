// Clip effects benchmark: frame time of a timeline made only of LayerStack and
// WarpLayers clips (32 layers, grid detail 8) at 1280 x 720 on this machine's
// GL, per clip kind, next to a plain full-screen textured quad in the same run
// (the floor), as a ratio. Prints one line per measurement to standard output.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/manifest.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "timeline/clip_renderer.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

namespace {

// Renders the same frame many times off screen and prints the mean time, first for a single
// textured quad and then for each effect clip. Setup has an order: the GL context must exist
// before the render targets and the texture are made. The draw callbacks take no scene argument;
// they work on globals that main fills beforehand, namely the manifest texture table and the demo
// project. Every frame begins with the same clear, so its cost is in the floor as well as in the
// clip times.
constexpr int Width = 1280, Height = 720;
// These frames are drawn but not timed, so that one-time costs of the first draws stay out of the
// mean.
constexpr int WarmUpFrames = 3;

GLuint patternTexture() {
    std::vector<uint8_t> pixels(256 * 256 * 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * 256 + x) * 3)];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // A row is 256 * 3 = 768 bytes, a multiple of 4, so GL's default unpack alignment reads the
    // rows without padding trouble.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Only level 0 is uploaded, and GL's default minifying filter needs mipmaps; without this line
    // the texture would be incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

timeline::Clip effectClip(timeline::ClipKind kind) {
    timeline::Clip clip{};
    clip.clipKind = static_cast<int32_t>(kind);
    clip.end = 1.0f;
    clip.paramCount = timeline::MaxClipParams;
    // Slots 0 to 4 and 6 to 11 are common to both kinds. Slot 5 and those from 12 up depend on the
    // kind, so a value must not be moved from one branch to the other by its index.
    auto& p = clip.params;
    p[0] = 0.0f;
    p[1] = 4.0f;  // spread
    p[2] = 32.0f; // layers
    p[3] = p[4] = 1.0f;
    p[6] = 0.0f;
    p[7] = 20.0f; // rotation
    p[8] = p[9] = 0.3f;
    p[10] = 4.0f; // source alpha, one minus source alpha
    p[11] = 5.0f;
    if (kind == timeline::ClipKind::LayerStack) {
        p[5] = 3.0f;  // spiral
        p[12] = 3.0f; // manifest texture 0
        p[13] = -1.0f;
    } else {
        p[5] = 0.0f;
        p[12] = p[13] = 10.0f;
        p[14] = 3.0f;
        p[15] = 1.0f;
        // With 32 layers this comes to 32 * 256 * 256 = 2097152 cells per frame.
        p[16] = 8.0f; // 256 cells per side
        p[17] = -1.0f;
    }
    return clip;
}

// Mean milliseconds per frame of `draw`, finished on the GL side.
template <typename Draw>
double millisecondsPerFrame(int frames, Draw&& draw) {
    for (int i = 0; i < WarmUpFrames; ++i) draw(i);
    // Waits for the warm-up frames to finish, or their remaining work would be counted in the
    // timed part.
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) draw(i);
    // GL calls may return before the drawing is done. Waiting here puts the work of all timed
    // frames inside the measured span, not just the time to submit it.
    glFinish();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / frames;
}

void clearFrame() {
    glViewport(0, 0, Width, Height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 10;
    platform::HeadlessGL gl;
    if (!platform::createHeadlessGL(gl, Width, Height)) return 1;
    render::screenWidth = Width;
    render::screenHeight = Height;
    render::createRenderTargets();
    assets::manifestTextures[0] = patternTexture();
    assets::textureCount = 1;

    // Uses four times as many frames, 40 by default, because one quad is quick to draw and a
    // longer run steadies the mean. The result is per frame, so the ratio below is not affected.
    const double floor = millisecondsPerFrame(frames * 4, [](int) {
        clearFrame();
        render::setPerspective(45.0f);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, assets::manifestTextures[0]);
        glColor4f(1, 1, 1, 1);
        render::drawScreenQuad(0.0f);
    });
    std::printf("floor (one full-screen textured quad): %.3f ms\n", floor);

    for (timeline::ClipKind kind : {timeline::ClipKind::LayerStack, timeline::ClipKind::WarpLayers}) {
        timeline::demoProject.clips = {effectClip(kind)};
        // The count is held apart from the vector and has to agree with it. Replacing the whole
        // list leaves one clip, so each kind is timed alone.
        timeline::demoProject.clipCount = 1;
        const double ms = millisecondsPerFrame(frames, [](int i) {
            clearFrame();
            // Each frame moves the time on by 40, so the clip is drawn at successive moments; the
            // timed run starts from 1000 again after the warm-up.
            timeline::renderTimelineAt(1000 + 40 * i);
        });
        std::printf("%s (32 layers%s): %.3f ms per frame, %.1f x the floor\n",
                    timeline::clipKindName(static_cast<int32_t>(kind)),
                    kind == timeline::ClipKind::WarpLayers ? ", 256 x 256 cells" : "", ms, ms / floor);
    }
    platform::destroyHeadlessGL(gl);
    return 0;
}
