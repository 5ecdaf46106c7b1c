// render/render_targets: the 19 render-target textures shared by the clip
// renderer, the occlusion passes, the captures and model drawing.
// createRenderTargets is the one place that creates them (once per process).
#pragma once
#include <GL/gl.h>
#include <array>
#include <cstdint>

namespace render {

inline constexpr int RenderTargetCount = 8;
inline constexpr int HemicubeFaceCount = 5;
inline constexpr int CubeFaceCount = 6;

// [0] is 256 x 256; [1..7] are screen-sized. TextureRef r < 0 names renderTargets[-r - 1].
extern std::array<GLuint, RenderTargetCount> renderTargets;
extern std::array<GLuint, HemicubeFaceCount> HemicubeFaceTargets;
extern std::array<GLuint, CubeFaceCount> CubeFaceTargets;
// 512 when the screen height is above 511, else 256.
extern int faceTargetSize;

int faceTargetSizeFor(uint32_t screenHeight);

// A zero-filled RGBA texture with the mipmap chain GLU's builder would make
// of it (level 0 rescaled to a power of two, down to 1 x 1); left bound to GL_TEXTURE_2D.
GLuint createTargetTexture(int width, int height, int level);
// The same on an existing name (createTargetTexture is glGenTextures and this).
void fillTargetTexture(GLuint name, int width, int height, int level);

struct TargetLevelSize {
    int width = 0;
    int height = 0;
};
// Level 0's size after GLU's rescale: each side to its nearest power of two,
// both halved while the GL would not take the chain.
TargetLevelSize targetLevelZeroSize(int width, int height);

// Creates all 19 targets in index order (steps 4 and 5 of GL start-up).
void createRenderTargets();
// The same targets, their names given here (the same names, in the same
// order) and their levels filled on a thread of their own in a context
// sharing them, so that start-up goes on meanwhile. Nothing may use a target
// until waitForRenderTargets has returned; without a second context it fills
// them itself.
void startRenderTargets();
// Waits for startRenderTargets' thread (returns at once when none runs).
void waitForRenderTargets();

// The render target a negative texture reference names (r < 0 is
// renderTargets[-r - 1]); 0 for r >= 0 or beyond the last target.
GLuint renderTargetForRef(int32_t ref);

} // namespace render
