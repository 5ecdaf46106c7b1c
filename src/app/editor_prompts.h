// app/editor_prompts: what the timeline editor asks the author beside its
// panel. The tempo: when the sources have none, it is detected from the music
// on a thread of its own (never stalling a frame), the ruler uses it marked
// "detected", and the author accepts it or types their own; either is written
// as the sources' "tempo" member, one undoable edit. Recovery: unsaved edits
// go to SRC/.recovery/demo.json every minute and on SIGTERM or SIGHUP
// (written from the frame loop, never in the handler), and at start a
// recovery file newer than the source is offered once. Quitting with unsaved
// edits (Escape, closing the window) asks Save / Discard / Cancel.
//
// Owns: the tempo thread's result, the recovery clock, the prompts' state.
#pragma once

#include "editor/project_source.h"

#include <string>
#include <vector>

namespace app {

// At the session's open: looks for a recovery file to offer.
void lookForRecovery();
// Once per frame, after the keys: starts the tempo thread when wanted, writes
// the recovery file when due, and quits on a termination signal.
void pollEditorPrompts();
// The tempo the ruler and snapping use: the sources', else the detected one.
const editor::Tempo* editorRulerTempo();
// An edit snapped to the detected grid names beats the sources cannot read
// yet: its positions in beats become seconds.
void secondsForDetectedBeats(std::vector<std::string>& args);
// Layers locked by a click on their label in the panel's left column (for
// this run only, never saved): an edit of a clip on one, or into one, is
// refused with why.
bool editTouchesLockedLayer(const std::vector<std::string>& args, std::string& why);
// Whether a prompt wants the editor shown.
bool editorPromptPending();
// Draws the tempo line, the recovery prompt and the quit dialog (inside the panels).
void drawEditorPrompts();
// Escape or closing the window: true when the player may quit now; with
// unsaved edits it opens the Save / Discard / Cancel dialog and says false.
bool quitOrAskAboutUnsavedEdits();

} // namespace app
