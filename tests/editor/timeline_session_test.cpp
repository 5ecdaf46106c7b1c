// The player's editing session on a real source file: an edit reaches the
// clip table as a build of the edited source would make it, undo and redo go
// back and forth, the unsaved mark follows the saved document, and a save
// writes what the one writer writes.
#include "editor/timeline_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "editor/source_writer.h"
#include "timeline/project_file.h"

using namespace editor;

namespace {

namespace fs = std::filesystem;

// Runs an editing session on a small project file in a temporary directory. SetUp writes this
// text, opens the session on it and loads the clips into `project`; edits, undo and redo then
// change the session's document and that table together. Tests judge the table against a separate
// compile of the document's text. The expected numbers follow from the tempo here: a beat is 0.5 s
// and a bar 2 s, so the clips run from 0 to 8 s and from 8 to 12 s.
const std::string Fixture = R"({
  "tempo": {"beatsPerMinute": 120, "beatsPerBar": 4, "originSeconds": 0},
  "markers": [{"name": "drop", "at": {"bar": 2}}, {"name": "end", "at": {"seconds": 9.5}}],
  "scenes": [{"objects": []}],
  "clips": [
    {"clipKind": "NoOp", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 4}},
    {"clipKind": "NoOp", "layer": 3, "start": {"seconds": 8}, "end": {"seconds": 12}}
  ]
}
)";

// A file that cannot be opened reads as an empty string, so a wrong path shows up as a failed
// comparison.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/timeline-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        fs::create_directories(work / "project");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the session opens it.
        std::ofstream(work / "project" / "demo.json") << Fixture;
        std::string message;
        ASSERT_TRUE(openTimelineSession(session, (work / "project" / "demo.json").string(), "project/demo.json", message))
            << message;
        ASSERT_TRUE(loadSessionClips(session, project, message)) << message;
    }
    void TearDown() override { fs::remove_all(work); }

    // The clips `demotool build` would compile from the session's document now.
    std::vector<timeline::Clip> builtClips() {
        // The compile fills the global demoProject, not the fixture's `project`, so the expected
        // table is separate from the one under test. EXPECT is used because the ASSERT macros need
        // a function returning void.
        std::string message;
        EXPECT_TRUE(projectFromSource("project/demo.json", writeProjectSource(session.document), session.names, message))
            << message;
        return timeline::demoProject.clips;
    }
    // Times are compared exactly, since an edit has to arrive at the same floats as a build. The
    // fatal size check keeps the loop from indexing past the shorter table; it leaves only this
    // helper, and the calling test goes on.
    static void expectSameClips(const std::vector<timeline::Clip>& a, const std::vector<timeline::Clip>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t j = 0; j < a.size(); ++j) {
            EXPECT_EQ(a[j].start, b[j].start) << j;
            EXPECT_EQ(a[j].end, b[j].end) << j;
            EXPECT_EQ(a[j].layer, b[j].layer) << j;
            EXPECT_EQ(a[j].clipKind, b[j].clipKind) << j;
        }
    }

    fs::path work;
    TimelineSession session;
    timeline::DemoProject project;
};

TEST_F(Session, OpensWithTempoMarkersAndTheCompiledClips) {
    EXPECT_TRUE(session.tempo.given);
    ASSERT_EQ(session.markers.size(), 2u);
    EXPECT_EQ(session.markers[0].name, "drop");
    EXPECT_DOUBLE_EQ(session.markers[0].seconds, 4.0);
    EXPECT_DOUBLE_EQ(session.markers[1].seconds, 9.5);
    ASSERT_EQ(project.clipCount, 2);
    EXPECT_EQ(project.clips[1].layer, 3);
    EXPECT_FALSE(session.dirty());
    EXPECT_EQ(session.diskText, Fixture) << "what the file held, to tell a change by someone else";
}

TEST_F(Session, EditsReachTheTableAsABuildOfTheEditedSourceWould) {
    std::string message;
    // Each edit works on the result of those before it, so the order matters. The times mix units:
    // 9beat is 4.5 s and 2.5bar is 5 s.
    const std::vector<std::vector<std::string>> edits = {
        {"move", "1", "9beat"}, {"trim", "0", "end", "3.3s"}, {"layer", "1", "5"},
        {"duplicate", "intro"}, {"split", "1", "2.5bar"},     {"delete", "0"},
    };
    for (const auto& args : edits) {
        ASSERT_TRUE(applyTimelineEdit(session, args, project, message)) << args[0] << ": " << message;
        expectSameClips(project.clips, builtClips());
        EXPECT_TRUE(timeline::clipIndexCurrent(project));
    }
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(session.undo.size(), edits.size());
}

TEST_F(Session, AFailedEditChangesNothing) {
    std::string message;
    const std::string before = writeProjectSource(session.document);
    // Clip 0 starts at 0 s, so an end at 0 s would leave it empty. The second refusal comes from
    // index 7 in a table of two clips.
    EXPECT_FALSE(applyTimelineEdit(session, {"trim", "0", "end", "0s"}, project, message));
    EXPECT_NE(message.find("leaves the clip no length"), std::string::npos) << message;
    EXPECT_FALSE(applyTimelineEdit(session, {"move", "7", "1s"}, project, message));
    EXPECT_EQ(writeProjectSource(session.document), before);
    EXPECT_TRUE(session.undo.empty());
    EXPECT_FALSE(session.dirty());
    EXPECT_EQ(project.clipCount, 2);
}

