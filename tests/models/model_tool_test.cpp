// demotool model: decompile and compile give the same bytes back, bad JSON is
// one line naming the place, and export runs the builder over files in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "models/e3d_file.h"
#include "models/recipe.h"

using namespace models;

namespace {

// DEMOPLAY_BINARY_DIR must be defined by the build as a string literal, because it is joined to
// the text around it here. The tests start the built program as a separate process, so demotool
// has to exist there before they run.
const std::string tool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";

// TempDir() ends in a separator, so the name is appended directly. The prefix is shared by all
// tests here, and a name used twice overwrites the earlier file.
std::string path(const std::string& name) { return testing::TempDir() + "model_tool_" + name; }

void writeFile(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened gives an empty string rather than a failure. The export test
// depends on this when it checks that no output was written.
std::string readFile(const std::string& p) {
    std::stringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}
void writeModel(const std::string& p, const E3DFile& file) {
    // Nothing is checked or repaired before writing, so a test can store counts that disagree with
    // the data.
    const std::vector<uint8_t> bytes = writeE3D(file);
    writeFile(p, std::string(bytes.begin(), bytes.end()));
}

// Runs demotool with arguments; returns its exit status, standard error in `errors`.
int run(const std::string& arguments, std::string* errors = nullptr) {
    // One file takes the standard error of every run, so messages must be read before the next
    // run. Standard output is left to the caller, who may add a redirection to the arguments.
    const std::string errorFile = path("stderr");
    const int status = std::system((tool + " " + arguments + " 2>" + errorFile).c_str());
    if (errors) *errors = readFile(errorFile);
    // system() returns a wait status, not the exit code itself. A process ended by a signal gives
    // -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ModelTool, DecompileAndCompileGiveTheSameBytes) {
    E3DFile file = model_testing::recipeFile(
        {{4, {0, 1, 2, 3, 8, 6}}, {1, {1, 1, 1, 1, 7, 8}}, {23, {1, 2}}, {12, {}}, {24, {0, 1, 2, 3}}});
    // Non-zero values in header fields show that they travel through the JSON instead of being
    // filled in again on compile.
    file.reserved = -9;
    file.extraFlag = 3;
    for (E3DRecord& r : file.records) r.extraValues.assign(r.params.size(), 42);
    // The stored count disagrees with the record's empty parameter list, so it cannot be worked
    // out again from the list and has to be carried separately.
    file.records[3].n = -2;
    // Negative zero equals zero when compared as a float, so only its sign bit shows whether it
    // was lost. The text must therefore say -0.
    file.records[1].params[2] = -0.0f;
    file.records[1].params[3] = std::numeric_limits<float>::infinity();
    // A NaN with its own payload bits. JSON has no number for it, so the text form spells out all
    // 32 bits, and memcpy sets them without any float conversion.
    uint32_t oddNan = 0x7fc01234;
    std::memcpy(&file.records[0].params[1], &oddNan, 4);
    file.records[0].params[2] = 0.1f;
    file.meshes[7].vertexCount = 2;
    file.meshes[7].positions = {1e-30f, 3.4e38f, -1, 0.3f, 0.7f, 1};
    file.meshes[7].faceCount = 1;
    // The first index is above 2147483647, so it survives only if it is handled as an unsigned
    // 32-bit number on the whole way.
    file.meshes[7].faces = {E3DFace{{4000000000u, 1, 0}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}}};
    // A negative count with no faces behind it must come back as -1, not as the length of the
    // empty list.
    file.meshes[8].faceCount = -1;
    writeModel(path("a.e3d"), file);

    ASSERT_EQ(run("model decompile " + path("a.e3d") + " > " + path("a.json")), 0);
    const std::string json = readFile(path("a.json"));
    // A box has four named parameters and this record has six, so the last two, 7 and 8, go to
    // "more".
    EXPECT_NE(json.find("{\"kind\": \"box\", \"mesh\": 1, \"sizeX\": 1, \"sizeY\": -0, \"sizeZ\": \"inf\", \"more\": [7, 8]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"radiusX\": \"nan:0x7fc01234\""), std::string::npos) << json;
    ASSERT_EQ(run("model compile " + path("a.json") + " -o " + path("b.e3d")), 0);
    EXPECT_EQ(readFile(path("b.e3d")), readFile(path("a.e3d")));

    // Records without parameters and files without records keep their counts too.
    E3DFile empty;
    empty.recordCount = 0;
    empty.extraFlag = 1;
    writeModel(path("empty.e3d"), empty);
    ASSERT_EQ(run("model decompile " + path("empty.e3d") + " > " + path("empty.json")), 0);
    ASSERT_EQ(run("model compile " + path("empty.json") + " -o " + path("empty2.e3d")), 0);
    EXPECT_EQ(readFile(path("empty2.e3d")), readFile(path("empty.e3d")));
}

TEST(ModelTool, NamedParametersMayBeLeftOutOrGivenInAnyOrder) {
    writeFile(path("named.json"), R"({"colour": [1, 1, 1, 1], "normalMode": 1, "records": [
        {"kind": "cylinder", "segments": 6, "mesh": 2},
        {"kind": "voxelReset", "unused": 0}]})");
    ASSERT_EQ(run("model compile " + path("named.json") + " -o " + path("named.e3d")), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    E3DFile file;
    ASSERT_TRUE(readFileBytes(path("named.e3d").c_str(), bytes, error));
    ASSERT_TRUE(parseE3D(bytes, file, error));
    ASSERT_EQ(file.records.size(), 2u);
    // The last parameter given decides the length: segments is at index 4, so n is 5, and the
    // three gaps between mesh and segments are filled with 0.
    EXPECT_EQ(file.records[0].n, 5);
    EXPECT_EQ(file.records[0].params, (std::vector<float>{2, 0, 0, 0, 6}));
    EXPECT_EQ(file.records[1].kind, 37);
    // The stored count is one more than the number of records: two records give 3.
    EXPECT_EQ(file.recordCount, 3);
}

