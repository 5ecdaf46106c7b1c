// timeline/timeline: the per-frame timeline pass.
#include "timeline/timeline.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>

#include "audio/music_stream.h"
#include "timeline/clip_renderer.h"

namespace timeline {

float timelinePosition = 0.0f;

namespace {

// The music stream's position in milliseconds: the timeline's only clock.
// Before GL start-up has made the stream the clock stands at 0.
int32_t musicClockMs() { return audio::musicStream ? audio::musicTimeMs(*audio::musicStream) : 0; }

} // namespace

size_t findActiveClips(const DemoProject& project, int32_t layer, float t, ActiveClip* out, size_t capacity) {
    const ClipIndex::Layer& table = project.index.layers[static_cast<size_t>(layer)];
    // Only clips that start before t can be active: a prefix of the start order.
    const size_t begun =
        static_cast<size_t>(std::lower_bound(table.starts.begin(), table.starts.end(), t) - table.starts.begin());
    if (begun == 0) return 0;
    // Of those, the ones still running: walk the tree only where some end is at or past t.
    size_t found = 0;
    std::array<size_t, 2 * 64> pending; // nodes to look at: at most two per level of the tree
    size_t depth = 0;
    pending[depth++] = 1;
    while (depth > 0) {
        const size_t node = pending[--depth];
        // The first leaf below node.
        size_t first = node;
        while (first < table.leaves) first *= 2;
        first -= table.leaves;
        if (first >= begun || !(table.latestEnd[node] >= t)) continue;
        if (node >= table.leaves) {
            const int32_t j = table.clips[first];
            float progress;
            if (clipIsActive(project.clips[static_cast<size_t>(j)], t, progress)) {
                if (found < capacity) out[found] = ActiveClip{j, progress};
                ++found;
            }
            continue;
        }
        pending[depth++] = 2 * node + 1;
        pending[depth++] = 2 * node;
    }
    // Start order to file order.
    std::sort(out, out + std::min(found, capacity),
              [](const ActiveClip& a, const ActiveClip& b) { return a.clip < b.clip; });
    return found;
}

float timelineTime(int32_t musicMs) {
    return static_cast<float>(musicMs / (60.0 * timelineMinutes * 1000.0));
}

bool firstShownMs(const Clip& clip, int32_t& musicMs) {
    // Timeline time never decreases with the position: the first position
    // past the start is the only one that can show the clip first.
    if (!(timelineTime(INT32_MAX) > clip.start)) return false;
    int64_t low = INT32_MIN, high = INT32_MAX;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (timelineTime(static_cast<int32_t>(middle)) > clip.start)
            high = middle;
        else
            low = middle + 1;
    }
    float progress = 0.0f;
    if (!clipIsActive(clip, timelineTime(static_cast<int32_t>(low)), progress)) return false;
    musicMs = static_cast<int32_t>(low);
    return true;
}

void renderTimeline() { renderTimelineAt(musicClockMs()); }

void renderTimelineAt(int32_t musicMs) {
    timelinePosition = static_cast<float>(static_cast<double>(timelineTime(musicMs)) * timelineScale);
    const float t = timelinePosition / timelineScale;
    // Clips that change the mask or the logic operation leave them changed;
    // every frame starts and ends with them off.
    glDisable(GL_COLOR_LOGIC_OP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    forEachActiveClip(demoProject, t, [](int32_t clipIndex, float progress) { renderClip(progress, clipIndex); });
    glDisable(GL_COLOR_LOGIC_OP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_FOG);
}

} // namespace timeline
