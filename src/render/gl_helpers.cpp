/*
 * Small fixed-function GL helpers: projections, default lighting, the quad that full-screen passes
 * draw, and frame-to-texture copies, plus a vector and a random-number helper. The matrix
 * functions end in modelview mode, which drawScreenQuad relies on when it pushes and resets the
 * matrix. Frame copies take one of two routes, chosen by the global copyThroughMemory.
 */
#include "render/gl_helpers.h"

#include "render/frame_state.h"
#include "render/numeric.h"
#include "render/random.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace render {

namespace {
constexpr double FixedAspect = 1.4666666666666668;
// The single-precision near plane widened to double, as the original passed it.
constexpr double NearPlane = static_cast<double>(0.01f);
constexpr double FarPlane = 1000.0;
} // namespace

// Uses the fixed aspect whatever the window's shape, and leaves the modelview matrix as it was,
// unlike resizeViewport.
void setPerspective(float fovyDegrees) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovyDegrees, FixedAspect, NearPlane, FarPlane);
    glMatrixMode(GL_MODELVIEW);
}

// The aspect follows the window here, 800 x 600 giving about 1.333; height must not be 0, as it is
// the divisor.
void resizeViewport(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(static_cast<float>(width) / static_cast<float>(height)), NearPlane,
                   FarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setDefaultLighting() {
    const GLfloat ambient[] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat diffuse[] = {1.0f, 1.0f, 1.0f, 0.2f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 0.0f};
    const GLfloat position[] = {20.0f, 20.0f, 20.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // GL transforms the position by the modelview matrix current at this call, so that matrix
    // decides where the light ends up.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // Colour material tracks ambient and diffuse only, so specular has to be set separately.
    const GLfloat materialSpecular[] = {1.0f, 1.0f, 1.0f, 0.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
    glEnable(GL_LIGHTING);
}

void drawScreenQuad(float depthOffset) {
    // The projection is the caller's. With the passes' offset of -4.172, z is -33.172, and 12.012
    // / 33.172 is about 0.362, close to tan 20 degrees, the half-height of a 40-degree view.
    const float z = depthOffset - 29.0f;
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-17.616f, -12.012f, z);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(17.616f, -12.012f, z);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(17.616f, 12.012f, z);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-17.616f, 12.012f, z);
    glEnd();
    glPopMatrix();
}

void setTextureScale(float sx, float sy) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(sx, sy, 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

// Changes v in place and returns it: (3, 0, 4) with length 10 has norm 5 and factor 2, giving (6,
// 0, 8). A zero vector has no direction to scale and yields NaN components.
Vec3& scaleToLength(Vec3& v, float length) {
    const float norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float factor = length / norm;
    v[0] *= factor;
    v[1] *= factor;
    v[2] *= factor;
    return v;
}

float randomFloat(float upperBound) {
    const int32_t n = truncToInt32(1000.0f * upperBound);
    // Drawn before the zero test, so the random sequence advances by one even when the bound gives
    // 0. A bound of 2.5 makes n 2500, and the remainder stays below that.
    const int r = nextRandom();
    if (n == 0) return 0.0f;
    return thousandths(r % n);
}

void copyFrameToTexture(int x, int y, int width, int height) {
    if (!copyThroughMemory || width <= 0 || height <= 0) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, x, y, width, height, 0);
        return;
    }
    static std::vector<uint8_t> pixels; // only grows: one allocation for a session
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (pixels.size() < bytes) pixels.resize(bytes);
    const GLenum names[] = {GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,   GL_PACK_SKIP_PIXELS,
                            GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS};
    GLint saved[8] = {};
    for (int i = 0; i < 8; ++i) glGetIntegerv(names[i], &saved[i]);
    // Indices 0 and 4 are the two alignments and get 1; the row lengths and skips get 0. Leftover
    // settings would otherwise shift or pad rows, or run past the buffer, which is sized for tight
    // rows.
    for (int i = 0; i < 8; ++i) glPixelStorei(names[i], i % 4 == 0 ? 1 : 0); // tight rows, nothing skipped
    // Four bytes a pixel in the frame's own order (the read format the GL
    // prefers: RGBA for the frame surface here, BGRA for a window's buffers),
    // so that neither side converts pixels; the alpha read back is dropped by
    // the RGB texture either way.
    GLint preferred = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &preferred);
    const GLenum order = preferred == GL_RGBA ? GL_RGBA : GL_BGRA;
    glReadPixels(x, y, width, height, order, GL_UNSIGNED_BYTE, pixels.data());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, order, GL_UNSIGNED_BYTE, pixels.data());
    // Pixel-store settings are global GL state, so other uploads and read-backs get theirs back.
    for (int i = 0; i < 8; ++i) glPixelStorei(names[i], saved[i]);
}

} // namespace render
