// editor/timeline_session: edits, undo and redo, and saving of a project source.
#include "editor/timeline_session.h"

#include "editor/source_edits.h"
#include "editor/source_place.h"
#include "editor/source_writer.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace editor {

using timeline::Json;

namespace {

// The clips of a source document as a build compiles them.
bool compileClips(const TimelineSession& session, const Json& document, std::vector<timeline::Clip>& clips,
                  std::string& message) {
    // Lowering may refuse the document first, then the clip reader may refuse the lowered form.
    // The functions here that call this do so before they change session or project, so a refusal
    // leaves both as they were.
    Json numeric;
    SourceProblem problem;
    if (!lowerProjectSource(document, session.names, numeric, problem)) {
        message = placeMessage(session.shown, problem.path, problem.name, problem.message);
        return false;
    }
    std::string error;
    if (!timeline::clipsFromJsonDocument(numeric, clips, error)) {
        // The clip reader gives place and problem in one string, so it is split here. The name is
        // looked up in the source document, the one being edited, not in the lowered copy.
        std::string path, what;
        splitPlace(error, path, what);
        message = placeMessage(session.shown, path, nameOnPath(document, path), what);
        return false;
    }
    return true;
}

// Rebuilds what the session derives from its document: clip names, tempo and markers. It has to
// run after each change of session.document, or these lists would still describe the previous one.
void readMarkers(TimelineSession& session) {
    session.markers.clear();
    session.clipNames.clear();
    // An unnamed clip still gets an entry, an empty string, so an index into clipNames stays equal
    // to the index in the document's clips array.
    if (const Json* clips = session.document.member("clips"); clips && clips->type == Json::Type::Array)
        for (const Json& clip : clips->items) {
            const Json* name = clip.member("name");
            session.clipNames.push_back(name && name->type == Json::Type::String ? name->text : std::string());
        }
    SourceProblem problem;
    // The reset keeps the previous document's tempo from carrying over. The tempo is read before
    // the markers because sourceTimeSeconds uses it to turn their times into seconds.
    session.tempo = Tempo{};
    readTempo(session.document, session.tempo, problem);
    const Json* list = session.document.member("markers");
    if (!list || list->type != Json::Type::Array) return;
    for (const Json& m : list->items) {
        const Json* name = m.member("name");
        const Json* at = m.member("at");
        double seconds = 0;
        std::string ignored;
        // A marker without a text name or a convertible time is left out, and the ones after it
        // are still read.
        if (!name || name->type != Json::Type::String || !at || !sourceTimeSeconds(*at, session.tempo, seconds, ignored))
            continue;
        session.markers.push_back(Marker{name->text, seconds});
    }
}

// The clip vector, its count and its index have to change together, so the table is replaced
// through here only.
void putClips(timeline::DemoProject& project, std::vector<timeline::Clip>&& clips) {
    project.clips = std::move(clips);
    project.clipCount = static_cast<int32_t>(project.clips.size());
    timeline::indexClips(project);
}

// One edit: the document before it kept for undo, the new one's clips in the table.
bool commitDocument(TimelineSession& session, Json document, std::vector<std::string> changes,
                    timeline::DemoProject& project, std::string& message) {
    std::vector<timeline::Clip> clips;
    // This is the one step that can refuse the edit, so it comes before any change and nothing has
    // to be rolled back.
    if (!compileClips(session, document, clips, message)) return false;
    // The old document is moved out together with its id before session.document is overwritten
    // below.
    session.undo.push_back(TimelineSession::State{std::move(session.document), session.currentId});
    // The undone documents followed from the one just replaced, so they no longer lead on from the
    // new one.
    session.redo.clear();
    session.document = std::move(document);
    // Ids are not reused within a session. Save at id 1, undo to 0, then edit: the new document
    // gets 2, so dirty() does not mistake it for the saved one.
    session.currentId = session.nextId++;
    session.lastChanges = std::move(changes);
    putClips(project, std::move(clips));
    readMarkers(session);
    return true;
}

} // namespace

bool openTimelineSession(TimelineSession& session, const std::string& path, const std::string& shown,
                         std::string& message) {
    // Clears history and ids too. A failed open therefore leaves open false, which editing, undo
    // and saving test, and a successful one starts with currentId and savedId both 0, so not
    // dirty.
    session = TimelineSession{};
    // Binary mode keeps the bytes as they are on disk, which diskText needs for comparing the file
    // later.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = shown + ": cannot open it: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    Json document;
    if (!timeline::parseJson(text.str(), document, error)) {
        message = placeMessage(shown, "", "", error);
        return false;
    }
    session.path = path;
    session.shown = shown;
    session.diskText = text.str();
    session.names = manifestNamesForProject(path);
    session.document = std::move(document);
    readMarkers(session);
    session.open = true;
    return true;
}

bool loadSessionClips(TimelineSession& session, timeline::DemoProject& project, std::string& message) {
    std::vector<timeline::Clip> clips;
    // No history entry is made here, since the document itself does not change.
    if (!compileClips(session, session.document, clips, message)) return false;
    putClips(project, std::move(clips));
    return true;
}

