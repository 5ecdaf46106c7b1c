// E3D files on disk: layout, round trip, the description, and damaged files.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "models/e3d_file.h"
#include "models/recipe.h"
#include "support/gl_test.h"

using namespace models;
using model_testing::Rec;

namespace {

// Builds model files in memory, turns them into bytes, and checks what comes back from whole, cut
// and oversized ones. Bytes go straight to the parser or through a temporary file to the loader; a
// description of the file is handed to buildGeometry, which leaves its result in the global
// workMeshes. Each build replaces that result, so a test must check or copy it before building
// again. Problems are reported on standard error, which the tests capture and match. The loading
// tests at the end also need an OpenGL context, because they fill slots of modelTable with display
// lists.
std::string tempPath(const std::string& name) { return testing::TempDir() + "e3d_test_" + name; }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file with a bit of everything: records (one with n = 0), two meshes and extra values.
E3DFile sampleFile(bool extra) {
    // Type 1 is a box into mesh 0, type 16 copies file mesh 2 into mesh 0, and type 4 builds into
    // mesh 1; the face counts expected further down rest on this.
    E3DFile file = model_testing::recipeFile({{1, {0, 1, 2, 3}}, {9, {}}, {16, {0, 2}}, {4, {1, 1, 1, 1, 6, 4}}});
    // NaN differs from itself and the -0.0 below equals 0.0, so both catch losses that a plain
    // value comparison would miss or misjudge.
    file.colour[1] = std::numeric_limits<float>::quiet_NaN();
    file.reserved = 7;
    file.extraFlag = extra ? 1 : 0;
    if (extra)
        for (E3DRecord& r : file.records) r.extraValues.assign(r.params.size(), -5);
    E3DMesh& m = file.meshes[2];
    m.vertexCount = 3;
    m.faceCount = 1;
    m.positions = {0, 0, 0, 1, 0, 0, 0, -0.0f, 1};
    m.faces = {E3DFace{{0, 2, 1}, {0.5f, 0.25f, 1, 1, 0, 0.75f}}};
    return file;
}

// With a description the file is only read and `slot` is ignored; without one it is loaded into
// the slot. The result is dropped, so callers judge by the captured text and by the tables.
std::string loadCapturingErrors(const std::string& path, int slot, ModelDescription* description = nullptr) {
    testing::internal::CaptureStderr();
    if (description)
        readModelDescription(path.c_str(), *description);
    else
        loadE3DModel(path.c_str(), slot);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(E3DFile, LayoutOfTheSmallestFiles) {
    // Header, one record with n = 0 (8 bytes) and ten empty mesh blocks (8 bytes each).
    E3DFile file = model_testing::recipeFile({{28, {}}});
    EXPECT_EQ(writeE3D(file).size(), 32u + 8 + 80);
    // No records: the extra section is absent whatever the flag says.
    for (const int32_t recordCount : {0, 1, -4}) {
        // The header count is one more than the records that follow (four records give 5 further
        // down), so 1 means none, just like 0 and -4.
        E3DFile none;
        none.recordCount = recordCount;
        none.extraFlag = 1;
        const std::vector<uint8_t> bytes = writeE3D(none);
        EXPECT_EQ(bytes.size(), 32u + 80);
        E3DFile parsed;
        std::string error;
        EXPECT_TRUE(parseE3D(bytes, parsed, error)) << error;
        EXPECT_EQ(parsed.trailingBytes, 0u);
        EXPECT_TRUE(parsed.records.empty());
    }
    // Extra values add 4 bytes per parameter.
    EXPECT_EQ(writeE3D(sampleFile(true)).size(), writeE3D(sampleFile(false)).size() + 4 * (4 + 0 + 2 + 6));
}

TEST(E3DFile, RoundTripIsByteExact) {
    const std::vector<uint8_t> bytes = writeE3D(sampleFile(true));
    E3DFile parsed;
    std::string error;
    ASSERT_TRUE(parseE3D(bytes, parsed, error)) << error;
    EXPECT_EQ(writeE3D(parsed), bytes);
    EXPECT_TRUE(std::isnan(parsed.colour[1]));
    EXPECT_EQ(parsed.records[3].extraValues[5], -5);
    EXPECT_TRUE(std::signbit(parsed.meshes[2].positions[7]));
}

TEST(E3DFile, DescriptionMirrorsTheFileValueForValue) {
    E3DFile file = sampleFile(true);
    // Taken as a signed 32-bit number this would become -294967296.
    file.meshes[2].faces[0].index[1] = 4000000000u; // unsigned: converted as such
    ModelDescription d;
    describeE3D(file, "m.e3d", d);
    // Each record gives its type, its count and its parameters: 6 + 2 + 4 + 8 = 20 values. Each
    // mesh gives two counts, then 3 values a vertex and 9 a face: 38 in all.
    const size_t records = (2 + 4) + (2 + 0) + (2 + 2) + (2 + 6);
    const size_t meshes = 10 * 2 + 3 * 3 + 9 * 1;
    EXPECT_EQ(d.values.size(), 8 + records + meshes + (4 + 0 + 2 + 6));
    EXPECT_EQ(d.values[5], 5.0f); // recordCount
    EXPECT_EQ(d.values[6], 7.0f); // reserved
    EXPECT_EQ(model_testing::bits(d.values[1]), model_testing::bits(file.colour[1]));
    // 8 + 20 + 4 = 32: past the header, the records and the two counts of each empty mesh 0 and 1.
    // The index changed above sits at 32 + 2 + 9 + 1 = 44, after the counts, the nine position
    // values and the face's first index.
    const size_t mesh2 = 8 + records + 2 * 2;
    EXPECT_EQ(d.values[mesh2], 3.0f);
    EXPECT_EQ(d.values[mesh2 + 2 + 9 + 1], 4000000000.0f);
    EXPECT_EQ(d.values.back(), -5.0f);
}

TEST(E3DFile, ExtraValuesNeverChangeTheModel) {
    buildGeometry(model_testing::describe(sampleFile(false)));
    static std::array<MeshSlot, MeshCount> without;
    without = workMeshes;
    buildGeometry(model_testing::describe(sampleFile(true)));
    for (int m = 0; m < MeshCount; ++m) EXPECT_TRUE(model_testing::sameMesh(without[m], workMeshes[m], false));
    EXPECT_EQ(workMeshes[0].faceCount, 13); // box + imported triangle
}

TEST(E3DFile, DamagedFilesBuildWhatCouldBeRead) {
    const std::vector<uint8_t> whole = writeE3D(sampleFile(true));
    // A record takes 8 bytes plus 4 for each parameter, so the records end at 32 + 24 + 8 + 16 +
    // 32 = 112.
    const size_t recordsEnd = 32 + (8 + 16) + 8 + (8 + 8) + (8 + 24);
    struct Case {
        const char* name;
        size_t length;
        const char* message;
        bool built;
        int mesh0Faces; // box 12, + imported triangle 1
        int mesh1Faces;
    };
    // "record" stops at byte 70, 6 bytes into the third record, so only the box is built. "mesh"
    // stops at 146, after 10 of the 36 position bytes of mesh 2: all records are there, but the
    // import finds no triangle. "extra" loses 2 bytes of the last value, which costs the model
    // nothing.
    const Case cases[] = {
        {"header", 20, "file ends inside its header (20 of 32 bytes)", false, 0, 0},
        {"record", 32 + 24 + 8 + 6, "file ends early in record 2 of 4", true, 12, 0},
        {"mesh", recordsEnd + 8 + 8 + 8 + 10, "file ends early in file mesh 2", true, 12, 56},
        {"extra", whole.size() - 2, "file ends early in the extra values of record 4", true, 13, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath(std::string("cut_") + c.name);
        writeBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.length)));
        ModelDescription d;
        testing::internal::CaptureStderr();
        const bool read = readModelDescription(path.c_str(), d);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.built);
        EXPECT_NE(errors.find("models: " + path + ": " + c.message), std::string::npos) << errors;
        if (!read) continue;
        buildGeometry(d);
        EXPECT_EQ(workMeshes[0].faceCount, c.mesh0Faces);
        EXPECT_EQ(workMeshes[1].faceCount, c.mesh1Faces);
    }
}

