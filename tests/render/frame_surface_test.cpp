// The frame surface: the format every frame is drawn in, whatever surface the
// context came with. Colour without alpha (blending with the destination's
// alpha sees 1), 16 depth bits (two depths closer than one 16-bit step tie),
// bound for drawing and reading, and the line that tells what was granted.
#include "render/frame_surface.h"
#include "render/gl_api.h"
#include "support/gl_test.h"

#include <GL/gl.h>

#include <string>

namespace {

using testing_support::GLTest;

class FrameSurface : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        testing_support::loadGLEntryPoints();
    }
    void TearDown() override {
        if (render::glBindFramebuffer) render::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

// A quad over the whole viewport at window depth d (0 near, 1 far).
void quadAt(double depth, float r, float g, float b) {
    const float z = static_cast<float>(2.0 * depth - 1.0);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, z);
    glVertex3f(1, -1, z);
    glVertex3f(1, 1, z);
    glVertex3f(-1, 1, z);
    glEnd();
}

TEST_F(FrameSurface, IsRgbWithoutAlphaAndSixteenDepthBits) {
    ASSERT_TRUE(render::makeFrameSurface(64, 48));
    ASSERT_NE(render::frameFramebuffer(), 0u);
    GLint drawn = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(static_cast<GLuint>(drawn), render::frameFramebuffer());
    EXPECT_EQ(static_cast<GLuint>(read), render::frameFramebuffer());
    const render::SurfaceBits bits = render::boundSurfaceBits();
    EXPECT_EQ(bits.red, 8);
    EXPECT_EQ(bits.green, 8);
    EXPECT_EQ(bits.blue, 8);
    EXPECT_EQ(bits.alpha, 0);
    EXPECT_EQ(bits.depth, 16);
    EXPECT_EQ(bits.stencil, 0);
    EXPECT_EQ(std::string(render::frameSurfaceDescription()).rfind("picture RGB 8 8 8, alpha 0, depth 16 (offscreen); window RGB ", 0), 0u)
        << render::frameSurfaceDescription();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 64, 48);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);

    // Cleared with alpha 0.5, the destination's alpha still reads 1.
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ZERO);
    quadAt(0.5, 1, 1, 1);
    glDisable(GL_BLEND);
    EXPECT_EQ(testing_support::readPixel(10, 10)[0], 255) << "blending with the destination's alpha";

    // 0.1 and 0.3 of a 16-bit step above 0.25 fall on one 16-bit value
    // (16384), so the nearer quad does not pass a LESS test there; with more
    // depth bits it would.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    quadAt(0.25 + 0.3 / 65535.0, 1, 0, 0);
    quadAt(0.25 + 0.1 / 65535.0, 0, 1, 0);
    const auto tie = testing_support::readPixel(10, 10);
    EXPECT_EQ(tie[0], 255);
    EXPECT_EQ(tie[1], 0) << "the nearer quad won: more than 16 depth bits";
    // A whole step apart, it wins.
    quadAt(0.25 - 2.0 / 65535.0, 0, 1, 0);
    EXPECT_EQ(testing_support::readPixel(10, 10)[1], 255);
    glDepthFunc(GL_LEQUAL);

    // Made again at another size: the same framebuffer, bound.
    const GLuint name = render::frameFramebuffer();
    ASSERT_TRUE(render::makeFrameSurface(32, 16));
    EXPECT_EQ(render::frameFramebuffer(), name);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    EXPECT_EQ(static_cast<GLuint>(drawn), name);
}

} // namespace
