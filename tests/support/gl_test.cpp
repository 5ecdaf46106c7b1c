/*
 * Keeps one headless GL context per process and reads frames, textures and texture state back from
 * it into plain structs the tests can compare. ensureGL comes first, because the read functions
 * work on whatever context is current and do not make one. readTexture and describeTexture rebind
 * GL_TEXTURE_2D and leave it so. readPixel, readFrame and readTexture also leave the pack
 * alignment at 1, while describeTexture puts the caller's value back.
 */
#include "support/gl_test.h"

#include "platform/headless_gl.h"
#include "render/gl_api.h"

#include <GL/gl.h>

namespace testing_support {

namespace {
platform::HeadlessGL sharedGL;
}

bool ensureGL(int width, int height) {
    // The size must match exactly: 400 x 300 followed by 320 x 150 destroys the context and makes
    // a new one, and texture names from the old one then mean nothing.
    if (sharedGL.context && sharedGL.width == width && sharedGL.height == height) return true;
    if (sharedGL.context) platform::destroyHeadlessGL(sharedGL);
    return platform::createHeadlessGL(sharedGL, width, height);
}

std::array<uint8_t, 4> readPixel(int x, int y) {
    std::array<uint8_t, 4> pixel{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

std::vector<uint8_t> readFrame(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TextureImage readTexture(unsigned texture) {
    TextureImage image;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    image.rgba.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return image;
}

TextureState describeTexture(unsigned name) {
    TextureState t;
    GLint bound = 0;
    // The binding is read before the bind below, which would otherwise make `bound` true for any
    // name.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    t.bound = bound == static_cast<GLint>(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t.wrapT);
    for (GLenum p : {GL_TEXTURE_WRAP_R, GL_TEXTURE_BASE_LEVEL, GL_TEXTURE_MAX_LEVEL, GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD,
                     GL_GENERATE_MIPMAP, GL_TEXTURE_PRIORITY, GL_TEXTURE_LOD_BIAS, GL_TEXTURE_COMPARE_MODE}) {
        GLfloat v = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, p, &v);
        // Values go in by position, nine parameters and then four border components, so both
        // states being compared must be filled in this same order.
        t.others.push_back(v);
    }
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    t.others.insert(t.others.end(), border, border + 4);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows must be packed tightly to fit rgba: with alignment 8, a 257-pixel row of 1028 bytes
    // would be padded to 1032 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 20; ++i) {
        TextureLevel l;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_WIDTH, &l.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_HEIGHT, &l.height);
        // A level that was never defined reports width 0, which ends the chain: a full chain from
        // 400 x 225 stops after nine levels.
        if (l.width == 0) break;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_INTERNAL_FORMAT, &l.format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_RED_SIZE, &l.red);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_GREEN_SIZE, &l.green);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_BLUE_SIZE, &l.blue);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_ALPHA_SIZE, &l.alpha);
        l.rgba.resize(static_cast<size_t>(l.width) * static_cast<size_t>(l.height) * 4);
        glGetTexImage(GL_TEXTURE_2D, i, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
        t.levels.push_back(std::move(l));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return t;
}

void loadGLEntryPoints() {
// One list entry serves twice: as the pointer in render to fill and, through #name, as the string
// to look up.
#define DEMOPLAY_LOAD_GL_POINTER(name, type) render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_QUERY_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
#undef DEMOPLAY_LOAD_GL_POINTER
}

std::string sourcePath(const std::string& relative) { return std::string(DEMOPLAY_SOURCE_DIR) + "/" + relative; }

} // namespace testing_support