TEST(E3DFile, CountsBeyondTheTablesAreDroppedWithOneLineEach) {
    // 85 records: boxes into mesh 0, one with 31 parameters, then a mesh over capacity.
    std::vector<Rec> records(85, Rec{1, {0, 1, 1, 1}});
    records[2].params.resize(31, 1.0f);
    records[3].params = {};
    E3DFile file = model_testing::recipeFile(records);
    // Set after recipeFile so that the count disagrees with the empty parameter list. No parameter
    // bytes follow, so the next record starts right after these 8 bytes.
    file.records[3].n = -3;
    file.meshes[5].vertexCount = MaxMeshVertices + 1;
    file.meshes[5].positions.assign(3 * (MaxMeshVertices + 1), 0.0f);
    file.meshes[6].faceCount = -2;
    const std::string path = tempPath("over");
    writeBytes(path, writeE3D(file));
    ModelDescription d;
    const std::string errors = loadCapturingErrors(path, 0, &d);
    for (const std::string expected :
         {": 85 records declared, the table holds 79: records 80 to 85 skipped",
          ": record 2 (box): 31 parameters, more than 30, record skipped",
          ": record 3 (box): parameter count -3, record skipped",
          ": file mesh 5: 65537 vertices and 0 faces, more than 65536 and 32768, mesh left empty",
          ": file mesh 6: negative count (0 vertices, -2 faces), mesh left empty"})
        EXPECT_NE(errors.find("models: " + path + expected), std::string::npos) << expected << "\n" << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 5) << errors;
    buildGeometry(d);
    // 79 records fit the table; two of those are skipped, which leaves 77 boxes of 12 faces.
    EXPECT_EQ(workMeshes[0].faceCount, 12 * 77);
    EXPECT_EQ(fileMeshes[5].vertexCount, 0);
}

