// postfx/occlusion_passes: a scene drawn through screen-space ambient
// occlusion. The scene is rendered three times without clearing between
// (colour, packed depth, normals), each image copied into a render target;
// then the built-in occlusion, two blurs and the composite run as full-screen
// passes, leaving the shaded picture in the frame buffer and in renderTargets[6].
//
// Targets written: [6] colour, then the composited picture; [3] packed depth;
// [7] encoded normals; [4] occlusion (raw, blurred vertically, then
// horizontally; all white when occlusion is off).
//
// Depends on the scene renderer, the built-in programs, the render targets
// and the GL entry points.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <span>

namespace postfx {

// Render-target indices of the pass images.
inline constexpr int ColourTarget = 6;
inline constexpr int DepthTarget = 3;
inline constexpr int NormalTarget = 7;
inline constexpr int OcclusionTarget = 4;

// The occlusion strength is fixed, not a clip parameter.
inline constexpr float OcclusionAmount = 1.1f;
// Screen-quad depth at which the 40-degree view is covered.
inline constexpr float PassQuadDepth = -4.172f;

// An occluded-scene clip's parameters P5 to P12, by the uniform each feeds.
struct OcclusionSettings {
    float aoMultiply;    // P5: occlusion mix; 0 or less skips the occlusion passes
    float sampleSpread;  // P6: "s"
    float randomRadius;  // P7: "rad"
    float minNormalDist; // P8: "min_normaldist"
    float minDepthDist;  // P9: "min_depthdist"
    float depthMult;     // P10: "depth_mult"
    float blurStrength;  // P11: "strength"
    int32_t colorize;    // P12 truncated: "colorize"
};

// Reads P5..P12 from a clip's whole parameter array (at least 13 entries).
OcclusionSettings occlusionSettingsFrom(std::span<const float> clipParams);

// A window rectangle, lower-left corner and size.
struct PassRect {
    int32_t x, y, width, height;
};

// The rectangle every pass image is copied from: the current viewport, so the
// images map one-to-one onto where the screen quad lands.
PassRect currentPassRect();

// Copies `rect` of the bound frame buffer into `texture` as a whole-image RGB
// replacement (level 0, no border), binding it on the active unit. What lies
// outside the display (a letterbox cropped above and below) is not read and
// is black in the texture.
void copyPassImage(GLuint texture, const PassRect& rect);

// The passes, called by the occluded-scene clip after it has set the viewport,
// pushed an identity modelview matrix, set currentScene and currentCamera and
// switched fog off. Leaves depth testing and blending off, no program in use,
// unit 0 active (units 1 and 2 keep their last textures), aoMode 0 and the
// clear colour (0, 0, 0, 0).
void renderOccludedScene(float time, const OcclusionSettings& settings);

} // namespace postfx
