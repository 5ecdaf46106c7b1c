// app/timeline_editor: the editor's state, its frame and its keys.
#include "app/timeline_editor.h"

#include "app/editor_prompts.h"
#include "app/frame_loop.h"
#include "app/gl_window.h"
#include "app/inspector.h"
#include "app/overlay.h"
#include "app/reload_status.h"
#include "app/source_session.h"
#include "assets/manifest.h"
#include "editor/timeline_panel.h"
#include "editor/timeline_session.h"
#include "editor/waveform.h"
#include "platform/file_watch.h"
#include "platform/keyboard.h"
#include "platform/window.h"
#include "timeline/project_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app {

// Connects the timeline panel, the inspector and the keyboard to one editing session over the
// project's source file. Edits travel as argument lists: the panel, the inspector or a key
// produces one, applyEdit checks it and applies it to the session and to timeline::demoProject,
// and the outcome lands in the status line. handleTimelineEditorKeys also takes in reloads and
// finished builds, even while the editor is hidden, and drawTimelineEditor passes the session's
// state to the panel and carries out what it asks for. Until openTimelineEditorSources has opened
// a session, the timeline can be viewed but edits are refused.
bool timelineEditorShown = false;

namespace {

editor::TimelineSession session;
editor::TimelinePanel panel;
editor::Waveform waveform;
// Set at the first showing that has a music path, so hiding and showing the editor does not start
// the waveform again.
bool waveformStarted = false;
std::string status; // the latest edit's change or problem
bool statusIsProblem = false;
// The reload count already dealt with; afterReload acts when reloadStatus.reloads differs from it.
int reloadsSeen = 0;
// As of the last drawn frame. It keeps its value while the editor is hidden, so readers must test
// timelineEditorShown as well.
bool pointerOverPanel = false;
// The window and unsaved mark that the title was last written for. A new window handle forces a
// fresh title even when the mark is unchanged.
platform::WindowHandle titledWindow = platform::NoWindow;
bool titledUnsaved = false;

// Reaches both the panel and standard error. Successful edits set the status directly instead,
// which keeps them out of the error output.
void say(const std::string& line, bool problem) {
    status = line;
    statusIsProblem = problem;
    std::fprintf(stderr, "editor: %s\n", line.c_str());
}

// The route for edits from the panel, the inspector, keys and other callers. The arguments are a
// copy, so changes made to them here do not reach the caller's list.
void applyEdit(std::vector<std::string> args) {
    // An empty list means "no edit"; drawTimelineEditor relies on this, as it passes on both lists
    // in each frame.
    if (args.empty()) return;
    secondsForDetectedBeats(args);
    // Checked before the read-only test, so an edit of a locked layer reports the lock even when
    // no session is open.
    if (std::string why; editTouchesLockedLayer(args, why)) {
        say(why, true);
        return;
    }
    if (!session.open) {
        say("read-only: start the player with --sources SRC (or demotool live SRC) to edit", true);
        return;
    }
    std::string message;
    if (!editor::applyTimelineEdit(session, args, timeline::demoProject, message)) {
        say(message, true);
        return;
    }
    std::string summary;
    // Several changes are joined into one line, as in "a; b".
    for (const std::string& change : session.lastChanges) summary += (summary.empty() ? "" : "; ") + change;
    status = summary;
    statusIsProblem = false;
}

// A save still waiting for its build. It is cleared only when a build really starts, so a save
// made during a running build is not forgotten.
bool rebuildWanted = false;

void startRebuild() {
    std::string message;
    if (startSourcesBuild(message)) {
        rebuildWanted = false;
        std::fprintf(stderr, "editor: %s\n", message.c_str());
    }
}

// A save made while a build ran builds again when it ends.
void pollRebuild() {
    // A local exit status that hides the status line of the same name: negative when there is no
    // finished build to report, 0 for success, above 0 for failure. A waiting rebuild starts after
    // a failure too, since the newer save may be the one that builds.
    const int status = finishedSourcesBuild();
    if (status > 0) say("demotool build failed (status " + std::to_string(status) + "); the saved sources do not build", true);
    if (status >= 0 && rebuildWanted) startRebuild();
}

// True means that the source file was written; the build that follows can still fail and is
// reported later by pollRebuild.
bool save() {
    if (!session.open) {
        say("read-only: nothing to save without --sources", true);
        return false;
    }
    std::string message;
    if (!editor::saveTimelineSession(session, message)) {
        say(message, true);
        return false;
    }
    say("saved " + session.path, false);
    // live rebuilds on every save itself; started by hand, the player keeps ROOT built from its sources.
    if (!startedByLive()) {
        // Set before the attempt because startRebuild clears it on success; the other order would
        // leave a second build pending.
        rebuildWanted = true;
        startRebuild();
    }
    return true;
}

// Binary mode keeps the bytes exact for the comparison with the session's diskText. A file that
// cannot be read gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A reload put the built clips into the table. With unsaved edits they go
// back to the session's; a source changed on disk is taken when nothing is
// unsaved, and said (never overwritten silently) when something is.
void afterReload() {
    // Several reloads between two frames are handled once, since only the difference in the count
    // matters.
    if (reloadStatus.reloads == reloadsSeen) return;
    reloadsSeen = reloadStatus.reloads;
    if (!session.open) return;
    const bool changedOnDisk = readFile(session.path) != session.diskText;
    std::string message;
    if (changedOnDisk && !session.dirty()) {
        // Copies, because the move below replaces the session that owns both strings, and the
        // message still needs the name afterwards.
        const std::string path = session.path, shown = session.shown;
        // Opened on the side, so that a file that cannot be read or parsed leaves the current
        // session and its undo history as they were.
        editor::TimelineSession fresh;
        if (editor::openTimelineSession(fresh, path, shown, message)) {
            session = std::move(fresh);
            say(shown + " changed on disk: taken (the undo history starts again)", false);
        } else {
            say(message, true);
        }
        return;
    }
    if (changedOnDisk) say(session.shown + " changed on disk; your unsaved edits are kept, Ctrl+S writes them over it", true);
    // Also reached when the file is unchanged and nothing is unsaved; the session's clips go back
    // into the table in that case too.
    if (!editor::loadSessionClips(session, timeline::demoProject, message)) say(message, true);
}

} // namespace

