// app/inspector: the inspector beside the F2 timeline, over the running
// production. A held drag is shown live in the clip table (put back before
// the next frame's panels, so nothing but the released value stays); the
// released or typed value comes back as one edit for the timeline editor's
// session to apply.
// The curve panel beside it shows a track of the selected clip's scene; the
// scene tables follow the session's document after every edit, undo and redo
// (the clips already do), so a key edit shows in the next frame.
// Owns: the inspector and curve panels' state, the live value put into the clip table.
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

// Once a frame: the scene tables follow the document when it changed (edit,
// undo, redo) or a reload put the built ones back while edits are unsaved.
void followSessionScenes(const editor::TimelineSession& session);
// The scene tables (and clips) as a build of the session's document makes them;
// false with message when the document does not lower or read.
bool loadSessionScenes(const editor::TimelineSession& session, std::string& message);

// The pointer is over the curve panel: F and Delete act on it, not on the timeline.
bool curvePanelTakesKeys();
// F: frame the curve view on the curve.
void frameCurvePanel();
// Delete: the edit that deletes the curve's selected key (empty when none is).
std::vector<std::string> curvePanelDeleteEdit();

} // namespace app
