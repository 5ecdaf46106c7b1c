// app/timeline_editor: the timeline editor in the running player. F2 shows
// and hides it; drawn over the production's frame like the overlay (never
// into F12's picture). With --sources it edits the project source those
// sources hold: each edit goes through the editor's session onto the
// document and the player's own clip table (the next frame shows it, no
// rebuild, no reload), Ctrl+Z / Ctrl+Shift+Z undo and redo, Ctrl+S writes
// the source, and the window's title gains " *" while edits are unsaved.
// Without --sources the timeline is read-only.
//
// Owns: the session, the panel's view and gesture, the waveform and its
// thread, timelineEditorShown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace editor {
struct TimelineSession;
}

namespace app {

struct AppWindow;
struct OverlayFrame;

extern bool timelineEditorShown;

// Opens the project source of the --sources folder (sourcesFolder); a
// problem is said in one line on standard error and leaves the timeline read-only.
void openTimelineEditorSources();
void setTimelineEditorShown(bool shown);
// Whether a session is open and has unsaved edits.
bool timelineEditorUnsaved();

// Draws the editor inside the frame's panels (between beginPanels and
// endPanels) and applies the edit it asks for. True with seekMs when the
// music is to be set there.
bool drawTimelineEditor(const OverlayFrame& frame, int32_t lengthMs, int32_t& seekMs);
// The editor's keys, read once per frame after it is drawn (F2 always, the
// rest while shown); also where a reload's clips are reconciled with the session.
void handleTimelineEditorKeys(int32_t musicMs, int32_t lengthMs);
// The arrows nudge the selected clip instead of seeking: the editor is shown,
// the pointer is over it and a clip is selected.
bool timelineEditorTakesArrows();
// Moves the selected clip by steps grid steps (negative: earlier).
void nudgeTimelineSelection(int steps, int32_t musicMs, int32_t lengthMs);
// Escape or closing the window: true when the player may quit; with unsaved
// edits it asks Save / Discard / Cancel and returns false.
bool confirmQuitWithUnsavedEdits();
// The clip selected in the timeline, or -1.
int32_t timelineEditorSelectedClip();
// Applies edit operations through the session (said in the editor, as a drag's edit is).
void applyTimelineEditorEdit(const std::vector<std::string>& args);
// A session is open, so edits can be made (and a termination must keep them).
bool timelineEditorUnsavedPossible();
// The session, for the editor's prompts; a line in the editor and on standard
// error; Ctrl+S's save, true when written.
editor::TimelineSession& timelineEditorSession();
void sayInTimelineEditor(const std::string& line, bool problem);
bool saveTimelineEditor();
// NAME, with " *" while edits are unsaved; set when it changes.
void updateEditorWindowTitle(AppWindow& window);

} // namespace app
