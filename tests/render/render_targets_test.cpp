// Render targets: the directly uploaded chain against the one GLU's mipmap
// builder makes of a zero image, level by level.
#include "render/render_targets.h"
#include "render/frame_state.h"
#include "support/gl_test.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <vector>

namespace {

using testing_support::GLTest;

// The literal former path: a zero image through gluBuild2DMipmaps.
GLuint createTargetTextureThroughGlu(int width, int height, int level) {
    // The casts come before the multiplication so that the byte count is computed in size_t and
    // not in int.
    std::vector<unsigned char> zeros(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // GLU replaces the levels it builds afterwards, but for a 1 by 1 image it builds level 0
    // alone. With level 1 this upload then stays behind as the second level, and the direct path
    // has to reproduce that.
    glTexImage2D(GL_TEXTURE_2D, level, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The level argument also picks the filter: above zero the texture samples its mipmaps, at
    // zero it reads the base image alone although GLU builds the full chain either way.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level > 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    return name;
}

using Texture = testing_support::TextureState;
using testing_support::describeTexture;

class RenderTargets : public GLTest {};

// Screen sizes of both face-target sizes, odd and 3 * 2^k sides (GLU rounds
// those up), one-pixel sides, a side past the largest texture.
TEST_F(RenderTargets, EveryLevelMatchesTheGluBuiltChain) {
    // The limit depends on the driver, so the oversized case is built from the queried value. GLU
    // has to shrink that side to fit.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const int sizes[][2] = {{256, 256}, {512, 512},  {1280, 720}, {640, 360}, {1920, 1080}, {800, 600},
                            {1024, 768}, {3, 5},      {1, 1},      {1, 7},     {333, 97},    {6, 12},
                            {largest + 1, 4}};
    for (const auto& size : sizes) {
        for (int level : {0, 1}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " level " << level);
            const GLuint oracle = createTargetTextureThroughGlu(size[0], size[1], level);
            const Texture expected = describeTexture(oracle);
            const GLuint direct = render::createTargetTexture(size[0], size[1], level);
            const Texture actual = describeTexture(direct);
            EXPECT_TRUE(actual.bound);
            // A differing level count stops the test here, because the loop below indexes both
            // lists with the same i.
            ASSERT_EQ(actual.levels.size(), expected.levels.size());
            for (size_t i = 0; i < expected.levels.size(); ++i) {
                EXPECT_EQ(actual.levels[i].width, expected.levels[i].width) << "level " << i;
                EXPECT_EQ(actual.levels[i].height, expected.levels[i].height) << "level " << i;
            }
            // The full comparison comes last: it can say no more than that the states differ,
            // while the size checks above name the level.
            EXPECT_TRUE(actual == expected);
            // The size helper must agree with GLU's rounding without creating a texture: 6 by 12
            // becomes 8 by 16, and 3 by 5 becomes 4 by 4.
            const render::TargetLevelSize top = render::targetLevelZeroSize(size[0], size[1]);
            EXPECT_EQ(top.width, expected.levels[0].width);
            EXPECT_EQ(top.height, expected.levels[0].height);
            glDeleteTextures(1, &oracle);
            glDeleteTextures(1, &direct);
        }
    }
}

// The unpack state a caller set survives, as GLU's builder keeps it.
TEST_F(RenderTargets, UnpackStateIsKept) {
    // Both values differ from GL's defaults of 4 and 0, so a helper that reset the state to
    // defaults instead of keeping it would fail.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    const GLuint t = render::createTargetTexture(64, 32, 0);
    GLint alignment = 0, rowLength = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(rowLength, 3);
    // The defaults go back because the GLU path above uploads tightly packed client memory, which
    // a row length of 3 would misread.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDeleteTextures(1, &t);
}

// Filled on a thread of their own, in a context sharing them: the same names
// in the same order (the texture made next gets the name it got before), every
// level, parameter and the bound texture as createRenderTargets leaves them.
TEST_F(RenderTargets, TargetsFilledOnAThreadMatchTheDirectOnes) {
    while (glGetError() != GL_NO_ERROR) {
    }
    const uint32_t savedWidth = render::screenWidth, savedHeight = render::screenHeight;
    render::screenWidth = 1280;
    render::screenHeight = 720;
    auto allTargets = [] {
        std::vector<GLuint> names(render::renderTargets.begin(), render::renderTargets.end());
        names.insert(names.end(), render::HemicubeFaceTargets.begin(), render::HemicubeFaceTargets.end());
        names.insert(names.end(), render::CubeFaceTargets.begin(), render::CubeFaceTargets.end());
        return names;
    };
    struct Made {
        std::vector<GLuint> names;
        GLuint next = 0;
        GLint bound = 0;
        std::vector<Texture> textures;
    };
    auto make = [&](bool onAThread) {
        Made made;
        if (onAThread) {
            render::startRenderTargets();
            render::waitForRenderTargets();
        } else {
            render::createRenderTargets();
        }
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &made.bound);
        glGenTextures(1, &made.next);
        made.names = allTargets();
        for (GLuint t : made.names) made.textures.push_back(describeTexture(t));
        glDeleteTextures(1, &made.next);
        glDeleteTextures(static_cast<GLsizei>(made.names.size()), made.names.data());
        return made;
    };
    const Made direct = make(false), threaded = make(true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(threaded.names.size(), direct.names.size());
    // Names as the GL gave them one after another, both ways.
    for (size_t i = 1; i < direct.names.size(); ++i) {
        EXPECT_EQ(direct.names[i] - direct.names[i - 1], threaded.names[i] - threaded.names[i - 1]) << "target " << i;
    }
    EXPECT_EQ(direct.next - direct.names.back(), threaded.next - threaded.names.back());
    EXPECT_EQ(static_cast<GLuint>(direct.bound), direct.names.back());
    EXPECT_EQ(static_cast<GLuint>(threaded.bound), threaded.names.back());
    for (size_t i = 0; i < direct.textures.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "target " << i);
        ASSERT_EQ(threaded.textures[i].levels.size(), direct.textures[i].levels.size());
        EXPECT_TRUE(threaded.textures[i] == direct.textures[i]);
    }
    EXPECT_EQ(direct.textures[1].levels[0].width, 1024);
    EXPECT_EQ(direct.textures[8].levels[0].width, 512);
    render::waitForRenderTargets(); // nothing pending: returns at once
    render::screenWidth = savedWidth;
    render::screenHeight = savedHeight;
}

} // namespace
