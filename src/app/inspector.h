// app/inspector: the inspector beside the F2 timeline, over the running
// production. A held drag is shown live in the clip table (put back before
// the next frame's panels, so nothing but the released value stays); the
// released or typed value comes back as one edit for the timeline editor's
// session to apply.
// Owns: the inspector panel's state and the live value it put into the clip table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace editor {
struct TimelineSession;
}

namespace app {

// Draws the inspector for clip `selected` (inside the frame's panels); session
// is null when the timeline is read-only. edit receives the edit operation to
// apply, if any.
void drawInspector(const editor::TimelineSession* session, int32_t selected, int32_t musicMs,
                   std::vector<std::string>& edit);

} // namespace app
