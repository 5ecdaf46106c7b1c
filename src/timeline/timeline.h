// timeline/timeline: which clips are visible in this frame and how far each
// has run. No state of its own: the music position is the only clock.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "timeline/project_file.h"

namespace timeline {

// One timeline unit is this many minutes of music.
inline constexpr double timelineMinutes = 3.0;
inline constexpr float timelineScale = 0.5f;

// T x timelineScale of the current frame; read by the clip effects.
extern float timelinePosition;

// Timeline time T of a music position: milliseconds / 180000.
float timelineTime(int32_t musicMs);

// The first music position whose frame draws the clip (start < T <= end
// there), so a jump to a clip lands where it shows; false when no position does.
bool firstShownMs(const Clip& clip, int32_t& musicMs);

// A clip is active for start < T <= end, with progress (T - start) / (end - start)
// in (0, 1]. NaN bounds never make a clip active.
inline bool clipIsActive(const Clip& clip, float t, float& progress) {
    if (!(clip.end >= t && t > clip.start)) return false;
    progress = (t - clip.start) / (clip.end - clip.start);
    return true;
}

// The literal selection: every clip of the table looked at, for each layer
// 0 to 9 in order. What forEachActiveClip does when the index is not current,
// and the reference it is checked against.
template <typename Visit>
void forEachActiveClipByScan(const DemoProject& project, float t, Visit&& visit) {
    for (int32_t layer = 0; layer < TimelineLayerCount; ++layer) {
        for (int32_t j = 0; j < project.clipCount; ++j) {
            const Clip& clip = project.clips[j];
            float progress;
            if (clip.layer == layer && clipIsActive(clip, t, progress)) visit(j, progress);
        }
    }
}

struct ActiveClip {
    int32_t clip = 0;
    float progress = 0.0f;
};
inline constexpr size_t ActiveClipsInPlace = 64;

// The clips of one layer active at t, in file order, through project.index
// (which must be current): the first `capacity` go to out; returns how many there are.
size_t findActiveClips(const DemoProject& project, int32_t layer, float t, ActiveClip* out, size_t capacity);

// Calls visit(clipIndex, progress) for every active clip: layers 0 to 9 in
// order, within a layer in file order. Clips on other layers are never visited.
template <typename Visit>
void forEachActiveClip(const DemoProject& project, float t, Visit&& visit) {
    if (!clipIndexCurrent(project)) {
        forEachActiveClipByScan(project, t, visit);
        return;
    }
    for (int32_t layer = 0; layer < TimelineLayerCount; ++layer) {
        std::array<ActiveClip, ActiveClipsInPlace> inPlace;
        const size_t found = findActiveClips(project, layer, t, inPlace.data(), inPlace.size());
        if (found <= inPlace.size()) {
            for (size_t i = 0; i < found; ++i) visit(inPlace[i].clip, inPlace[i].progress);
        } else {
            // Rare: more clips at once on one layer than fit in place.
            std::vector<ActiveClip> many(found);
            findActiveClips(project, layer, t, many.data(), many.size());
            for (const ActiveClip& a : many) visit(a.clip, a.progress);
        }
    }
}

// The frame's timeline pass at the music clock's position.
void renderTimeline();
// The same at a given music position (the clock read, everything else identical).
void renderTimelineAt(int32_t musicMs);

} // namespace timeline