TEST_F(Session, UndoAndRedoWalkTheHistoryAndTheUnsavedMarkFollowsTheSavedDocument) {
    std::string message;
    const std::string original = writeProjectSource(session.document);
    const float originalStart = project.clips[1].start;
    ASSERT_TRUE(applyTimelineEdit(session, {"move", "1", "10s"}, project, message)) << message;
    const std::string moved = writeProjectSource(session.document);
    ASSERT_TRUE(applyTimelineEdit(session, {"layer", "1", "7"}, project, message)) << message;
    // Saving here puts the saved point two steps into the history: the undos below move away from
    // it and the redos come back to it.
    ASSERT_TRUE(saveTimelineSession(session, message)) << message;
    EXPECT_FALSE(session.dirty());
    EXPECT_EQ(readAll(work / "project" / "demo.json"), writeProjectSource(session.document));
    EXPECT_EQ(session.diskText, readAll(work / "project" / "demo.json"));

    ASSERT_TRUE(undoTimelineEdit(session, project));
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(writeProjectSource(session.document), moved);
    EXPECT_EQ(project.clips[1].layer, 3);
    ASSERT_TRUE(undoTimelineEdit(session, project));
    EXPECT_EQ(writeProjectSource(session.document), original);
    EXPECT_EQ(project.clips[1].start, originalStart);
    EXPECT_FALSE(undoTimelineEdit(session, project)) << "back to the start of the session";
    ASSERT_TRUE(redoTimelineEdit(session, project));
    ASSERT_TRUE(redoTimelineEdit(session, project));
    EXPECT_FALSE(session.dirty()) << "the saved document again";
    EXPECT_EQ(project.clips[1].layer, 7);
    EXPECT_FALSE(redoTimelineEdit(session, project));

    // Undoes the layer edit and types it again. The text now equals the saved one, yet the session
    // counts as unsaved, so the mark cannot be a comparison of texts. The new edit also drops the
    // step that was waiting to be redone.
    ASSERT_TRUE(undoTimelineEdit(session, project));
    ASSERT_TRUE(applyTimelineEdit(session, {"layer", "1", "7"}, project, message)) << message;
    EXPECT_TRUE(session.dirty()) << "the same picture by another history is still unsaved";
    EXPECT_TRUE(session.redo.empty());
}

} // namespace

// Accepting a tempo is one edit of the "tempo" member: written in place (or
// added when absent) with only the members that differ from their defaults,
// compiled at once, and undone like a move.
TEST(SessionTempo, AcceptedTempoIsTheTempoMemberAndUndoes) {
    struct Case {
        const char* document;
        Tempo tempo;
        const char* expected; // the document's tempo member as the writer writes it
    };
    // The first case writes one member because 4 beats a bar and origin 0 are the defaults. The
    // third starts from a document that has a tempo, so its 100 must give way to 140.
    const Case cases[] = {
        {R"({"clips": []})", {true, 128.0, 4.0, 0.0}, R"({"beatsPerMinute": 128})"},
        {R"({"clips": []})", {true, 92.5, 3.0, 0.25}, R"({"beatsPerMinute": 92.5, "beatsPerBar": 3, "originSeconds": 0.25})"},
        {R"({"tempo": {"beatsPerMinute": 100}, "clips": []})", {true, 140.0, 4.0, 1.5},
         R"({"beatsPerMinute": 140, "originSeconds": 1.5})"},
    };
    for (const Case& c : cases) {
        timeline::Json document;
        std::string error;
        ASSERT_TRUE(timeline::parseJson(c.document, document, error)) << error;
        const timeline::Json out = documentWithTempo(document, c.tempo);
        // The two members are "tempo" and "clips", whether the tempo was added or replaced;
        // appending in the third case would give 3.
        ASSERT_EQ(out.memberNames.size(), 2u) << "replaced in place, not added twice: " << c.document;
        const timeline::Json* t = out.member("tempo");
        ASSERT_NE(t, nullptr);
        timeline::Json expected;
        ASSERT_TRUE(timeline::parseJson(c.expected, expected, error)) << error;
        EXPECT_EQ(writeProjectSource(*t), writeProjectSource(expected)) << c.document;
        Tempo read;
        SourceProblem problem;
        ASSERT_TRUE(readTempo(out, read, problem)) << problem.message;
        EXPECT_DOUBLE_EQ(read.beatsPerMinute, c.tempo.beatsPerMinute);
        EXPECT_DOUBLE_EQ(read.beatsPerBar, c.tempo.beatsPerBar);
        EXPECT_DOUBLE_EQ(read.originSeconds, c.tempo.originSeconds);
    }
}

TEST_F(Session, SettingTheTempoIsAnUndoableEdit) {
    std::string message;
    Tempo faster{true, 150.0, 4.0, 0.0};
    ASSERT_TRUE(setTimelineTempo(session, faster, project, message)) << message;
    EXPECT_DOUBLE_EQ(session.tempo.beatsPerMinute, 150.0);
    EXPECT_TRUE(session.dirty());
    // The first clip ends at bar 4: at 150 bpm that is 6.4 s, not 8.
    expectSameClips(project.clips, builtClips());
    // Markers placed by bar move with the tempo: 8 beats of 60 / 150 = 0.4 s are 3.2 s. The
    // tolerance is there because 0.4 has no exact binary form.
    EXPECT_NEAR(session.markers[0].seconds, 3.2, 1e-9);
    ASSERT_TRUE(undoTimelineEdit(session, project));
    EXPECT_DOUBLE_EQ(session.tempo.beatsPerMinute, 120.0);
    EXPECT_FALSE(session.dirty());
    // At 0 beats a minute a beat has no finite length (60 / 0), so this tempo is refused.
    EXPECT_FALSE(setTimelineTempo(session, Tempo{true, 0.0, 4.0, 0.0}, project, message));
}
