#include "platform/headless_gl.h"
#include "postfx/builtin_shaders.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "support/gl_test.h"

#include <GL/gl.h>

namespace {

using testing_support::GLTest;

// Fills the entry-point table the way the extension loader does.
void loadEntryPoints() {
#define LOAD_GL_POINTER(name, type) render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(LOAD_GL_POINTER)
#undef LOAD_GL_POINTER
}

GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t texel[4] = {r, g, b, a};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

class BuiltinShaders : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        static bool built = false;
        if (!built) {
            loadEntryPoints();
            built = true;
            ASSERT_EQ(postfx::buildAoPrograms(), 0);
        }
        glViewport(0, 0, Width, Height);
        render::setPerspective(45.0f);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        render::glUseProgram(0);
        render::glActiveTexture(GL_TEXTURE0);
    }
};

TEST_F(BuiltinShaders, AllFourCompileAndLink) {
    for (const auto& p : postfx::aoPrograms) {
        GLint linked = GL_FALSE;
        render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
}

TEST_F(BuiltinShaders, CompositeAtHalfMultiplyScalesByPointEight) {
    const GLuint colour = solidTexture(200, 100, 50, 255);
    const GLuint occlusion = solidTexture(153, 153, 153, 153); // 0.6
    const GLuint program = postfx::compositeProgram.program;
    render::glUseProgram(program);
    render::glActiveTexture(GL_TEXTURE0);
    render::glBindTextureEXT(GL_TEXTURE_2D, colour);
    render::glUniform1i(render::glGetUniformLocation(program, "col"), 0);
    render::glActiveTexture(GL_TEXTURE1);
    render::glBindTextureEXT(GL_TEXTURE_2D, occlusion);
    render::glUniform1i(render::glGetUniformLocation(program, "ao"), 1);
    render::glUniform1f(render::glGetUniformLocation(program, "ao_multiply"), 0.5f);
    render::drawScreenQuad(0.0f);
    const auto pixel = testing_support::readPixel(Width / 2, Height / 2);
    EXPECT_NEAR(pixel[0], 160, 1);
    EXPECT_NEAR(pixel[1], 80, 1);
    EXPECT_NEAR(pixel[2], 40, 1);
}

TEST_F(BuiltinShaders, OcclusionWithZeroAmountIsWhite) {
    const GLuint depth = solidTexture(10, 20, 30, 255);
    const GLuint normal = solidTexture(128, 128, 255, 255);
    const GLuint program = postfx::occlusionProgram.program;
    render::glUseProgram(program);
    render::glActiveTexture(GL_TEXTURE0);
    render::glBindTextureEXT(GL_TEXTURE_2D, depth);
    render::glUniform1i(render::glGetUniformLocation(program, "depthpacked"), 0);
    render::glActiveTexture(GL_TEXTURE1);
    render::glBindTextureEXT(GL_TEXTURE_2D, normal);
    render::glUniform1i(render::glGetUniformLocation(program, "normal"), 1);
    render::glUniform1i(render::glGetUniformLocation(program, "colorize"), 0);
    render::glUniform1f(render::glGetUniformLocation(program, "amount"), 0.0f);
    render::glUniform1f(render::glGetUniformLocation(program, "s"), 1.0f);
    render::glUniform1f(render::glGetUniformLocation(program, "rad"), 1.0f);
    render::glUniform1f(render::glGetUniformLocation(program, "min_normaldist"), -1.0f);
    render::glUniform1f(render::glGetUniformLocation(program, "min_depthdist"), 1e9f);
    render::glUniform1f(render::glGetUniformLocation(program, "depth_mult"), 1.0f);
    render::drawScreenQuad(0.0f);
    const auto pixel = testing_support::readPixel(Width / 3, Height / 3);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[3], 255);
}

} // namespace
