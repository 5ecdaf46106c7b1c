// render/gl_helpers: the fixed projection, default lighting, the screen-filling
// quad and the small vector and random helpers every drawing module shares.
// They hold no state; each changes GL state or returns a value.
#pragma once
#include <array>
#include <cmath>

namespace render {

using Vec3 = std::array<float, 3>;

// Projection with a fixed 22/15 aspect whatever the window's shape (the picture is stretched).
void setPerspective(float fovyDegrees);
// Viewport (0, 0, w, h) with a 60-degree projection at the window's own aspect.
void resizeViewport(int width, int height);
void setDefaultLighting();
// A quad at z = d - 29 that exactly fills a 45-degree view at d = 0; leaves the modelview matrix as found.
void drawScreenQuad(float depthOffset);
void setTextureScale(float sx, float sy);
// glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, x, y, width, height, 0) into the
// bound texture. With copyThroughMemory the frame is read back and uploaded as
// the same image into an RGB level 0 (no pixel transfer is ever set, so neither
// side changes a value; the pixel-store state is kept): the GL's copy is a draw whose code
// the software renderer compiles at the first copy of each kind, about 20 ms
// of a capture's warm-up frame, while the read-back costs a compiled copy's
// time per frame. Playback on a display keeps the GL's copy.
void copyFrameToTexture(int x, int y, int width, int height);
// v * (L / |v|); a zero vector gives non-finite components.
Vec3& scaleToLength(Vec3& v, float length);
// The Euclidean distance rounded once to float: differences, squares, sum and
// root in double, one rounding to float (differences of floats are exact in
// double), so distances that nearly tie order as they truly do. Inline: the
// particles take it for every zone and every sort.
inline float distance3(float x1, float y1, float z1, float x2, float y2, float z2) {
    const double dx = double(x1) - double(x2), dy = double(y1) - double(y2), dz = double(z1) - double(z2);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}
// rand() % int(1000 x) / 1000: [0, x) in steps of 0.001, never above 32.767.
// Below x = 0.001 there is nothing to take the remainder by: the draw is still
// consumed (so later draws keep their order) and the result is 0.
float randomFloat(float upperBound);

} // namespace render
