// The edit operations: what each does to the source text (only its own lines
// change), to the compiled project, and the mistakes it refuses.
#include "editor/source_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "editor/source_writer.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

using namespace editor;

namespace {

// At 120 beats per minute a beat is 0.5 s and a bar 2 s, so intro runs from 0 to 8 s. The NoOp's
// end of 0.1 is 18 s in units of 180 s, and the third clip runs from 8 to 12 s. The three clips
// thus cover the three ways to write a time. The text is laid out exactly as writeProjectSource
// prints it, with one clip or track to a line; otherwise unedited lines would show up as changes.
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
            "posY": {"mode": "Oscillate", "keys": [[0, 0], [0, 1], [1, 0], [1, 2]]}
          }
        }
      ],
      "cameras": [
        {
          "name": "wide",
          "view": {}
        }
      ]
    }
  ],
  "clips": [
    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 4}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 1},
    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.1},
    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 8}, "end": {"seconds": 12}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]}
  ]
}
)";

// The line breaks are dropped, and a final one adds no empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Lines of a that b lacks (as a multiset).
std::vector<std::string> minus(std::vector<std::string> a, std::vector<std::string> b) {
    // Both vectors are copies, so matched lines can be erased from b. Each erased line pays for
    // one occurrence only: a line found twice in a and once in b is reported once. The result
    // keeps the order of a.
    std::vector<std::string> out;
    for (const std::string& line : a) {
        auto it = std::find(b.begin(), b.end(), line);
        if (it == b.end()) out.push_back(line);
        else b.erase(it);
    }
    return out;
}

// After a refusal only message is filled: done stays false, and text and changes stay empty.
struct Outcome {
    bool done = false;
    std::string message;
    std::string text;
    std::vector<std::string> changes;
};

// Parses the text into a new session, applies the operations in order and prints the document
// again. Each call starts from the text it is given, so edits carry over only within one argument
// list.
Outcome edit(const std::string& text, const std::vector<std::string>& args) {
    EditSession session;
    session.file = "project/demo.json";
    std::string error;
    EXPECT_TRUE(timeline::parseJson(text, session.document, error)) << error;
    Outcome out;
    // The loop has no step of its own because applyEdit moves at past the operation and its
    // arguments. That is how one list can hold several operations.
    for (size_t at = 0; at < args.size();) {
        // The first refused operation ends the run, and the work of earlier ones is not returned.
        if (applyEdit(session, args, at, out.message) != EditResult::Done) return out;
    }
    out.done = true;
    out.text = writeProjectSource(session.document);
    out.changes = session.changes;
    return out;
}

// An altered line appears twice, its old form in removed and its new form in added. Both lists
// follow the order of the text they come from.
struct EditCase {
    std::vector<std::string> args;
    std::vector<std::string> removed; // lines of the fixture that go
    std::vector<std::string> added;   // lines that come
};

// These constants repeat fixture lines character for character, with indentation and trailing
// comma, since whole lines are compared.
const char* const Intro =
    R"(    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 4}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 1},)";
const char* const NoOp = R"(    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.1},)";
// This is the last clip, so it has no trailing comma. In its params, entries 2 and 3 are the scene
// times 0.5 and 1, and entry 9 is fogEnd.
const char* const Third =
    R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 8}, "end": {"seconds": 12}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]})";
const char* const RotY = R"(            "rotY": {"keys": [[0, 0], [1, 360]]},)";
// An Oscillate track holds two keys for each time, first the centre and then the swing. The key
// operations therefore add, move and delete them in pairs.
const char* const PosY = R"(            "posY": {"mode": "Oscillate", "keys": [[0, 0], [0, 1], [1, 0], [1, 2]]})";

// Swaps the first occurrence of a piece of the intro line. The piece must be there, because
// replace throws when given the position of a failed search.
std::string introWith(const std::string& from, const std::string& to) {
    std::string line = Intro;
    const size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return line.replace(at, from.size(), to);
}

