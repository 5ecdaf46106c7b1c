// timeline/clip_renderer: placeholder that records each call instead of drawing.
#include "timeline/clip_renderer.h"

namespace timeline {

std::array<RecordedClip, MaxRecordedClips> recordedClips;
int32_t recordedClipCount = 0;

void clearRecordedClips() { recordedClipCount = 0; }

void renderClip(float progress, int32_t clipIndex) {
    if (recordedClipCount < MaxRecordedClips) recordedClips[recordedClipCount++] = {clipIndex, progress};
}

} // namespace timeline
