#include "support/gl_test.h"

#include "platform/headless_gl.h"
#include "render/gl_api.h"

#include <GL/gl.h>

namespace testing_support {

namespace {
platform::HeadlessGL sharedGL;
}

bool ensureGL(int width, int height) {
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

void loadGLEntryPoints() {
#define DEMOPLAY_LOAD_GL_POINTER(name, type) render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
#undef DEMOPLAY_LOAD_GL_POINTER
}

std::string sourcePath(const std::string& relative) { return std::string(DEMOPLAY_SOURCE_DIR) + "/" + relative; }

} // namespace testing_support
