// The occlusion passes on a real 16:9 context: a box standing on a floor,
// drawn through the passes with occlusion on and off.
#include "postfx/builtin_shaders.h"
#include "postfx/occlusion_passes.h"
#include "postfx_test_support.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"

#include <GL/gl.h>

#include <cstdlib>

namespace {

using postfx_test::Pixel;
using postfx_test::readTexture;

constexpr int W = 320, H = 180;

// Floor y = -1 and a 2-unit box on it, light grey, with normals.
void drawBoxOnFloor() {
    glColor3f(0.8f, 0.8f, 0.8f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-20, -1, -20); glVertex3f(-20, -1, 20); glVertex3f(20, -1, 20); glVertex3f(20, -1, -20);
    glNormal3f(0, 0, 1); // front
    glVertex3f(-1, -1, 1); glVertex3f(1, -1, 1); glVertex3f(1, 1, 1); glVertex3f(-1, 1, 1);
    glNormal3f(0, 1, 0); // top
    glVertex3f(-1, 1, 1); glVertex3f(1, 1, 1); glVertex3f(1, 1, -1); glVertex3f(-1, 1, -1);
    glNormal3f(-1, 0, 0);
    glVertex3f(-1, -1, -1); glVertex3f(-1, -1, 1); glVertex3f(-1, 1, 1); glVertex3f(-1, 1, -1);
    glNormal3f(1, 0, 0);
    glVertex3f(1, -1, 1); glVertex3f(1, -1, -1); glVertex3f(1, 1, -1); glVertex3f(1, 1, 1);
    glEnd();
}

postfx::OcclusionSettings settings(float aoMultiply) {
    // s, rad, min_normaldist, min_depthdist, depth_mult, strength, colorize
    return {aoMultiply, 0.0f, 350.0f, 0.3f, 1000.0f, 10000.0f, 0.0f, 0};
}

class OcclusionPasses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::ensureGL(W, H));
        postfx_test::loadEntryPoints();
        static bool built = false;
        if (!built) {
            built = true;
            render::screenWidth = W;
            render::screenHeight = H;
            render::createRenderTargets();
            ASSERT_EQ(postfx::buildAoPrograms(), 0);
        }
        postfx_test::resetSceneZero(1);
        postfx_test::makeListModel(0, drawBoxOnFloor);
        postfx_test::makeModelObject(scene::scenes[0].objects[0], 0);
        auto& camera = scene::scenes[0].viewCameras[0];
        tracks::resetTrackToConstant(camera.track(scene::ViewCameraTrack::distance), 7.0f);
        tracks::resetTrackToConstant(camera.track(scene::ViewCameraTrack::pitch), 20.0f);
        tracks::resetTrackToConstant(camera.track(scene::ViewCameraTrack::yaw), 20.0f);
        // As the occluded-scene clip leaves things: letterbox viewport, identity pushed, fog off.
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        render::setPerspective(40.0f);
        glDisable(GL_FOG);
        glDepthFunc(GL_LEQUAL); // as GL start-up sets it: the later passes redraw at equal depth
        glPushMatrix();
        glLoadIdentity();
    }
    void TearDown() override {
        glPopMatrix();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_F(OcclusionPasses, OffLeavesWhiteAndThePassImages) {
    render::aoMode = 2; // as an earlier clip may leave it: the colour pass draws with it
    postfx::renderOccludedScene(0.0f, settings(0.0f));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{W / 2, H / 2}, std::pair{W - 1, H - 1}})
        EXPECT_EQ(testing_support::readPixel(x, y), (Pixel{255, 255, 255, 255})) << x << ", " << y;
    const auto occlusion = readTexture(render::renderTargets[postfx::OcclusionTarget]);
    ASSERT_EQ(occlusion.width, W);
    ASSERT_EQ(occlusion.height, H);
    int notWhite = 0;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3)
            if (occlusion.at(x, y) != Pixel{255, 255, 255, 255}) ++notWhite;
    EXPECT_EQ(notWhite, 0);
    // The normal pass image holds encoded normals; the depth image packed depths (blue
    // coarsest, so small for a near scene) and black where nothing was drawn.
    const auto normals = readTexture(render::renderTargets[postfx::NormalTarget]);
    const auto depth = readTexture(render::renderTargets[postfx::DepthTarget]);
    EXPECT_EQ(depth.at(W / 2, H - 1), (Pixel{0, 0, 0, 255})) << "sky above the floor";
    const Pixel floor = depth.at(W / 2, 2);
    EXPECT_NE((Pixel{floor[0], floor[1], floor[2], 0}), (Pixel{0, 0, 0, 0}));
    EXPECT_LT(floor[2], 10);
    EXPECT_GT(normals.at(W / 2, 2)[1], 160) << "the floor faces up, toward +y";

    EXPECT_EQ(render::aoMode, 0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint program = -1, unit = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(unit, GL_TEXTURE0);
    std::array<float, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_EQ(clear, (std::array<float, 4>{0, 0, 0, 0}));
}

// Rows of column x from the bottom until the floor's normal gives way to the box's front.
int contactRow(const postfx_test::TextureImage& normals, int x) {
    const Pixel floor = normals.at(x, 1);
    for (int y = 1; y < normals.height; ++y) {
        const Pixel p = normals.at(x, y);
        if (std::abs(p[1] - floor[1]) > 40) return y;
    }
    return -1;
}

TEST_F(OcclusionPasses, OcclusionDarkensTheInnerCornerOnly) {
    postfx::renderOccludedScene(0.0f, settings(0.0f));
    const auto colour = readTexture(render::renderTargets[postfx::ColourTarget]);
    const auto normals = readTexture(render::renderTargets[postfx::NormalTarget]);
    const int x = W / 2;
    const int contact = contactRow(normals, x);
    ASSERT_GT(contact, 20) << "the box stands in the picture";
    ASSERT_LT(contact, H - 40);

    postfx::renderOccludedScene(0.0f, settings(1.0f));
    const auto shaded = readTexture(render::renderTargets[postfx::ColourTarget]);
    // The picture stays in the frame buffer too.
    EXPECT_EQ(testing_support::readPixel(x, contact + 2)[0], shaded.at(x, contact + 2)[0]);

    const int corner = shaded.at(x, contact + 2)[0], cornerBefore = colour.at(x, contact + 2)[0];
    EXPECT_LT(corner, cornerBefore - 20) << "the box's foot, next to the floor";
    for (const int y : {contact - 30, contact + 20}) {
        SCOPED_TRACE(testing::Message() << "row " << y << " (contact " << contact << ")");
        EXPECT_NEAR(shaded.at(x, y)[0], colour.at(x, y)[0], 3) << "open floor and the middle of the box";
    }
    EXPECT_EQ(render::aoMode, 0);
}

} // namespace