// Lines are compared, not values, so an edit that reformats a neighbour fails. A comma counts as a
// change: a clip added after the last one, or the removal of the last one, also touches the line
// before.
TEST(SourceEdits, EachOperationChangesOnlyTheLinesOfWhatItEdits) {
    // Cutting a clip cuts its scene time in proportion. Trimming intro from 8 s to 4 s takes
    // sceneTimeTo from 1 to 0.5, and splitting it at 2 s gives 0.25 to both halves. Removing 7 s
    // to 13 s ends intro at 7 s, which is bar 3 beat 2, with scene time 7/8 = 0.875; the third
    // clip lies wholly inside and goes, and the NoOp shrinks from 18 s to 12 s. With move a sign
    // means a shift, but with set it is part of the value: -1beat is -0.5 s, written as bar -1
    // beat 3.
    const EditCase cases[] = {
        {{"move", "intro", "+1bar"}, {Intro}, {introWith(R"("start": {"bar": 0}, "end": {"bar": 4})", R"("start": {"bar": 1}, "end": {"bar": 5})")}},
        {{"move", "2", "9s"}, {Third}, {R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 9}, "end": {"seconds": 13}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]})"}},
        {{"move", "intro", "3beat"}, {Intro}, {introWith(R"("start": {"bar": 0}, "end": {"bar": 4})", R"("start": {"bar": 0, "beat": 3}, "end": {"bar": 4, "beat": 3})")}},
        {{"move", "intro", "+0.3s"}, {Intro}, {introWith(R"("start": {"bar": 0}, "end": {"bar": 4})", R"("start": {"seconds": 0.3}, "end": {"seconds": 8.3})")}},
        {{"trim", "intro", "end", "2bar"}, {Intro}, {R"(    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 2}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 0.5},)"}},
        {{"trim", "2", "start", "+2s"}, {Third}, {R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 10}, "end": {"seconds": 12}, "params": [0, 0, 0.74999994, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]})"}},
        {{"layer", "1", "3"}, {NoOp}, {R"(    {"clipKind": "NoOp", "layer": 3, "start": 0, "end": 0.1},)"}},
        {{"delete", "1"}, {NoOp}, {}},
        {{"duplicate", "2"}, {Third}, {std::string(Third) + ",", R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 12}, "end": {"seconds": 16}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]})"}},
        {{"duplicate", "intro", "8bar"}, {}, {introWith(R"("name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 4})", R"("name": "intro 2", "layer": 0, "start": {"bar": 8}, "end": {"bar": 12})")}},
        {{"split", "intro", "1bar"}, {Intro},
         {R"(    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 1}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 0.25},)",
          R"(    {"clipKind": "SceneView", "name": "intro 2", "layer": 0, "start": {"bar": 1}, "end": {"bar": 4}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0.25, "sceneTimeTo": 1},)"}},
        {{"insert-time", "1bar", "1bar"}, {Intro, NoOp, Third},
         {introWith(R"("end": {"bar": 4})", R"("end": {"bar": 5})"), R"(    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.11111111},)",
          R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 10}, "end": {"seconds": 14}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, 40, -1, 0, 0]})"}},
        {{"remove-time", "10s", "4s"}, {NoOp, Third},
         {R"(    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.07777778},)",
          R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 8}, "end": {"seconds": 10}, "params": [0, 0, 0.5, 0.74999994, 0, 0, 0, 0, 0, 40, -1, 0, 0]})"}},
        {{"remove-time", "7s", "6s"}, {Intro, NoOp, Third},
         {R"(    {"clipKind": "SceneView", "name": "intro", "layer": 0, "start": {"bar": 0}, "end": {"bar": 3, "beat": 2}, "scene": {"scene": "garden"}, "sceneTimeFrom": 0, "sceneTimeTo": 0.875},)",
          R"(    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.06666666})"}},
        {{"set", "clips[2].fogEnd", "-12.5"}, {Third}, {R"(    {"clipKind": "SceneView", "layer": 1, "start": {"seconds": 8}, "end": {"seconds": 12}, "params": [0, 0, 0.5, 1, 0, 0, 0, 0, 0, -12.5, -1, 0, 0]})"}},
        {{"set", "clips[\"intro\"].fogEnd", "30"}, {Intro}, {std::string(Intro).insert(std::string(Intro).size() - 2, ", \"fogEnd\": 30")}},
        {{"set", "clips[0].start", "-1beat"}, {Intro}, {introWith(R"("start": {"bar": 0})", R"("start": {"bar": -1, "beat": 3})")}},
        {{"set", "clips[1].name", "blank"}, {NoOp}, {R"(    {"clipKind": "NoOp", "layer": 9, "start": 0, "end": 0.1, "name": "blank"},)"}},
        {{"set", "scenes[0].objects[0].tracks.rotY.mode", "Smooth"}, {RotY}, {R"(            "rotY": {"keys": [[0, 0], [1, 360]], "mode": "Smooth"},)"}},
        {{"key", "scenes[\"garden\"].objects[\"lamp\"].tracks.rotY", "0.5", "90"}, {RotY}, {R"(            "rotY": {"keys": [[0, 0], [0.5, 90], [1, 360]]},)"}},
        {{"key", "scenes[0].objects[0].tracks.rotY", "1", "-720"}, {RotY}, {R"(            "rotY": {"keys": [[0, 0], [1, -720]]},)"}},
        {{"key", "scenes[0].objects[0].tracks.posY", "0.5", "-1", "3"}, {PosY}, {R"(            "posY": {"mode": "Oscillate", "keys": [[0, 0], [0, 1], [0.5, -1], [0.5, 3], [1, 0], [1, 2]]})"}},
        {{"key", "scenes[0].objects[0].tracks.rotX", "0.25", "10"}, {PosY}, {std::string(PosY) + ",", R"(            "rotX": {"keys": [[0.25, 10]]})"}},
        {{"key", "scenes[0].cameras[\"wide\"].view.yaw", "0", "-30"}, {R"(          "view": {})"}, {R"(          "view": {)", R"(            "yaw": {"keys": [[0, -30]]})", R"(          })"}},
        {{"move-key", "scenes[0].objects[0].tracks.rotY", "1", "0.75"}, {RotY}, {R"(            "rotY": {"keys": [[0, 0], [0.75, 360]]},)"}},
        {{"move-key", "scenes[0].objects[0].tracks.posY", "0", "2"}, {PosY}, {R"(            "posY": {"mode": "Oscillate", "keys": [[1, 0], [1, 2], [2, 0], [2, 1]]})"}},
        {{"delete-key", "scenes[0].objects[0].tracks.posY", "1"}, {PosY}, {R"(            "posY": {"mode": "Oscillate", "keys": [[0, 0], [0, 1]]})"}},
        {{"delete-key", "scenes[0].objects[0].tracks.rotY", "0"}, {RotY}, {R"(            "rotY": {"keys": [[1, 360]]},)"}},
    };
    for (const EditCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        // Every case edits the untouched fixture, so the order of the cases does not matter.
        const Outcome out = edit(Fixture, c.args);
        ASSERT_TRUE(out.done) << joined << ": " << out.message;
        // Lines only in the fixture were removed, and lines only in the result were added.
        // Swapping the arguments gives the other direction.
        const std::vector<std::string> removed = minus(lines(Fixture), lines(out.text));
        const std::vector<std::string> added = minus(lines(out.text), lines(Fixture));
        EXPECT_EQ(removed, c.removed) << joined;
        EXPECT_EQ(added, c.added) << joined;
        std::string message;
        // The edited text has to compile as well. Empty manifest names are enough, since the
        // fixture gives its model as a number.
        EXPECT_TRUE(projectFromSource("project/demo.json", out.text, ManifestNames{}, message)) << joined << message;
    }
}

