// demotool's project commands, run as the real program over real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "timeline/project_file.h"
#include "timeline/project_json.h"

namespace {

// Runs the demotool binary through a shell and checks its exit status, its output and the files it
// leaves. The fixture gives each test a scratch directory, builds binary projects there from JSON
// using the timeline library in the test process, then hands their paths to the tool, so the two
// processes share only files. The tests cover a round trip through JSON, a compile error,
// evaluated state at one time, and the problems listed for a damaged project. All of them are
// skipped when the binary has not been built.
const std::string demotool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";

// When the arguments redirect stdout to a file, out stays empty, because the pipe then receives
// nothing.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemotoolProject : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(demotool)) GTEST_SKIP() << demotool << " is not built";
        // The process id keeps test processes running in parallel apart. Tests within one process
        // reuse the name, which works because TearDown removes the directory after each.
        dir = std::filesystem::temp_directory_path() / ("demotool_project_test." + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "data");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The arguments go to the shell unquoted, so callers can add redirections, and a path with
    // spaces would split into several words.
    ToolRun run(const std::string& arguments) {
        const std::string errPath = (dir / "stderr.txt").string();
        const std::string command = demotool + " " + arguments + " 2>" + errPath;
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
        // The pipe is read to its end first, so the tool cannot block on a full pipe while pclose
        // waits for it. pclose also ensures stderr.txt is complete before it is read.
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = readFile(errPath);
        return result;
    }

    // A project from JSON, written as a binary file.
    std::string writeProject(const std::string& json, const std::string& name) {
        // The parsed project is not returned: it stays inside the timeline library until
        // writeProjectFile saves it, so no other parse may come between the two calls. EXPECT is
        // used because ASSERT needs a function returning void.
        std::string error;
        EXPECT_TRUE(timeline::projectFromJson(json, error)) << error;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(timeline::writeProjectFile(path.c_str()));
        return path;
    }

    std::filesystem::path dir;
};

// The values differ from one another so that a mixed-up field shows: a plain track, a smooth
// repeated one, a scaled one, single keys at 0.5, and trailing bytes that the round trip must
// keep.
const char* sampleJson = R"({"scenes": [{"objects": [{"model": 2, "kind": 1, "flatNormals": 0,
      "tracks": {"posX": {"keys": [[0, 0], [1, 10]]}, "rotY": {"mode": "Smooth", "repeat": 2, "keys": [[0, 0], [1, 90]]}}}],
    "cameras": [{"view": {"distance": {"keys": [[0.5, 7]]}}}],
    "zones": [{"tracks": {"radius": {"scale": 2, "keys": [[0.5, 3]]}}}]}],
  "clips": [{"clipKind": "SceneView", "layer": 1, "start": 0, "end": 0.5, "params": [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1]}],
  "trailingBytes": "0102"})";

TEST_F(DemotoolProject, DecompileThenCompileGivesTheSameBytes) {
    const std::string original = writeProject(sampleJson, "demo.exp");
    const ToolRun decompiled = run("project decompile " + original + " > " + (dir / "demo.json").string());
    ASSERT_EQ(decompiled.status, 0) << decompiled.err;
    EXPECT_EQ(decompiled.err, "");
    const ToolRun compiled = run("project compile " + (dir / "demo.json").string() + " -o " + (dir / "again.exp").string());
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(readFile(dir / "again.exp"), readFile(original));
    EXPECT_NE(readFile(dir / "demo.json").find("\"rotY\": {\"mode\": \"Smooth\", \"repeat\": 2"), std::string::npos);
}

TEST_F(DemotoolProject, CompileErrorNamesTheFileAndPath) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(dir / "bad.json") << R"({"scenes": [{"objects": [{"kind": 950}]}]})";
    const ToolRun r = run("project compile " + (dir / "bad.json").string() + " -o " + (dir / "out.exp").string());
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("demotool: " + (dir / "bad.json").string() + ": scenes[0].objects[0].kind: kind 950", 0), 0u)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.exp"));
}

