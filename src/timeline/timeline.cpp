// timeline/timeline: the per-frame timeline pass.
#include "timeline/timeline.h"

#include <GL/gl.h>

#include "audio/music_stream.h"
#include "timeline/clip_renderer.h"

namespace timeline {

float timelinePosition = 0.0f;

namespace {

// The music stream's position in milliseconds: the timeline's only clock.
// Before GL start-up has made the stream the clock stands at 0.
int32_t musicClockMs() { return audio::musicStream ? audio::musicTimeMs(*audio::musicStream) : 0; }

} // namespace

float timelineTime(int32_t musicMs) {
    return static_cast<float>(musicMs / (60.0 * timelineMinutes * 1000.0));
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
