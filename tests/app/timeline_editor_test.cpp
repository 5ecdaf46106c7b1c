// Exactness of the editor: edits made in the running player (through the
// same session the timeline editor uses) and saved give, at every position,
// the frame a fresh player draws on `demotool build` of the saved sources.
#include "support/files.h"
#include "app/editor_frames.h"
#include "app/headless.h"
#include "app/png_file.h"
#include "editor/timeline_session.h"
#include "timeline/project_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& binaryDir = app_test::editorBinaryDir;
inline constexpr int Width = app_test::EditorFrameWidth;
inline constexpr int Height = app_test::EditorFrameHeight;
// A reference, not a copy: assigning root in the test also sets app_test::editorRoot.
std::string& root = app_test::editorRoot;

using app_test::framePng;
using app_test::freshCapture;
using app_test::run;
using testing_support::readFile;

TEST(TimelineEditor, SavedEditsDrawWhatABuildOfTheSavedSourcesDraws) {
    char pattern[] = "/tmp/demoplay-editor-XXXXXX";
    root = mkdtemp(pattern);
    const std::string source = root + "/source", out = root + "/production";
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' new '" + source + "'"), 0);
    // Two views of the starter's scene, the second over the first for part
    // of the time: its start and end drive its camera, so every edit of it shows.
    const std::string project = source + "/project/demo.json";
    std::string text = readFile(project);
    const size_t clips = text.find("  \"clips\": [");
    ASSERT_NE(clips, std::string::npos);
    // Everything from the clips key to the end of the starter's file is replaced, so the literal
    // also has to close the outer object. The search needs the exact indentation and spacing; the
    // assertion above stops the test if they differ, as substr with npos would keep the whole
    // text.
    text = text.substr(0, clips) + R"(  "clips": [
    {"clipKind": "SceneView", "layer": 0, "start": {"bar": 0}, "end": {"bar": 8}, "params": [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0]},
    {"clipKind": "SceneView", "name": "second", "layer": 1, "start": {"bar": 1}, "end": {"bar": 6}, "params": [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0]}
  ]
}
)";
    std::ofstream(project) << text;
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' build '" + source + "' -o '" + out + "'"), 0)
        << readFile(root + "/tools.log");
    // beginHeadless is given only a frame size, so the built production is made the current folder
    // first. The other paths are absolute and stay valid.
    ASSERT_EQ(chdir(out.c_str()), 0);
    ASSERT_TRUE(app::beginHeadless(Width, Height));
    const double positions[] = {2.6, 5.1, 9.3, 11.7};
    std::vector<std::string> before;
    for (const double at : positions) before.push_back(framePng(at, "before"));

    editor::TimelineSession session;
    std::string message;
    ASSERT_TRUE(editor::openTimelineSession(session, project, "project/demo.json", message)) << message;
    // The edits run in order on one session, each on the result of the one before, so an index
    // such as "1" means the clip at that place in the list as it then stands, after any split or
    // duplicate.
    const std::vector<std::vector<std::string>> edits = {
        {"move", "second", "+1beat"}, {"trim", "1", "end", "6bar3beat"}, {"layer", "1", "2"},
        {"split", "1", "8.25s"},      {"duplicate", "0"},                {"delete", "1"},
    };
    for (const auto& args : edits)
        ASSERT_TRUE(editor::applyTimelineEdit(session, args, timeline::demoProject, message)) << args[0] << ": " << message;
    // Undo takes back the last edit, the delete, and redo applies it again, so the state saved is
    // the one after all six edits.
    ASSERT_TRUE(editor::undoTimelineEdit(session, timeline::demoProject));
    ASSERT_TRUE(editor::redoTimelineEdit(session, timeline::demoProject));
    ASSERT_TRUE(editor::saveTimelineSession(session, message)) << message;

    std::vector<std::string> edited;
    // Drawn by the player that is still running, from the project edited in memory. The build
    // below writes to the same output folder, so these frames are taken and the player is ended
    // first.
    for (const double at : positions) edited.push_back(framePng(at, "edited"));
    app::endHeadless();
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' build '" + source + "' -o '" + out + "'"), 0)
        << readFile(root + "/tools.log");
    bool anyChanged = false;
    for (size_t i = 0; i < edited.size(); ++i) {
        // Both sides are whole PNG files compared byte for byte, so a difference in a single pixel
        // fails.
        EXPECT_EQ(edited[i], freshCapture(out, positions[i])) << "at " << positions[i] << " s";
        anyChanged = anyChanged || edited[i] != before[i];
    }
    // Without this the test would also pass if the edits did nothing, since unedited frames would
    // match a build of unedited sources. A change at one of the four positions is enough.
    EXPECT_TRUE(anyChanged) << "the edits must show in the picture";
    std::error_code error;
    // The current folder still lies inside root, which Linux allows to be removed; with an
    // error_code a failure here does not throw.
    std::filesystem::remove_all(root, error);
}

} // namespace
