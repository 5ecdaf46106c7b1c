/*
 * Checks the projection, screen-quad, render-target and distance helpers, mostly by calling one
 * and reading the resulting GL state back. The GL cases share one context, so viewport and matrix
 * changes carry over unless a case sets or resets them itself. The distance cases at the end need
 * no context and compare floats exactly.
 */
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "support/gl_test.h"

#include <GL/gl.h>
#include <cmath>

namespace {

using testing_support::GLTest;

// GL returns matrices in column-major order, so in a projection element 0 is the horizontal scale
// and element 5 the vertical one.
std::array<float, 16> matrix(GLenum which) {
    std::array<float, 16> m{};
    glGetFloatv(which, m.data());
    return m;
}

class GLHelpers : public GLTest {};

TEST_F(GLHelpers, PerspectiveUsesTheFixedAspect) {
    render::setPerspective(40.0f);
    const auto p = matrix(GL_PROJECTION_MATRIX);
    // The field of view is vertical and the formula takes half of it: 1 / tan(20 degrees) is about
    // 2.747, and dividing by 22/15 gives a horizontal scale of about 1.873.
    const double f = 1.0 / std::tan(20.0 * M_PI / 180.0);
    EXPECT_NEAR(p[0], f / (22.0 / 15.0), 1e-5);
    EXPECT_NEAR(p[5], f, 1e-5);
    // The helper has to leave the modelview matrix selected, since callers such as the quad test
    // go straight on to glLoadIdentity.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(GLHelpers, ResizeViewportUsesTheWindowAspect) {
    render::resizeViewport(800, 600);
    const auto p = matrix(GL_PROJECTION_MATRIX);
    // The half angle of 30 degrees means a 60 degree view: 1.732 vertically and, at 800 by 600,
    // 1.299 horizontally.
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    EXPECT_NEAR(p[0], f / (4.0 / 3.0), 1e-5);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    glViewport(0, 0, Width, Height);
}

TEST_F(GLHelpers, ScreenQuadFillsA45DegreeViewAndKeepsTheModelview) {
    glViewport(0, 0, Width, Height);
    render::setPerspective(45.0f);
    glLoadIdentity();
    // An off-centre modelview shows two things at once: the quad must ignore it to reach the
    // corners, and it must come back unchanged, compared exactly.
    glTranslatef(1.0f, 2.0f, 3.0f);
    const auto before = matrix(GL_MODELVIEW_MATRIX);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    render::drawScreenQuad(0.0f);
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), before);
    const int corners[][2] = {{0, 0}, {Width - 1, 0}, {0, Height - 1}, {Width - 1, Height - 1}, {Width / 2, Height / 2}};
    for (const auto& c : corners) EXPECT_EQ(testing_support::readPixel(c[0], c[1])[0], 255) << c[0] << "," << c[1];
    glLoadIdentity();
}

TEST_F(GLHelpers, NineteenTargetsWithFaceSizeFromTheScreenHeight) {
    // The face size switches at a screen height of 512, so the 48-pixel height set below gives
    // 256.
    EXPECT_EQ(render::faceTargetSizeFor(511), 256);
    EXPECT_EQ(render::faceTargetSizeFor(512), 512);
    render::screenWidth = 64;
    render::screenHeight = 48;
    render::createRenderTargets();
    auto width = [](GLuint t) {
        glBindTexture(GL_TEXTURE_2D, t);
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        return w;
    };
    // GLU rescales non-power-of-two images when it builds the chain.
    EXPECT_EQ(width(render::renderTargets[0]), 256);
    for (int i = 1; i < render::RenderTargetCount; ++i) EXPECT_GT(width(render::renderTargets[i]), 0);
    for (GLuint t : render::HemicubeFaceTargets) EXPECT_EQ(width(t), 256);
    for (GLuint t : render::CubeFaceTargets) EXPECT_EQ(width(t), 256);
    // A negative reference r maps to index -r - 1, so -1 is target 0 and -8 is target 7. Zero and
    // anything past -8 give texture name 0.
    EXPECT_EQ(render::renderTargetForRef(-1), render::renderTargets[0]);
    EXPECT_EQ(render::renderTargetForRef(-8), render::renderTargets[7]);
    EXPECT_EQ(render::renderTargetForRef(-9), 0u);
    EXPECT_EQ(render::renderTargetForRef(0), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

namespace {

// The distance rounded once to float, checked against a long double
// computation of the same points: in single precision a quarter of these
// were one unit in the last place off, enough to swap nearly tied particles.
TEST(Distance3, IsTheTrueDistanceRoundedOnce) {
    uint64_t state = 0x9E3779B97F4A7C15u; // a generator of its own: the process-wide one is never touched
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The shift keeps 53 bits, which a double holds exactly. Dividing by 2^53 gives a fraction
        // from 0 up to 1, stretched to the range -100 to 100.
        return static_cast<float>(static_cast<double>(state >> 11) / 9007199254740992.0 * 200.0 - 100.0);
    };
    int wrong = 0;
    for (int k = 0; k < 20000; ++k) {
        const float a[3] = {next(), next(), next()}, b[3] = {next(), next(), next()};
        long double sum = 0;
        // Each coordinate is widened before the subtraction, so the difference is not rounded to
        // float first and the one rounding happens in the final cast.
        for (int c = 0; c < 3; ++c) sum += (static_cast<long double>(a[c]) - b[c]) * (static_cast<long double>(a[c]) - b[c]);
        const float expected = static_cast<float>(std::sqrt(sum));
        if (render::distance3(a[0], a[1], a[2], b[0], b[1], b[2]) != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // Squaring 2e30 gives 4e60, far beyond the float maximum of about 3.4e38, so float squares
    // would return infinity here.
    EXPECT_EQ(render::distance3(1e30f, 0, 0, -1e30f, 0, 0), 2e30f) << "no overflow in the squares";
    EXPECT_EQ(render::distance3(0, 0, 0, 3, 4, 12), 13.0f);
}

} // namespace
