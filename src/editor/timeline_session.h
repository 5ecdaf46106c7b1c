// editor/timeline_session: the project source the running player edits. An
// edit is one of the edit operations `demotool edit` runs (applyEdit), done
// on the source document; the document is then lowered and its clips read
// into the player's clip table the way a build compiles them, so the next
// frame shows what `demotool build` of the saved sources would. Every edit
// keeps the document it replaced, for undo and redo back to the session's
// start. Saving writes the document through the one source writer, whole
// (a temporary beside the file, renamed over it).
//
// Owns: nothing global; a TimelineSession is the caller's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "timeline/json.h"

namespace timeline {
struct DemoProject;
}

namespace editor {

struct Marker {
    std::string name;
    double seconds = 0.0;
};

struct TimelineSession {
    bool open = false;
    std::string path;  // the source file
    std::string shown; // its name in messages ("project/demo.json")
    ManifestNames names;
    timeline::Json document;
    Tempo tempo;
    std::vector<Marker> markers;
    std::vector<std::string> clipNames; // by clip index; "" for a clip without a name
    // A document state and the number that names it: undo and redo move both,
    // so going back to the saved document is not an unsaved edit.
    struct State {
        timeline::Json document;
        uint64_t id = 0;
    };
    std::vector<State> undo; // documents before each edit, oldest first
    std::vector<State> redo; // documents undone, latest last
    uint64_t currentId = 0;
    uint64_t savedId = 0;
    uint64_t nextId = 1;
    // The document differs from the one last saved (or opened).
    bool dirty() const { return currentId != savedId; }
    // The file's bytes as last read or written: a file that differs from them
    // was changed by someone else.
    std::string diskText;
    // The change lines of the latest edit, or the latest problem.
    std::vector<std::string> lastChanges;
};

// Reads the source at path (shown in messages as `shown`); false with one
// place-form line in message. The clip table is not touched.
bool openTimelineSession(TimelineSession& session, const std::string& path, const std::string& shown,
                         std::string& message);

// Runs edit operations (args as for `demotool edit`, one or more operations)
// on the document and puts the result's clips into project. When any
// operation or the result's compile fails, the document and project stay as
// they were and message says why.
bool applyTimelineEdit(TimelineSession& session, const std::vector<std::string>& args, timeline::DemoProject& project,
                       std::string& message);
// Back one edit / forward one undone edit; false when there is none.
bool undoTimelineEdit(TimelineSession& session, timeline::DemoProject& project);
bool redoTimelineEdit(TimelineSession& session, timeline::DemoProject& project);

// The clips of the document into project (after open, or to throw away a
// stale table); false with message when the document does not compile.
bool loadSessionClips(TimelineSession& session, timeline::DemoProject& project, std::string& message);

// The document with its "tempo" member set to tempo (added at the end when
// absent, replaced in place when present); beats per bar and the origin are
// written only when they differ from their defaults (4 and 0).
timeline::Json documentWithTempo(const timeline::Json& document, const Tempo& tempo);
// Sets the document's tempo as one edit (undone like any other); false with
// message when the result does not compile.
bool setTimelineTempo(TimelineSession& session, const Tempo& tempo, timeline::DemoProject& project,
                      std::string& message);
// Makes document the session's, as one edit over the one read from disk (a
// recovered document: unsaved, and undo goes back to the file's); false with
// message when it does not compile.
bool replaceTimelineDocument(TimelineSession& session, timeline::Json document, timeline::DemoProject& project,
                             std::string& message);

// Writes the document to its file atomically; false with one line in message.
bool saveTimelineSession(TimelineSession& session, std::string& message);

} // namespace editor