bool applyTimelineEdit(TimelineSession& session, const std::vector<std::string>& args, timeline::DemoProject& project,
                       std::string& message) {
    if (!session.open || args.empty()) return false;
    EditSession edit;
    edit.file = session.shown;
    // The operations run one after another on a copy, each seeing the result of those before it.
    // The first failure drops the copy, and a full success becomes a single undo step.
    edit.document = session.document;
    size_t at = 0;
    while (at < args.size()) {
        if (applyEdit(edit, args, at, message) != EditResult::Done) return false;
    }
    return commitDocument(session, std::move(edit.document), std::move(edit.changes), project, message);
}

Json documentWithTempo(const Json& document, const Tempo& tempo) {
    Json out = document;
    // Only an object can hold a tempo member, so other documents come back unchanged.
    if (out.type != Json::Type::Object) return out;
    auto number = [](double value) {
        Json n;
        n.type = Json::Type::Number;
        char text[32];
        // Json keeps a number as its text. Ten significant digits write 120 as "120" and 174.5 as
        // "174.5", without trailing zeros.
        std::snprintf(text, sizeof text, "%.10g", value);
        n.text = text;
        return n;
    };
    Json t;
    t.type = Json::Type::Object;
    t.memberNames.push_back("beatsPerMinute");
    t.memberValues.push_back(number(tempo.beatsPerMinute));
    // The tempo object is built anew, so going back to 4 beats per bar or an origin of 0 also
    // removes the member an earlier tempo had written.
    if (tempo.beatsPerBar != 4.0) {
        t.memberNames.push_back("beatsPerBar");
        t.memberValues.push_back(number(tempo.beatsPerBar));
    }
    if (tempo.originSeconds != 0.0) {
        t.memberNames.push_back("originSeconds");
        t.memberValues.push_back(number(tempo.originSeconds));
    }
    // Replacing in place keeps the member order of the source. Names and values are parallel
    // vectors, so additions are made to both.
    for (size_t i = 0; i < out.memberNames.size(); ++i)
        if (out.memberNames[i] == "tempo") {
            out.memberValues[i] = std::move(t);
            return out;
        }
    out.memberNames.push_back("tempo");
    out.memberValues.push_back(std::move(t));
    return out;
}

bool setTimelineTempo(TimelineSession& session, const Tempo& tempo, timeline::DemoProject& project,
                      std::string& message) {
    // The negated comparisons also refuse NaN, which a test for <= 0 would let through.
    if (!session.open || !(tempo.beatsPerMinute > 0) || !(tempo.beatsPerBar > 0)) {
        message = "a tempo needs beats per minute and beats per bar above 0";
        return false;
    }
    char change[96];
    std::snprintf(change, sizeof change, "tempo: %.10g bpm, first beat at %.10g s", tempo.beatsPerMinute,
                  tempo.originSeconds);
    return commitDocument(session, documentWithTempo(session.document, tempo), {change}, project, message);
}

bool replaceTimelineDocument(TimelineSession& session, Json document, timeline::DemoProject& project,
                             std::string& message) {
    if (!session.open) return false;
    return commitDocument(session, std::move(document), {"recovered edits"}, project, message);
}

namespace {

// Undo and redo are the same move with the stacks exchanged. The target is compiled first, so on
// failure both stacks and the current document stay put; the reason is dropped and only false is
// returned.
bool step(TimelineSession& session, timeline::DemoProject& project, std::vector<TimelineSession::State>& from,
          std::vector<TimelineSession::State>& to) {
    if (!session.open || from.empty()) return false;
    std::vector<timeline::Clip> clips;
    std::string message;
    if (!compileClips(session, from.back().document, clips, message)) return false;
    to.push_back(TimelineSession::State{std::move(session.document), session.currentId});
    session.document = std::move(from.back().document);
    // The id returns with its document: save at id 1, edit to 2, undo, and currentId is 1 again,
    // so dirty() is false.
    session.currentId = from.back().id;
    from.pop_back();
    putClips(project, std::move(clips));
    readMarkers(session);
    return true;
}

} // namespace

bool undoTimelineEdit(TimelineSession& session, timeline::DemoProject& project) {
    return step(session, project, session.undo, session.redo);
}

bool redoTimelineEdit(TimelineSession& session, timeline::DemoProject& project) {
    return step(session, project, session.redo, session.undo);
}

bool saveTimelineSession(TimelineSession& session, std::string& message) {
    if (!session.open) return false;
    const std::string text = writeProjectSource(session.document);
    const size_t slash = session.path.find_last_of('/');
    // The temporary sits in the target's own folder because rename cannot cross file systems. With
    // process id 42, "project/demo.json" is first written as "project/.demo.json.save-42".
    const std::string folder = slash == std::string::npos ? std::string(".") : session.path.substr(0, slash);
    const std::string name = slash == std::string::npos ? session.path : session.path.substr(slash + 1);
    const std::string temporary = folder + "/." + name + ".save-" + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
    // Until the rename, the old file is intact.
    if (f && std::fclose(f) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), session.path.c_str()) != 0) {
        message = session.shown + ": cannot write it: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    // The saved state moves only once the rename has succeeded. The undo history is kept, so
    // undoing past a save makes the session dirty.
    session.savedId = session.currentId;
    session.diskText = text;
    return true;
}

} // namespace editor
