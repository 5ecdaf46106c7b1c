#include "render/render_targets.h"

#include "render/frame_state.h"

#include <GL/glu.h>
#include <cstddef>
#include <vector>

namespace render {

std::array<GLuint, RenderTargetCount> renderTargets{};
std::array<GLuint, HemicubeFaceCount> HemicubeFaceTargets{};
std::array<GLuint, CubeFaceCount> CubeFaceTargets{};
int faceTargetSize = 512;

int faceTargetSizeFor(uint32_t height) { return height > 511 ? 512 : 256; }

GLuint createTargetTexture(int width, int height, int level) {
    std::vector<unsigned char> zeros(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, level, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level > 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    return name;
}

void createRenderTargets() {
    faceTargetSize = faceTargetSizeFor(screenHeight);
    const int w = static_cast<int>(screenWidth);
    const int h = static_cast<int>(screenHeight);
    renderTargets[0] = createTargetTexture(256, 256, 0);
    for (int i = 1; i < RenderTargetCount; ++i) renderTargets[i] = createTargetTexture(w, h, 0);
    for (auto& t : HemicubeFaceTargets) t = createTargetTexture(faceTargetSize, faceTargetSize, 0);
    for (auto& t : CubeFaceTargets) t = createTargetTexture(faceTargetSize, faceTargetSize, 0);
}

GLuint renderTargetForRef(int32_t ref) {
    if (ref >= 0 || ref < -RenderTargetCount) return 0;
    return renderTargets[static_cast<size_t>(-ref - 1)];
}

} // namespace render
