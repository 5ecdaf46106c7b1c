// timeline/clip_renderer: draws one active clip of the timeline.
// For now it only records what would be drawn, so the timeline's selection
// can be checked on its own; the drawing arrives later.
#pragma once
#include <array>
#include <cstdint>

namespace timeline {

// Draws clip clipIndex of demoProject at progress in (0, 1].
void renderClip(float progress, int32_t clipIndex);

// The calls renderClip received, oldest first (up to MaxRecordedClips per clear).
struct RecordedClip {
    int32_t clipIndex;
    float progress;
};
inline constexpr int MaxRecordedClips = 256;
extern std::array<RecordedClip, MaxRecordedClips> recordedClips;
extern int32_t recordedClipCount;
void clearRecordedClips();

} // namespace timeline