TEST(SourceEdits, ABarFormStaysOneWhereTheNewTimeFallsOnABeat) {
    // At 133.333333 beats per minute bar 8 plus one bar is not bar 9's float: still bar 9.
    const std::string text = R"({"tempo": {"beatsPerMinute": 133.333333}, "clips": [{"clipKind": 1, "start": {"bar": 8}, "end": {"bar": 12, "beat": 1}}]})";
    // The clip has no name, so it is addressed by index. Adding a bar must carry the end from bar
    // 12 beat 1 to bar 13 beat 1, with the beat kept.
    Outcome out = edit(text, {"move", "0", "+1bar"});
    ASSERT_TRUE(out.done) << out.message;
    EXPECT_NE(out.text.find(R"("start": {"bar": 9}, "end": {"bar": 13, "beat": 1})"), std::string::npos) << out.text;
    // This starts again from the original text. Bar 8 is 14.4 s and a quarter second more is on no
    // beat, so both times change to seconds: 14.65 and 22.05 + 0.25 = 22.3.
    out = edit(text, {"move", "0", "+0.25s"});
    ASSERT_TRUE(out.done) << out.message;
    EXPECT_NE(out.text.find(R"("start": {"seconds": 14.65}, "end": {"seconds": 22.3})"), std::string::npos) << out.text;
}