TEST(E3DFile, LastVertexIndexOfAFullFileMeshIsValid) {
    E3DFile file = model_testing::recipeFile({{16, {0, 0}}});
    E3DMesh& m = file.meshes[0];
    m.vertexCount = MaxMeshVertices;
    m.faceCount = 1;
    m.positions.assign(3 * MaxMeshVertices, 0.5f);
    // 65535 is the last of 65536 vertices and the largest unsigned 16-bit value; kept in a signed
    // 16-bit field it would come back as -1.
    m.faces = {E3DFace{{65535, 0, 65534}, {}}};
    buildGeometry(model_testing::describe(file));
    EXPECT_EQ(workMeshes[0].vertexCount, MaxMeshVertices);
    EXPECT_EQ(workMeshes[0].a[0], 65535);
}

TEST(E3DFile, FilesTooLargeToBeAModelAreNotRead) {
    const std::string path = tempPath("huge");
    { std::ofstream touch(path, std::ios::binary); }
    // Lengthens the empty file to one byte over the limit without writing the data.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(MaxModelFileBytes + 1)), 0);
    ModelDescription d;
    const std::string errors = loadCapturingErrors(path, 0, &d);
    EXPECT_NE(errors.find("file is larger than 64 MiB"), std::string::npos) << errors;
    std::remove(path.c_str());
}

class E3DLoading : public testing_support::GLTest {};

TEST_F(E3DLoading, AMissingFileLeavesTheSlotAsItWas) {
    const std::string path = tempPath("box");
    writeBytes(path, writeE3D(model_testing::recipeFile({{1, {0, 1, 1, 1}}})));
    loadE3DModel(path.c_str(), 3);
    const GLuint list = modelTable.slots[3].displayList;
    // The slot must be filled first, or finding it unchanged would prove nothing.
    ASSERT_NE(list, 0u);

    testing::internal::CaptureStdout();
    const std::string errors = loadCapturingErrors(tempPath("missing"), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(errors.find("models: " + tempPath("missing") + ": cannot open"), std::string::npos) << errors;
    EXPECT_EQ(modelTable.slots[3].displayList, list);
    EXPECT_EQ(modelTable.slots[3].triangleSoup.triangleCount, 12);
}

TEST_F(E3DLoading, OnePathInTwoSlotsGivesTwoModels) {
    const std::string path = tempPath("twice");
    writeBytes(path, writeE3D(model_testing::recipeFile({{0, {0, 1, 1}}})));
    loadE3DModel(path.c_str(), 10);
    loadE3DModel(path.c_str(), 11);
    // Lists are not shared by path: each load makes its own, and the second leaves the first
    // valid. The corners are equal because both come from the same bytes.
    EXPECT_NE(modelTable.slots[10].displayList, modelTable.slots[11].displayList);
    EXPECT_TRUE(glIsList(modelTable.slots[10].displayList));
    EXPECT_TRUE(glIsList(modelTable.slots[11].displayList));
    EXPECT_EQ(modelTable.slots[10].triangleSoup.corners, modelTable.slots[11].triangleSoup.corners);
}
