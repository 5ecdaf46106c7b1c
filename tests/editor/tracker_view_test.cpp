// The tracker view over a real project source: rows are the clip's beats at the
// scene times the player shows, cells are the tracks' values there, and cell
// edits go through the edit operations and compile to what was typed.
#include "editor/tracker_view.h"

#include <gtest/gtest.h>

#include "editor/project_source.h"
#include "editor/source_writer.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"

using namespace editor;

namespace {

// Two bars at 120 beats a minute (4 s), showing scene times 0 .. 1.
const std::string Fixture = R"({
  "tempo": {"beatsPerMinute": 120, "beatsPerBar": 4, "originSeconds": 0},
  "scenes": [
    {
      "name": "garden",
      "objects": [
        {
          "name": "lamp", "model": 0,
          "tracks": {
            "rotY": {"keys": [[0, 0], [1, 360]]},
            "posX": {"keys": [[0.25, 1], [0.75, 3]]},
            "posY": {"mode": "Oscillate", "keys": [[0, 0], [0, 1], [1, 0], [1, 2]]},
            "posZ": {"repeat": 2, "scale": 2, "keys": [[0, 0], [1, 1]]}
          }
        }
      ]
    }
  ],
  "clips": [
    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 2}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 1}
  ]
}
)";

const std::string RotY = "scenes[0].objects[\"lamp\"].tracks.rotY";
const std::string PosX = "scenes[0].objects[0].tracks.posX";
const std::string PosY = "scenes[0].objects[0].tracks.posY";
const std::string PosZ = "scenes[0].objects[0].tracks.posZ";

const tracks::AnimTrack* lampTrack(scene::ObjectTrack slot) { return &scene::scenes[0].objects[0].track(slot); }

class TrackerView : public testing::Test {
protected:
    EditSession session;
    TrackerRows rows;

    void SetUp() override {
        session.file = "project/demo.json";
        std::string error;
        ASSERT_TRUE(timeline::parseJson(Fixture, session.document, error)) << error;
        compile();
        const timeline::Clip& clip = timeline::demoProject.clips[0];
        rows.clip = {clip.start, clip.end, clip.params[2], clip.params[3]};
        rows.tempo.beatsPerMinute = 120;
        rows.tempo.beatsPerBar = 4;
    }
    // The edited source compiled into the player's tables, as a save would.
    void compile() {
        std::string message;
        ASSERT_TRUE(projectFromSource(session.file, writeProjectSource(session.document), ManifestNames{}, message))
            << message;
    }
    TrackerColumn column(const std::string& path, scene::ObjectTrack slot) { return {path, lampTrack(slot)}; }
};

TEST_F(TrackerView, RowsAreTheClipsBeatsAndCellsTheValuesPlayedThere) {
    ASSERT_EQ(trackerRowCount(rows), 9); // beats 0 .. 8, the last at the clip's end
    const struct {
        scene::ObjectTrack slot;
        std::vector<int> keyRows;
    } columns[] = {
        {scene::ObjectTrack::rotY, {0, 8}},
        {scene::ObjectTrack::posX, {2, 6}},
        {scene::ObjectTrack::posY, {0, 8}}, // a pair per row
        {scene::ObjectTrack::posZ, {0, 4, 8}}, // runs twice; key 1 of the first run is key 0 of the second at 0.5
    };
    for (int row = 0; row < trackerRowCount(rows); ++row) {
        const float sceneTime = trackerRowSceneTime(rows, row);
        EXPECT_NEAR(sceneTime, row / 8.0f, 1e-6f);
        EXPECT_EQ(sceneTime, clipSceneTime(rows.clip, 0.5 * row));
        for (const auto& c : columns) {
            const TrackerCell cell = trackerCell(rows, *lampTrack(c.slot), row);
            EXPECT_EQ(cell.value, tracks::evaluateTrack(*lampTrack(c.slot), sceneTime));
            const bool marked = std::find(c.keyRows.begin(), c.keyRows.end(), row) != c.keyRows.end();
            EXPECT_EQ(cell.key >= 0, marked) << "row " << row << " slot " << static_cast<int>(c.slot);
        }
    }
    // Half beats: twice the rows, labelled bar:beat.part from 0.
    rows.rowsPerBeat = 2;
    EXPECT_EQ(trackerRowCount(rows), 17);
    EXPECT_EQ(trackerRowLabel(rows, 0), "0:0.0");
    EXPECT_EQ(trackerRowLabel(rows, 3), "0:1.1");
    EXPECT_EQ(trackerRowLabel(rows, 16), "2:0.0");
    rows.rowsPerBeat = 1;
    EXPECT_EQ(trackerRowLabel(rows, 5), "1:1");
    // A clip holding no beat has no rows.
    TrackerRows none = rows;
    none.clip.start = 0.1f / 180.0f;
    none.clip.end = 0.4f / 180.0f;
    EXPECT_EQ(trackerRowCount(none), 0);
}