TEST(SourceEdits, ChangesArePrintedOneALine) {
    // Three operations share a session, each seeing the result of the one before. The inserted bar
    // is 2 s long: intro and the NoOp span the point 2 s and grow to 10 s and 20 s, while the
    // third clip starts later and moves as a whole. Only then does the NoOp end exactly where the
    // removal begins.
    const Outcome out = edit(Fixture, {"insert-time", "2s", "1bar", "remove-time", "20s", "4s", "trim", "0", "start", "+1s"});
    ASSERT_TRUE(out.done) << out.message;
    // remove-time at 20s: clip 1 now ends at the range's start and stays as it is.
    const std::vector<std::string> expected = {
        "clips[0]: end 8s -> 10s (stretched)", "clips[1]: end 18s -> 20s (stretched)",
        "clips[2]: start 8s -> 10s",           "clips[2]: end 12s -> 14s",
        "clips[0]: start 0s -> 1s",
    };
    // The order is part of the contract: by operation, then by clip, with start before end. The
    // removal contributes no line.
    EXPECT_EQ(out.changes, expected);
}

// The message is compared whole. Unlike the compiler's messages, it carries no file name in front.
struct RefusedCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(SourceEdits, MistakesAreRefusedWithOneMessage) {
    // Several cases sit on a limit. Layers run from 0 to 9, so 10 is the first one refused. A
    // split at 12 s falls on the clip's end and would leave an empty half. Clip 9 is out of range
    // because three clips are numbered 0 to 2. A bare 3 is no time, since nothing says whether it
    // means seconds, bars or beats.
    const RefusedCase cases[] = {
        {{"move", "9", "1s"}, "clip 9 does not exist (the project has 3 clips)"},
        {{"move", "outro", "1s"}, "no clip named \"outro\""},
        {{"move", "0", "3"}, "'3' is not a time (14.4s, 8bar, 2beat, 8bar2beat; +/- for a length)"},
        {{"move", "0", "3bars"}, "'3bars' is not a time (14.4s, 8bar, 2beat, 8bar2beat; +/- for a length)"},
        {{"trim", "2", "end", "7s"}, "clips[2]: the new end 7s leaves the clip no length (8s to 12s)"},
        {{"trim", "2", "middle", "7s"}, "trim: expected start or end, not 'middle'"},
        {{"layer", "1", "10"}, "layer: expected a layer 0..9, not '10'"},
        {{"split", "2", "12s"}, "clips[2]: 12s is not inside the clip (8s to 12s)"},
        {{"insert-time", "1bar", "-1bar"}, "'-1bar': a length is above 0, without a sign"},
        {{"insert-time", "+1bar", "1bar"}, "'+1bar': a position takes no sign"},
        {{"delete-key", "scenes[0].objects[0].tracks.rotY", "0.5"}, "scenes[0].objects[0].tracks.rotY: no key at 0.5"},
        {{"move-key", "scenes[0].objects[0].tracks.rotY", "0", "1"}, "scenes[0].objects[0].tracks.rotY: a key is already at 1"},
        {{"key", "scenes[0].objects[0].tracks.posY", "0.5", "1"}, "scenes[0].objects[0].tracks.posY: an Oscillate track takes key PATH TIME CENTRE SWING"},
        {{"key", "scenes[0].objects[0].tracks.rotY", "1bar", "1"}, "'1bar': a key time is a number (the track's 0..1 position)"},
        {{"set", "scenes[1].name", "x"}, "'scenes[1].name': scenes has 1 elements"},
        {{"set", "scenes[\"sea\"].name", "x"}, "'scenes[\"sea\"].name': scenes has no element named \"sea\""},
        {{"move"}, "move: expected 2 arguments after it"},
        {{"stretch", "0"}, "unknown operation 'stretch'"},
    };
    for (const RefusedCase& c : cases) {
        const Outcome out = edit(Fixture, c.args);
        EXPECT_FALSE(out.done) << c.args[0];
        EXPECT_EQ(out.message, c.message) << c.args[0];
    }
    // Two keys at one time are named, not guessed between.
    const std::string twin = R"({"scenes": [{"objects": [{"tracks": {"rotY": {"keys": [[0, 0], [0.5, 1], [0.5, 2]]}}}]}]})";
    // A key at a time already taken replaces the value there. With two keys at 0.5 there is no
    // single one to replace, so the message gives both indices.
    EXPECT_EQ(edit(twin, {"key", "scenes[0].objects[0].tracks.rotY", "0.5", "3"}).message,
              "scenes[0].objects[0].tracks.rotY: keys[1] and keys[2] are both at 0.500000; say which with set");
    // The 65th key is refused.
    std::string full = R"({"scenes": [{"objects": [{"tracks": {"rotY": {"keys": [)";
    // Keys go in at times 0 to 63, which fills the track to its limit of 64.
    for (int k = 0; k < 64; ++k) full += (k ? ", [" : "[") + std::to_string(k) + ", 0]";
    full += "]}}}]}]}";
    // Time 100 is not in use, so this would add a key, not replace one, and only adding can break
    // the limit.
    EXPECT_EQ(edit(full, {"key", "scenes[0].objects[0].tracks.rotY", "100", "1"}).message,
              "scenes[0].objects[0].tracks.rotY: a track holds at most 64 keys");
}