void openTimelineEditorSources() {
    if (sourcesFolder.empty()) return;
    std::string message;
    if (!editor::openTimelineSession(session, projectSourcePath(), "project/demo.json", message)) {
        std::fprintf(stderr, "editor: %s: the timeline is read-only\n", message.c_str());
        return;
    }
    // Reloads that happened before the session was opened are already in what it read, so they
    // must not count as new.
    reloadsSeen = reloadStatus.reloads;
    lookForRecovery();
}

bool timelineEditorUnsavedPossible() { return session.open; }
editor::TimelineSession& timelineEditorSession() { return session; }
void sayInTimelineEditor(const std::string& line, bool problem) { say(line, problem); }
bool saveTimelineEditor() { return save(); }

void setTimelineEditorShown(bool shown) {
    timelineEditorShown = shown;
    holdCursorForPanels(shown);
    // With no music path yet, the flag stays false and a later showing tries again.
    if (shown && !waveformStarted && assets::musicPath[0]) {
        editor::startWaveform(waveform, assets::musicPath.data());
        waveformStarted = true;
    }
}

bool timelineEditorUnsaved() { return session.open && session.dirty(); }

// Returns true only when the panel asks for a seek, and writes seekMs only then. The lists it gets
// back are applied after the panel is drawn, not during it.
bool drawTimelineEditor(const OverlayFrame& frame, int32_t lengthMs, int32_t& seekMs) {
    if (!timelineEditorShown) return false;
    editor::PanelFrame in;
    in.musicMs = frame.musicMs;
    in.paused = frame.paused;
    in.lengthMs = lengthMs;
    in.loopStartSet = frame.loopStartSet;
    in.loopActive = frame.loopActive;
    in.loopFromMs = frame.loopFromMs;
    in.loopToMs = frame.loopToMs;
    // Without a session the ruler tempo, markers and clip names keep the defaults of PanelFrame.
    if (session.open) {
        in.tempo = editorRulerTempo();
        // Compares addresses, not tempo values: any ruler tempo other than the session's own
        // object counts as detected.
        in.tempoDetected = in.tempo != &session.tempo;
        in.markers = &session.markers;
        in.clipNames = &session.clipNames;
    }
    in.waveform = &waveform;
    in.editable = session.open;
    in.unsaved = timelineEditorUnsaved();
    in.undoCount = static_cast<int>(session.undo.size());
    in.redoCount = static_cast<int>(session.redo.size());
    // The pointer is into the status string, so it must be used up before an edit changes that
    // string; the panel is drawn before applyEdit runs.
    in.status = status.empty() ? nullptr : status.c_str();
    in.statusIsProblem = statusIsProblem;
    // Changes when either the reload count or the session's current id changes. The count sits
    // above bit 40, so reload 2 with id 5 gives 2199023255557, and small ids do not collide with
    // it.
    in.clipsGeneration = (static_cast<uint64_t>(reloadStatus.reloads) << 40) ^ session.currentId;
    editor::PanelActions actions;
    editor::drawTimelinePanel(panel, timeline::demoProject, in, actions);
    pointerOverPanel = actions.pointerOver;
    // Applied before the inspector is drawn, so the inspector already shows the result of the
    // panel's edit.
    applyEdit(actions.edit);
    std::vector<std::string> inspectorEdit;
    drawInspector(session.open ? &session : nullptr, panel.selected, frame.musicMs, inspectorEdit);
    applyEdit(inspectorEdit);
    if (actions.setLoop) {
        playerLoop.state = LoopState::Active;
        playerLoop.fromMs = actions.loopFromMs;
        playerLoop.toMs = actions.loopToMs;
    }
    drawEditorPrompts();
    if (actions.seek) seekMs = actions.seekMs;
    return actions.seek;
}

