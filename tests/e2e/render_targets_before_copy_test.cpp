// Every render target as the frames first find it: a headless session of the
// sample at 1280 x 720 (the targets filled beside the loading, as captures and
// exports do), and after the loading sequence, before any frame copies into
// one, each of the 19 targets read back level by level and sampled by a
// draw from the session's own context: zero RGBA everywhere, level 0 at the
// size GLU's mipmap builder rescales the created size to (each side to its
// nearest power of two), halved down to 1 x 1, LINEAR filtering, REPEAT.
// Then the first frame that copies into render target 3 (the monitor's feed):
// that target replaced by the letterbox, the ones the frame leaves alone as they were.
#include "app/frame_loop.h"
#include "app/headless.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "support/gl_test.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string productionDir = std::string(DEMOPLAY_BINARY_DIR) + "/production";
constexpr int Width = 1280, Height = 720;

struct Target {
    GLuint name;
    int createdWidth, createdHeight;
    const char* what;
};

std::vector<Target> allTargets() {
    std::vector<Target> all;
    all.push_back({render::renderTargets[0], 256, 256, "render target 0"});
    for (int i = 1; i < render::RenderTargetCount; ++i)
        all.push_back({render::renderTargets[size_t(i)], Width, Height, "a screen-sized render target"});
    for (GLuint t : render::HemicubeFaceTargets) all.push_back({t, 512, 512, "a hemicube face"});
    for (GLuint t : render::CubeFaceTargets) all.push_back({t, 512, 512, "a cube face"});
    return all;
}

// GLU's rule, written out: the nearest power of two, 3 x 2^k rounding up.
int nearestPowerOfTwo(int side) {
    int below = 1;
    while (below * 2 <= side) below *= 2;
    return side - below < below * 2 - side ? below : below * 2;
}

// What a draw with the target bound shows: a quad over a white frame, the
// texture replacing the colour.
std::array<uint8_t, 3> sampled(GLuint texture) {
    glViewport(0, 0, 8, 8);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    std::array<uint8_t, 3> rgb{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(4, 4, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

void expectPristine(const Target& t) {
    SCOPED_TRACE(testing::Message() << t.what << " (texture " << t.name << ")");
    const testing_support::TextureState state = testing_support::describeTexture(t.name);
    EXPECT_EQ(state.minFilter, GL_LINEAR);
    EXPECT_EQ(state.magFilter, GL_LINEAR);
    EXPECT_EQ(state.wrapS, GL_REPEAT);
    EXPECT_EQ(state.wrapT, GL_REPEAT);
    int w = nearestPowerOfTwo(t.createdWidth), h = nearestPowerOfTwo(t.createdHeight);
    ASSERT_FALSE(state.levels.empty());
    for (size_t i = 0; i < state.levels.size(); ++i) {
        const testing_support::TextureLevel& level = state.levels[i];
        EXPECT_EQ(level.width, w) << "level " << i;
        EXPECT_EQ(level.height, h) << "level " << i;
        EXPECT_EQ(level.alpha, 8) << "level " << i << ": RGBA";
        bool zero = true;
        for (uint8_t v : level.rgba) zero = zero && v == 0;
        EXPECT_TRUE(zero) << "level " << i << " holds something other than zero";
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    EXPECT_EQ(state.levels.back().width, 1);
    EXPECT_EQ(state.levels.back().height, 1);
    const std::array<uint8_t, 3> black{0, 0, 0};
    EXPECT_EQ(sampled(t.name), black) << "a draw sampling it";
}

TEST(RenderTargetsBeforeTheirFirstCopy, HoldTheZeroChainThenTheCopy) {
    ASSERT_EQ(chdir(productionDir.c_str()), 0) << productionDir << ": build the sample_production target first";
    ASSERT_TRUE(app::beginHeadless(Width, Height));
    render::setPerspective(40.0f);
    app::runLoadingSequence();
    const std::vector<Target> targets = allTargets();
    ASSERT_EQ(targets.size(), 19u);
    for (const Target& t : targets) expectPristine(t);

    // 21.617 s: the first frame of the monitor's section, whose scene view
    // copies the letterbox into render target 3 (a whole-image replacement,
    // RGB, level 0) before the monitor shows it.
    std::vector<uint8_t> frame(size_t(Width) * Height * 3);
    ASSERT_TRUE(app::renderHeadlessFrame(21617, frame.data(), frame.size()));
    const testing_support::TextureState monitor = testing_support::describeTexture(render::renderTargets[3]);
    ASSERT_FALSE(monitor.levels.empty());
    EXPECT_EQ(monitor.levels[0].width, Width);
    EXPECT_EQ(monitor.levels[0].height, Height);
    EXPECT_EQ(monitor.levels[0].alpha, 0) << "RGB";
    // Everything else that frame leaves alone: the other render targets and the hemicube faces.
    for (size_t i = 0; i < size_t(render::RenderTargetCount + render::HemicubeFaceCount); ++i)
        if (i != 3) expectPristine(targets[i]);
    app::endHeadless();
}

} // namespace