// Binary mode keeps the bytes as they are, so texts can be compared exactly. A file that cannot be
// opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SourceEdits, InsertedTimeLeavesEveryMovedClipsProgressWhereItWas) {
    // This test runs on the sample project, whose clips are more numerous and varied than the
    // fixture's.
    const std::string path = DEMOPLAY_SOURCE_DIR "/sample/project/demo.json";
    const std::string text = readText(path);
    const ManifestNames names = manifestNamesForProject(path);
    std::string message;
    ASSERT_TRUE(projectFromSource(path, text, names, message)) << message;
    // The clips are copied because the second compile overwrites the same global project.
    const std::vector<timeline::Clip> before(timeline::demoProject.clips.begin(),
                                             timeline::demoProject.clips.begin() + timeline::demoProject.clipCount);
    // 43.2 s is 0.24 of the 180 s unit, and the inserted 3.6 s is 0.02.
    const Outcome out = edit(text, {"insert-time", "43.2s", "3.6s"});
    ASSERT_TRUE(out.done) << out.message;
    ASSERT_TRUE(projectFromSource(path, out.text, names, message)) << message;
    const auto& after = timeline::demoProject.clips;
    // Inserting time neither adds nor drops a clip, so clip j before and clip j after are the same
    // clip.
    ASSERT_EQ(static_cast<size_t>(timeline::demoProject.clipCount), before.size());
    const float at = static_cast<float>(43.2 / 180.0), length = static_cast<float>(3.6 / 180.0);
    int moved = 0;
    for (size_t j = 0; j < before.size(); ++j) {
        // Clips that start before the insertion do not move: they either end earlier or are
        // stretched, and a stretched clip's progress does change.
        if (before[j].start < at) continue;
        ++moved;
        // The shift is compared exactly, as a float sum: the edited text must read back as the
        // very float that adding the length gives.
        EXPECT_EQ(after[j].start, before[j].start + length) << j;
        EXPECT_EQ(after[j].end, before[j].end + length) << j;
        // Samples the old timeline every 0.37 s from just after the insertion point up to 90 s.
        for (double seconds = 43.3; seconds < 90; seconds += 0.37) {
            const float t = static_cast<float>(seconds / 180.0);
            float old = 0, now = 0;
            // A clip that is not active at this moment has no progress to compare. The last
            // argument receives the progress.
            if (!timeline::clipIsActive(before[j], t, old)) continue;
            ASSERT_TRUE(timeline::clipIsActive(after[j], t + length, now)) << j << " at " << seconds;
            // Here a small tolerance is needed, since t + length is rounded again before the
            // progress is worked out.
            EXPECT_NEAR(now, old, 1e-5) << j << " at " << seconds;
        }
    }
    // Guards against a hollow pass: if the sample changed so that few clips start after 43.2 s,
    // the loop above would check almost nothing.
    EXPECT_GT(moved, 20);
}