TEST(ModelTool, BadInputIsOneLineNamingThePlace) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each message is searched for as a part of the error text, so it need not start the line. In
    // the two-line case the first comma is at column 13, and the second, where a name should
    // stand, at column 14.
    const Case cases[] = {
        {R"({"records": [{"kind": "sphear"}]})", "bad.json: records[0].kind: unknown kind 'sphear'"},
        {R"({"records": [{"kind": "box", "sizeQ": 1}]})", "bad.json: records[0].sizeQ (box): unknown parameter for box"},
        {R"({"records": [{"kind": "box", "mesh": "x"}]})", "bad.json: records[0].mesh (box): 'x' is not a number"},
        {R"({"meshes": [{"index": 10}]})", "meshes[0].index: 10 is outside 0..9"},
        {R"({"meshes": [{"index": 1, "faces": [[0, 1]]}]})", "meshes[0].faces[0]: expected [a, b, c, u0, v0, u1, v1, u2, v2]"},
        {R"({"colour": [1, 2]})", "colour: expected 4 numbers"},
        {"{\"records\": [\n  {\"kind\": 1,,}]}", "line 2, column 14: expected a member name"},
        {R"({"normalMode": 0} x)", "unexpected text after the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        writeFile(path("bad.json"), c.json);
        std::string errors;
        EXPECT_EQ(run("model compile " + path("bad.json") + " -o " + path("bad.e3d"), &errors), 1);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
    // A file that ends early is not decompiled: the JSON would not give the bytes back.
    writeFile(path("short.e3d"), std::string(40, '\0'));
    std::string errors;
    EXPECT_EQ(run("model decompile " + path("short.e3d") + " > " + path("short.json"), &errors), 1);
    EXPECT_NE(errors.find("file ends early"), std::string::npos) << errors;
}

TEST(ModelTool, ExportCarriesStateFromModelToModel) {
    // a.e3d defines region 2 around face 1 of a plane; b.e3d selects it and extrudes what is inside.
    writeModel(path("region.e3d"), model_testing::recipeFile({{14, {2, 0, 1, -1, 1, 0, 1}}}));
    // Region 2 is defined only in the other file. If its box were lost between models, the extrude
    // would not add exactly 12 faces to the plane's 2.
    writeModel(path("grow.e3d"),
               model_testing::recipeFile({{0, {0, 1, 1}}, {15, {2}}, {24, {0, 3, 1, 2, 0, 0, 0, 0, 1, 1, 1, 1}}}, 1));
    ASSERT_EQ(run("model export " + path("region.e3d") + " " + path("grow.e3d") + " --obj " + path("both.obj")), 0);
    const std::string obj = readFile(path("both.obj"));
    size_t faces = 0;
    // The leading newline limits the search to lines that start with "f ", so text inside names or
    // comments is not counted.
    for (size_t at = obj.find("\nf "); at != std::string::npos; at = obj.find("\nf ", at + 1)) ++faces;
    EXPECT_EQ(faces, 2u + 12) << obj;
    EXPECT_NE(obj.find("o " + path("grow.e3d") + "#mesh0\n# normalMode 1\nv 0.5 0 -0.5\n"), std::string::npos) << obj;
    // The plane's flat normal (0, w d, 0) in all three corners of face 0, zeros keeping their signs.
    EXPECT_NE(obj.find("vt 1 0\nvn -0 1 0\nvt 0 0\nvn -0 1 0\nvt 0 1\nvn -0 1 0\n"), std::string::npos) << obj;

    ASSERT_EQ(run("model export " + path("grow.e3d") + " --json " + path("grow.json")), 0);
    const std::string json = readFile(path("grow.json"));
    EXPECT_NE(json.find("\"faces\": [0,1,2,2,3,0]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"uv\": [1,0,0,0,0,1,0,1,1,1,1,0]"), std::string::npos) << json;

    // What cannot be read stops the export before anything is written.
    std::string errors;
    // A file left by an earlier run would make the check for no output fail.
    std::remove(path("x.json").c_str());
    // The second model is readable, so an export that merely skipped the first would still leave a
    // file behind.
    EXPECT_EQ(run("model export " + path("none.e3d") + " " + path("grow.e3d") + " --json " + path("x.json"), &errors), 2);
    EXPECT_EQ(errors, "demotool: model export: " + path("none.e3d") +
                          ": cannot open (No such file or directory), not loaded; nothing written\n");
    EXPECT_TRUE(readFile(path("x.json")).empty());
    // This is plain text under the model extension. Read as binary it runs out of bytes inside
    // record 0, and the export reports that instead of writing a partial result.
    writeFile(path("text.h.e3d"), "1,3,1, 0,0,0, 1,0,0, 2,0,0, 0,0,0, 1,0,0, 0,1,0,");
    EXPECT_EQ(run("model export " + path("text.h.e3d") + " --obj " + path("x.obj"), &errors), 2);
    EXPECT_NE(errors.find("not an E3D model it can read (file ends early in record 0"), std::string::npos) << errors;
    EXPECT_TRUE(readFile(path("x.obj")).empty());
    // With neither --obj nor --json there is nowhere to write, and this counts as a failure with
    // the same status as an unreadable input.
    EXPECT_EQ(run("model export " + path("grow.e3d")), 2);
}