TEST_F(TrackerView, TypedCellsCompileToTheTypedValue) {
    std::string message;
    // A new key between keys, on a row without one.
    ASSERT_TRUE(editTrackerCell(session, rows, column(RotY, scene::ObjectTrack::rotY), 3, 100.0f, message)) << message;
    // The key already in a row gets the value; no key is added.
    ASSERT_TRUE(editTrackerCell(session, rows, column(PosX, scene::ObjectTrack::posX), 2, 7.5f, message)) << message;
    // Scale 2 and repeat 2: row 6 (0.75) is the second run's 0.5, keyed as 3.25 / 2.
    ASSERT_TRUE(editTrackerCell(session, rows, column(PosZ, scene::ObjectTrack::posZ), 6, 6.5f, message)) << message;
    compile();
    const auto cell = [&](scene::ObjectTrack slot, int row) { return trackerCell(rows, *lampTrack(slot), row); };
    EXPECT_EQ(cell(scene::ObjectTrack::rotY, 3).value, 100.0f);
    EXPECT_GE(cell(scene::ObjectTrack::rotY, 3).key, 0);
    EXPECT_EQ(lampTrack(scene::ObjectTrack::rotY)->keyCount, 3);
    EXPECT_EQ(cell(scene::ObjectTrack::posX, 2).value, 7.5f);
    EXPECT_EQ(lampTrack(scene::ObjectTrack::posX)->keyCount, 2);
    EXPECT_EQ(cell(scene::ObjectTrack::posZ, 6).value, 6.5f);
    EXPECT_EQ(lampTrack(scene::ObjectTrack::posZ)->keyTimes[1], 0.5f);
    EXPECT_EQ(session.changes.size(), 3u);

    // Clearing deletes the row's key; a row without one says so.
    ASSERT_TRUE(clearTrackerCell(session, rows, column(PosX, scene::ObjectTrack::posX), 6, message)) << message;
    compile();
    EXPECT_EQ(lampTrack(scene::ObjectTrack::posX)->keyCount, 1);
    EXPECT_EQ(cell(scene::ObjectTrack::posX, 6).key, -1);
    EXPECT_FALSE(clearTrackerCell(session, rows, column(PosX, scene::ObjectTrack::posX), 5, message));
    EXPECT_EQ(message, PosX + ": no key in row 1:1");
}

TEST_F(TrackerView, RefusedEdits) {
    struct Case {
        TrackerColumn column;
        int row;
        std::string message;
    } cases[] = {
        {column(PosY, scene::ObjectTrack::posY), 2,
         PosY + ": an Oscillate track's keys are centre and swing pairs; key it in the curve view"},
        {column(PosX, scene::ObjectTrack::posX), 9, PosX + ": row 9 is outside the clip"},
        {column(PosX, scene::ObjectTrack::posX), -1, PosX + ": row -1 is outside the clip"},
        {{PosX, nullptr}, 2, PosX + ": no loaded track"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_FALSE(editTrackerCell(session, rows, c.column, c.row, 1.0f, message));
        EXPECT_EQ(message, c.message);
    }
    // The key limit of the edit operations holds: a 65th key is refused.
    auto& rotY = scene::scenes[0].objects[0].track(scene::ObjectTrack::rotY);
    std::vector<std::string> args;
    for (int k = 0; k < 62; ++k) {
        args = {"key", RotY, std::to_string(0.01 + k * 0.001), "1"};
        size_t at = 0;
        std::string message;
        ASSERT_EQ(applyEdit(session, args, at, message), EditResult::Done) << message;
    }
    compile();
    ASSERT_EQ(rotY.keyCount, 64);
    std::string message;
    EXPECT_FALSE(editTrackerCell(session, rows, column(RotY, scene::ObjectTrack::rotY), 4, 1.0f, message));
    EXPECT_EQ(message, "scenes[0].objects[0].tracks.rotY: a track holds at most 64 keys");
    EXPECT_EQ(session.changes.size(), 62u);
}

} // namespace
