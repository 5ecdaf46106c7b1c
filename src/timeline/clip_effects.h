// timeline/clip_effects: the two layered texture effects of the clip renderer.
// drawLayerStack draws flat screen-sized quads, each a little rotated, shifted
// and dimmed; drawWarpLayers draws screen-sized grids whose texture
// coordinates wave with the timeline clock. Both blend many semi-transparent
// layers of one texture: a render target 0..2 or a manifest texture.
//
// The caller (the clip renderer) sets the viewport and restores the projection
// afterwards; these set up and draw. Both reseed the process-wide generator
// from the layer count, so every frame repeats the same random sequence.
// The pure helpers below carry the numbers; the draw functions are thin.
#pragma once
#include <GL/gl.h>
#include <cstdint>

namespace timeline {

// The layer count in the data is unbounded; at most this many layers are
// drawn (each a full-screen quad or grid), the first ones of the true count:
// every drawn layer's fraction and brightness still use the count as given.
inline constexpr int MaxEffectLayers = 1024;
// A warped grid has at most this many cells per side (65536 quads).
inline constexpr int MaxGridCells = 256;
// Selectors 0..2 name renderTargets[0..2]; 3 and up name manifest texture selector - 3.
inline constexpr int32_t TargetSelectorCount = 3;

// What keeps an effect from drawing, or what it changed to draw.
enum class EffectProblem : int32_t {
    None = 0,
    TextureSelector = 1, // negative, or beyond the manifest texture table: nothing drawn
    BlendIndex = 2,      // source or destination outside the blend factor table: nothing drawn
};
// The first problem that keeps an effect with these arguments from drawing.
EffectProblem checkEffectArguments(int32_t sourceIndex, int32_t destinationIndex, int32_t textureSelector);
// The texture a usable selector names (0 for an unusable one).
GLuint textureForSelector(int32_t textureSelector);

// How many layers the effects draw: N limited to MaxEffectLayers (NaN stays NaN: no layers).
float effectLayerCount(float layerCount);
// Brightness of layer i (1-based) of n: (n - 0.5 i) / n x b.
float layerBrightness(float n, float i, float b);
// Offset of one LayerStack layer at fraction f; false for a pattern that draws
// nothing (x and y are then left as they were, as the layer loop keeps them).
// Pattern 2 draws two values from the process-wide generator.
bool layerStackOffset(int32_t pattern, float spread, float f, float& x, float& y);

// Cells per side for a detail exponent: 2^exponent truncated, at most MaxGridCells
// (a large exponent gives MaxGridCells, a negative one 0).
int32_t gridCellsForDetail(int32_t exponent);
// The warp clock in milliseconds: truncation of 180000 x position (half the music time).
int32_t warpClock(float timelinePosition);
// The phase of the second texture coordinate: 80 sin(-t / 40 degrees).
float warpPhase(float warpTime);
struct GridTexCoord {
    float s;
    float t;
};
// Texture coordinate of grid corner (p, q) of an n x n grid. Warp modes 0..2 as
// drawn; mode 3 has no amplitudes of its own and stays undistorted; other
// modes are never drawn (they give the undistorted value too).
GridTexCoord warpedGridTexCoord(int32_t p, int32_t q, int32_t n, float amplitude, int32_t mode, float warpTime,
                                float phase);

// Stacked, rotated, offset quads of one texture.
void drawLayerStack(float spread, float layerCount, float brightness, int32_t pattern, float rotation, float alpha,
                    int32_t sourceIndex, int32_t destinationIndex, int32_t textureSelector);
// Stacked warped grids of one texture; a manifest texture is flipped through
// the texture matrix, which is reset afterwards.
void drawWarpLayers(float spread, float layerCount, float brightness, int32_t warpMode, float rotation, float alpha,
                    int32_t sourceIndex, int32_t destinationIndex, float amplitude, int32_t textureSelector,
                    float speed, int32_t detailExponent);
// One n x n grid on the XZ unit square, placed, rotated (degrees, X then Y then
// Z) and scaled (1.1 sx, 1, sz), its texture coordinates warped by mode.
void drawWarpedGrid(float x, float y, float z, float rx, float ry, float rz, float sx, float sz, float amplitude,
                    int32_t mode, float warpTime, int32_t n);

} // namespace timeline