// Meant to run once a frame, shown or not: reloads, builds and prompts must go on while the editor
// is hidden.
void handleTimelineEditorKeys(int32_t musicMs, int32_t lengthMs) {
    using platform::Key;
    afterReload();
    pollRebuild();
    if (session.open) followSessionScenes(session);
    // Every latch is read each frame, so a press made while hidden does not act later.
    const bool f2 = platform::keyPressedSinceLastRead(Key::F2);
    const bool z = platform::keyPressedSinceLastRead(Key::Z);
    const bool s = platform::keyPressedSinceLastRead(Key::S);
    const bool d = platform::keyPressedSinceLastRead(Key::D);
    const bool k = platform::keyPressedSinceLastRead(Key::K);
    const bool f = platform::keyPressedSinceLastRead(Key::F);
    const bool del = platform::keyPressedSinceLastRead(Key::Delete);
    const int up = platform::keyRepeatsSinceLastRead(Key::Up);
    const int down = platform::keyRepeatsSinceLastRead(Key::Down);
    if (f2) setTimelineEditorShown(!timelineEditorShown);
    // A waiting question brings the editor back, even against an F2 in the same frame, because
    // prompts are drawn only while it is shown.
    if (editorPromptPending() && !timelineEditorShown) setTimelineEditorShown(true);
    pollEditorPrompts();
    if (!timelineEditorShown) return;
    std::vector<std::string> args;
    // Turns a panel command into an edit. Commands for which panelCommandEdit returns false
    // produce none and leave the session alone.
    auto command = [&](editor::PanelCommand c) {
        if (editor::panelCommandEdit(panel, timeline::demoProject, c, musicMs, lengthMs, args)) applyEdit(args);
    };
    if (z && platform::keyModifiers(Key::Z).ctrl) {
        const bool redo = platform::keyModifiers(Key::Z).shift;
        // Undo and redo act on the session directly and bypass applyEdit, so they need their own
        // test for an open session.
        const bool done = session.open && (redo ? editor::redoTimelineEdit(session, timeline::demoProject)
                                                : editor::undoTimelineEdit(session, timeline::demoProject));
        // With nothing left to undo or redo, the old status line stays.
        if (done) {
            status = redo ? "redone" : "undone";
            statusIsProblem = false;
        }
    }
    if (s && platform::keyModifiers(Key::S).ctrl) save();
    if (d && platform::keyModifiers(Key::D).ctrl) command(editor::PanelCommand::Duplicate);
    if (k && platform::keyModifiers(Key::K).ctrl) command(editor::PanelCommand::SplitAtCursor);
    // The curve panel has first call on a plain F and on Delete while it takes keys; otherwise
    // they go to the timeline.
    if (f && !platform::keyModifiers(Key::F).ctrl && curvePanelTakesKeys()) frameCurvePanel();
    else if (f && !platform::keyModifiers(Key::F).ctrl)
        command(platform::keyModifiers(Key::F).shift ? editor::PanelCommand::ZoomToSelection
                                                     : editor::PanelCommand::ZoomToFit);
    if (del && curvePanelTakesKeys()) applyEdit(curvePanelDeleteEdit());
    else if (del) command(editor::PanelCommand::Delete);
    // Held keys arrive as a count, and each repeat is worked out from the project as the previous
    // one left it.
    for (int i = 0; i < up; ++i) command(editor::PanelCommand::LayerUp);
    for (int i = 0; i < down; ++i) command(editor::PanelCommand::LayerDown);
}

bool confirmQuitWithUnsavedEdits() { return quitOrAskAboutUnsavedEdits(); }

bool timelineEditorTakesArrows() {
    // The selection is checked against the current clip count, as a reload or an edit can leave
    // the index past the end.
    return timelineEditorShown && pointerOverPanel && session.open && panel.selected >= 0 &&
           panel.selected < timeline::demoProject.clipCount;
}

void nudgeTimelineSelection(int steps, int32_t musicMs, int32_t lengthMs) {
    std::vector<std::string> args;
    const auto command = steps < 0 ? editor::PanelCommand::NudgeBack : editor::PanelCommand::NudgeForward;
    // The sign of steps gives the direction and its size the number of edits: -3 makes three
    // nudges back, 0 makes none.
    for (int i = 0; i < std::abs(steps); ++i)
        if (editor::panelCommandEdit(panel, timeline::demoProject, command, musicMs, lengthMs, args, editorRulerTempo()))
            applyEdit(args);
}

int32_t timelineEditorSelectedClip() { return panel.selected; }

void applyTimelineEditorEdit(const std::vector<std::string>& args) { applyEdit(args); }

void updateEditorWindowTitle(AppWindow& window) {
    const bool unsaved = timelineEditorUnsaved();
    // Called repeatedly, this sets the title only when the window or the unsaved mark has changed.
    if (window.window == titledWindow && unsaved == titledUnsaved) return;
    titledWindow = window.window;
    titledUnsaved = unsaved;
    const std::string title = std::string(window.title ? window.title : "") + (unsaved ? " *" : "");
    platform::setWindowTitle(window.window, title.c_str());
}

} // namespace app