TEST(SourceEdits, TheCommandWritesOnceAndOnlyWhatCompiles) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "source-edits-command";
    // The folder name is fixed, so remains of an earlier run are cleared first.
    fs::remove_all(folder);
    fs::create_directories(folder / "project");
    { std::ofstream(folder / "project" / "demo.json", std::ios::binary) << Fixture; }
    // The tool runs through the shell, so paths are in single quotes, as are arguments with
    // brackets or double quotes.
    const std::string tool = "'" DEMOPLAY_BINARY_DIR "/tools/demotool' edit '" + folder.string() + "' ";
    const std::string out = (folder / "out.txt").string();
    auto run = [&](const std::string& args) {
        // The first redirection empties the output file and the second appends to it, so the file
        // holds normal output and errors of the latest run only.
        const int status = std::system((tool + args + " >'" + out + "' 2>>'" + out + "'").c_str());
        // The status from system has to be unpacked to get the exit code. A process that did not
        // exit normally gives -1, which no case expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Negative values are values; the file changes once, at the end.
    EXPECT_EQ(run("set 'clips[2].fogEnd' -12.5 set 'clips[2].fogStart' -.5 move 2 -1s"), 0) << readText(out);
    // One line is printed for each changed value, in the order of the operations. The -.5 given on
    // the command line is written as -0.5.
    EXPECT_EQ(readText(out), "clips[2].fogEnd: 40 -> -12.5\nclips[2].fogStart: 0 -> -0.5\n"
                             "clips[2]: start 8s -> 7s\nclips[2]: end 12s -> 11s\n");
    const std::string edited = readText((folder / "project" / "demo.json").string());
    // fogStart and fogEnd are entries 8 and 9 of params, so both values land inside the existing
    // list and no named member is added.
    EXPECT_NE(edited.find("\"params\": [0, 0, 0.5, 1, 0, 0, 0, 0, -0.5, -12.5"), std::string::npos);
    // A usage mistake after a good operation writes nothing.
    EXPECT_EQ(run("layer 1 2 layer 1 12"), 2);
    // The first layer change was valid, but it existed only in memory when the second was refused,
    // 12 being above the highest layer 9. The exit code 2 marks a usage mistake; a result that
    // fails to compile gives 1.
    EXPECT_EQ(readText((folder / "project" / "demo.json").string()), edited);
    // A result that does not compile writes nothing.
    EXPECT_EQ(run("set 'clips[0].scene' '{\"scene\": \"sea\"}'"), 1);
    // The message comes from compiling the edited text: set accepts the value as written, and the
    // unknown scene is found only afterwards.
    EXPECT_NE(readText(out).find("clips[0].scene (\"intro\"): no scene named \"sea\" (garden)"), std::string::npos)
        << readText(out);
    EXPECT_EQ(readText((folder / "project" / "demo.json").string()), edited);
    // Only demo.json was put in the project folder, so a project called other cannot be opened.
    // That is exit code 1, not a usage mistake.
    EXPECT_EQ(run("--project other move 0 1s"), 1);
    fs::remove_all(folder);
}

} // namespace