TEST_F(DemotoolProject, StateShowsTheEvaluatedTracks) {
    const std::string path = writeProject(sampleJson, "demo.exp");
    const ToolRun r = run("project state " + path + " --scene 0 --camera 0 --time 0.25");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("scene 0 of 1 at time 0.25\n"), std::string::npos) << r.out;
    // The only distance key is at 0.5, yet time 0.25 already gives 7: a single key holds before
    // its own time too.
    EXPECT_NE(r.out.find("camera 0 view: offsetX=0 offsetY=0 offsetZ=0 pitch=0 yaw=0 roll=0 fovDelta=0 distance=7\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("diffuseR=1 diffuseG=1 diffuseB=1\n"), std::string::npos) << r.out;
    // repeat 2, smooth: x = 0.5, halfway through the ease.
    EXPECT_NE(r.out.find("object 0 (model 2, kind 1): posX=2.5 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" rotY=45 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zone 0 effective radius: 12\n"), std::string::npos) << r.out;

    // A camera the scene lacks is no error, while the scene index 64 and a missing --camera below
    // both exit with 2.
    const ToolRun beyond = run("project state " + path + " --scene 0 --camera 5 --time 0");
    EXPECT_EQ(beyond.status, 0);
    EXPECT_NE(beyond.out.find("the reset camera"), std::string::npos);
    EXPECT_EQ(run("project state " + path + " --scene 64 --camera 0 --time 0").status, 2);
    EXPECT_EQ(run("project state " + path + " --scene 0 --time 0").status, 2);
}

TEST_F(DemotoolProject, CheckListsEveryProblem) {
    // Other checks (the manifest, models) report on the same run; only the project's lines count here.
    const auto projectLines = [](const std::string& out) {
        int lines = 0;
        // The first search has no newline so that a message opening the output counts; later ones
        // must begin a line.
        for (size_t at = out.find("timeline: "); at != std::string::npos; at = out.find("\ntimeline: ", at + 1))
            ++lines;
        return lines;
    };
    writeProject(sampleJson, "data/demo.exp");
    const ToolRun clean = run("check " + dir.string());
    EXPECT_EQ(projectLines(clean.out), 0) << clean.out;
    EXPECT_NE(clean.out.find("check: " + dir.string() + ": "), std::string::npos) << clean.out;

    // Values the player cannot use, at known offsets, then a cut file.
    writeProject(R"({"scenes": [{"objects": [{"tracks": {"colorG": {"mode": 5}}}]}],
                    "clips": [{"clipKind": 12, "layer": 10, "start": 1, "end": 1, "params": []},
                              {"clipKind": "SceneView", "start": 0, "end": 1, "params": [3]}]})",
                 "data/demo.exp");
    // The numeric mode 5 and clip kind 12 pass the JSON parser, unlike object kind 950 above, so
    // they reach the binary file for check to report.
    const ToolRun bad = run("check " + dir.string());
    EXPECT_EQ(bad.status, 1);
    const std::string file = "timeline: " + (dir / "data/demo.exp").string() + ": ";
    // Track colorG (slot 4) begins after the counts (12 bytes), the object header (48) and four one-key tracks (96).
    const std::string expected =
        file + "byte 156: scene 0, object 0, track colorG: mode 5 is not Linear, Smooth or Oscillate; evaluated as Linear\n";
    EXPECT_NE(bad.out.find(expected), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("clip 0: layer 10 is outside 0..9; never drawn\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("clip 0: clip kind 12 is unknown; draws nothing\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("clip 0: start is not before end; never drawn\n"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("clip 1: scene 3 is not one of the project's 1 scenes; draws nothing\n"), std::string::npos)
        << bad.out;
    // One line for the track, three for clip 0 and one for clip 1: a clip's first problem does not
    // hide its others.
    EXPECT_EQ(projectLines(bad.out), 5) << bad.out;

    // The object header spans bytes 12 to 59, so a cut at 30 falls inside it; the message gives
    // the header's start, not the cut.
    std::filesystem::resize_file(dir / "data/demo.exp", 30);
    const ToolRun cut = run("check " + dir.string());
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find(file + "byte 12: file ends in scene 0, object 0 header"), std::string::npos) << cut.out;

    std::filesystem::remove(dir / "data/demo.exp");
    const ToolRun missing = run("check " + dir.string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find(file + "cannot open"), std::string::npos) << missing.out;
    EXPECT_EQ(projectLines(missing.out), 1) << missing.out;
}

} // namespace
