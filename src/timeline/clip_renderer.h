// timeline/clip_renderer: draws one active clip of the timeline. A clip's kind
// picks what it does: render a scene (with fog, a fisheye of five faces or a
// cube-face capture), draw a layered texture effect, clear, change the colour
// mask or the logic operation, copy the screen into a render target, render a
// scene through the occlusion passes, or end the program.
//
// Everything is drawn into the window's frame buffer; what later clips reuse
// is copied into the render targets as whole-image replacements. renderClip
// keeps no drawing state between calls; it leaves fog (kind 0), the colour
// mask (kind 6) and the logic operation (kind 7) for the timeline to reset.
// A parameter that names nothing (a target, texture, blend factor or logic
// operation that does not exist) is drawn harmlessly and reported once per clip
// on standard error.
//
// Depends on the project's clip table, the scene renderer, the captures and
// occlusion passes, model drawing's environment face and the clip effects.
#pragma once
#include <array>
#include <cstdint>

namespace timeline {

// A GL rectangle: lower-left corner and size, in window pixels.
struct Viewport {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
inline bool operator==(const Viewport& a, const Viewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The square that outputTarget 0 draws into and renderTargets[0] holds.
inline constexpr int32_t CornerSize = 256;

// The centred 16:9 band of a width x height window; on a window wider than
// 16:9 it reaches above and below the window (negative y).
Viewport letterboxFor(int32_t screenWidth, int32_t screenHeight);
// The same for the current display size.
Viewport letterbox();

// Where a clip with an outputTarget value draws, and what it copies afterwards.
enum class OutputViewport : int32_t { Letterbox = 0, Corner = 1, AsFound = 2 };
struct OutputPlan {
    OutputViewport viewport;
    int32_t copyTarget; // renderTargets index, -1 for no copy
    bool copyCorner;    // copy the 256 x 256 corner, else the letterbox
    bool namesNoTarget; // the value is at or beyond the last target: drawn, not copied
};
// keepViewportForOtherNegatives: kinds 0 and 9 leave the viewport as found for a
// negative value other than -1; kinds 2 and 4 draw into the letterbox.
OutputPlan outputPlanFor(float value, bool keepViewportForOtherNegatives);

inline float lerp(float a, float b, float progress) { return a + (b - a) * progress; }

// The GL logic operation kind 7 selects for p0 (truncation of 5376 + p0 + 1,
// summed in float), or 0 when that names no operation.
uint32_t logicOpFor(float p0);
// A colour-mask parameter as a write flag: truncated, low byte non-zero.
bool colorMaskFlag(float value);
// The buffers kind 5 clears for p0 (0 when none).
uint32_t clearBuffersFor(float p0);

// Copies the window rectangle `source` into `texture` as a whole-image RGB
// replacement. The part of the rectangle outside the window is not read: it
// stays black in the texture.
void copyIntoTexture(uint32_t texture, const Viewport& source);

// The five hemicube face textures on the far half of a unit sphere 1.1 in
// front of the eye, seen from just outside its open side: a fisheye picture.
// Leaves lighting, blending, fog and depth testing off and texturing on.
void drawFisheye();

// Draws clip clipIndex of demoProject at progress in (0, 1].
void renderClip(float progress, int32_t clipIndex);

// What a Quit clip calls; by default std::exit(0), which also gives the
// display its mode back. The program entry or a test may set another.
void setQuitHandler(void (*handler)());

// Forgets which clips were reported, so a newly loaded project reports again.
void resetClipReports();

// The calls renderClip received since the last clear, oldest first (up to
// MaxRecordedClips), for tools and tests that check what a frame drew.
struct RecordedClip {
    int32_t clipIndex;
    float progress;
};
inline constexpr int MaxRecordedClips = 256;
extern std::array<RecordedClip, MaxRecordedClips> recordedClips;
extern int32_t recordedClipCount;
void clearRecordedClips();

} // namespace timeline
