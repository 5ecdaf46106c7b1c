// The inspector's and curve panel's edits made in the running player (the
// edits the panels build, through the timeline editor's session, the scene
// tables following the document) and saved give the frame a fresh player
// draws on `demotool build` of the saved sources, and the saved JSON holds them.
#include "support/files.h"
#include "app/editor_frames.h"
#include "app/headless.h"
#include "app/fly_mode.h"
#include "app/inspector.h"
#include "app/png_file.h"
#include "editor/curve_panel.h"
#include "editor/inspector_panel.h"
#include "editor/timeline_session.h"
#include "scene/scene_data.h"
#include "timeline/clip_parameters.h"
#include "timeline/project_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string& binaryDir = app_test::editorBinaryDir;
inline constexpr int Width = app_test::EditorFrameWidth;
inline constexpr int Height = app_test::EditorFrameHeight;
std::string& root = app_test::editorRoot;

using app_test::framePng;
using app_test::freshCapture;
using app_test::run;
using testing_support::readFile;

TEST(Inspector, ParameterAndKeyEditsDrawWhatABuildOfTheSavedSourcesDraws) {
    char pattern[] = "/tmp/demoplay-inspector-XXXXXX";
    root = mkdtemp(pattern);
    const std::string source = root + "/source", out = root + "/production";
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' new '" + source + "'"), 0);
    const std::string project = source + "/project/demo.json";
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' build '" + source + "' -o '" + out + "'"), 0)
        << readFile(root + "/tools.log");
    ASSERT_EQ(chdir(out.c_str()), 0);
    ASSERT_TRUE(app::beginHeadless(Width, Height));
    const double positions[] = {2.6, 9.3, 3.2};
    std::vector<std::string> before;
    for (const double at : positions) before.push_back(framePng(at, "before"));

    editor::TimelineSession session;
    std::string message;
    ASSERT_TRUE(editor::openTimelineSession(session, project, "project/demo.json", message)) << message;
    auto apply = [&](const std::vector<std::string>& args) {
        ASSERT_FALSE(args.empty());
        ASSERT_TRUE(editor::applyTimelineEdit(session, args, timeline::demoProject, message)) << args[0] << ": " << message;
        ASSERT_TRUE(app::loadSessionScenes(session, message)) << message;
    };
    // A clip parameter: the knot clip's scene time runs to 0.6 instead of 1.
    const timeline::ClipParameter* to =
        timeline::findClipParameter(static_cast<int32_t>(timeline::ClipKind::SceneView), "sceneTimeTo");
    ASSERT_NE(to, nullptr);
    apply(editor::parameterEdit(0, *to, 0.6f));
    // Keys: the knot's rotY end key moved and given another value, a key added
    // to posX (a track the source does not write), and one deleted from yaw.
    const editor::CurveTrackRef rotY{editor::CurveOwner::Object, 0, static_cast<int32_t>(scene::ObjectTrack::rotY)};
    const editor::CurveTrackRef posX{editor::CurveOwner::Object, 0, static_cast<int32_t>(scene::ObjectTrack::posX)};
    const editor::CurveTrackRef yaw{editor::CurveOwner::Camera, 0, static_cast<int32_t>(scene::ViewCameraTrack::yaw)};
    const auto track = [](const editor::CurveTrackRef& r) -> const tracks::AnimTrack& {
        return r.owner == editor::CurveOwner::Object ? scene::scenes[0].objects[size_t(r.element)].tracks[size_t(r.slot)]
                                                     : scene::scenes[0].viewCameras[size_t(r.element)].tracks[size_t(r.slot)];
    };
    ASSERT_TRUE(editor::trackInDocument(&session.document, 0, rotY));
    apply(editor::moveKeyEdit(editor::curveTrackPath(0, rotY), track(rotY), 1, 0.75f, 300.0f));
    ASSERT_FALSE(editor::trackInDocument(&session.document, 0, posX));
    apply(editor::moveKeyEdit(editor::curveTrackPath(0, posX), track(posX), 0, 0.5f, 1.5f, false));
    apply(editor::deleteKeyEdit(editor::curveTrackPath(0, yaw), track(yaw), 0));
    // The camera flown from where it is at scene time 0.2 (a turn and a step
    // forward) and keyed there: its tracks then give the flown view there.
    const float flownAt = 0.2f;
    const editor::CameraValues start = app::cameraValuesAt(scene::scenes[0].viewCameras[0], flownAt);
    editor::FlyState fly{editor::flyViewFromCamera(start), 2.0};
    fly = editor::flyStep(fly, editor::FlyInput{120.0, -40.0, 1.0, 0.5, 0.0, 0, 0.5});
    apply(app::flownKeyEdit(0, 0, scene::scenes[0].viewCameras[0], flownAt, fly.view, start.distance));
    {
        const editor::Matrix4 keyed =
            editor::cameraViewMatrix(app::cameraValuesAt(scene::scenes[0].viewCameras[0], flownAt));
        const editor::Matrix4 flown = editor::flyViewMatrix(fly.view);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(keyed[i], flown[i], 1e-4) << i;
    }
    EXPECT_EQ(track(rotY).keyTimes[1], 0.75f);
    EXPECT_EQ(track(rotY).keyValues[1], 300.0f);
    EXPECT_EQ(track(yaw).keyCount, 2); // the deleted key's place taken by the flown one
    ASSERT_TRUE(editor::saveTimelineSession(session, message)) << message;

    const std::string saved = readFile(project);
    EXPECT_NE(saved.find("\"sceneTimeTo\": 0.6"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"rotY\": {\"keys\": [[0, 0], [0.75, 300]]}"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"posX\": {\"keys\": [[0.5, 1.5]]}"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"yaw\": {\"mode\": \"Smooth\", \"keys\": [[0.2, "), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"offsetX\": {\"keys\": [[0.2, "), std::string::npos) << saved;

    std::vector<std::string> edited;
    for (const double at : positions) edited.push_back(framePng(at, "edited"));
    app::endHeadless();
    ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' build '" + source + "' -o '" + out + "'"), 0)
        << readFile(root + "/tools.log");
    for (size_t i = 0; i < edited.size(); ++i) {
        EXPECT_EQ(edited[i], freshCapture(out, positions[i])) << "at " << positions[i] << " s";
        EXPECT_NE(edited[i], before[i]) << "the edits must show at " << positions[i] << " s";
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

} // namespace
