// Inputs that once broke the model readers and builders, kept so they stay fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "models/voxels.h"
#include "recipe.h"

using namespace models;

namespace {

// Every face of every working mesh names vertices of its own mesh.
void expectFacesInsideTheirMeshes() {
    for (int m = 0; m < MeshCount; ++m) {
        const MeshSlot& mesh = workMeshes[size_t(m)];
        for (int f = 0; f < mesh.faceCount; ++f)
            for (int32_t corner : {mesh.a[size_t(f)], mesh.b[size_t(f)], mesh.c[size_t(f)]})
                ASSERT_TRUE(corner >= 0 && corner < mesh.vertexCount)
                    << "mesh " << m << " face " << f << " names vertex " << corner << " of " << mesh.vertexCount;
    }
}

// A ring count so small that one more rounds to exactly 1 gave one ring of
// vertices but a row of faces reaching for the next ring.
TEST(ModelsRegression, SphereWithATinyRingCountMakesNoFacesBeyondItsRings) {
    for (float rings : {1.0e-30f, 2.0e-8f, 1.0e-45f}) {
        SCOPED_TRACE(rings);
        model_testing::build({{4, {0, 1, 1, 1, 6, rings}}});
        expectFacesInsideTheirMeshes();
        EXPECT_EQ(workMeshes[0].faceCount, 0);
    }
    // The smallest counts that still make a row are untouched.
    model_testing::build({{4, {0, 1, 1, 1, 6, 0.25f}}});
    expectFacesInsideTheirMeshes();
    EXPECT_GT(workMeshes[0].faceCount, 0);
}

// Segment and ring counts near the float range made vertex and face counts
// whose product overflowed before the room check could refuse them.
TEST(ModelsRegression, HugeShapeCountsAreRefusedWithoutOverflow) {
    for (const std::vector<float>& params : {std::vector<float>{0, 1, 1, 1, 3.0e38f, 3.0e38f},
                                             std::vector<float>{0, 1, 1, 1, 2.0e9f, 4.0f},
                                             std::vector<float>{0, 1, 1, 1, 4.0f, 2.0e9f}}) {
        model_testing::build({{4, params}});
        EXPECT_EQ(workMeshes[0].vertexCount, 0);
        EXPECT_EQ(workMeshes[0].faceCount, 0);
    }
    model_testing::build({{5, {0, 1.0e30f, 1.0e30f, 1, 0.5f}}}); // torus
    // No vertex per ring, or no row, with a huge count on the other side: the
    // room check passes (nothing is made) and the walk over the huge side took minutes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>& params : {std::vector<float>{0, 1, 1, 1, nan, 2.0e37f},
                                             std::vector<float>{0, 1, 1, 1, -3.0f, 2.0e37f},
                                             std::vector<float>{0, 1, 1, 1, 2.0e37f, -5.0f}}) {
        model_testing::build({{4, params}});
        EXPECT_EQ(workMeshes[0].vertexCount, 0);
        EXPECT_EQ(workMeshes[0].faceCount, 0);
    }
    EXPECT_EQ(workMeshes[0].faceCount, 0);
}

// A record count at the bottom of the int range overflowed when the loader
// compared it with the records read.
TEST(ModelsRegression, HeaderRecordCountsAtTheEndsOfTheRange) {
    for (int32_t count : {INT32_MIN, INT32_MIN + 1, -1, 0, 1}) {
        SCOPED_TRACE(count);
        E3DFile file;
        file.recordCount = count;
        std::vector<uint8_t> bytes = writeE3D(file);
        E3DFile parsed;
        std::string error;
        EXPECT_TRUE(parseE3D(bytes, parsed, error)) << error;
        EXPECT_TRUE(parsed.records.empty());
        ModelDescription description;
        describeE3D(parsed, "count.e3d", description);
        buildGeometry(description);
        for (const MeshSlot& mesh : workMeshes) EXPECT_EQ(mesh.faceCount, 0);
    }
}

// 65536 faces and 65 frames, all in the file: the normal table holds 64 such
// frames, and reading stopped there, so the line claimed values for only 64
// of 65 frames. Each cut now says what it is.
TEST(ModelsRegression, HModelFramesCutByTheNormalTableSayWhy) {
    const struct { int framesInFile; const char* said; const char* notSaid; } cases[] = {
        {65, "65 frames of 65536 faces exceed the normal table, cut to 64 frames", "values for"},
        {63, "values for 63 of 65 frames, the rest dropped", "normal table"},
    };
    for (const auto& c : cases) {
        std::string text = "65536,1,65,";
        for (int f = 0; f < 65536; ++f) text += "0,0,0,0,0,0,0,0,0,";
        for (int k = 0; k < c.framesInFile; ++k) text += "1,2,3,";
        std::vector<float> values;
        testing::internal::CaptureStderr();
        parseHText(text, "cut.h", values);
        const bool ok = setupHModel(0, values, "cut.h");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(err.find(c.notSaid), std::string::npos) << err;
        EXPECT_EQ(hModels[0].frameCount, std::min(c.framesInFile, 64));
        clearHModel(0);
    }
}

// No faces, no vertices and two billion frames: setting up walked every frame
// for nothing (minutes in an instrumented build).
TEST(ModelsRegression, HModelWithoutFacesAndHugeFrameCount) {
    const std::vector<float> values = {0.0f, 0.0f, 2147483520.0f};
    ASSERT_TRUE(setupHModel(0, values, "frames.h"));
    HModel& model = hModels[0];
    EXPECT_EQ(model.faceCount, 0);
    EXPECT_EQ(model.frameCount, 2147483520);
    for (float position : {0.0f, 1.0e9f, 3.0e9f}) interpolateHModel(model, position, 0);
    clearHModel(0);
}

} // namespace

namespace {

// Welds at a distance that reaches everything fall back to comparing every
// corner pair; dozens of them in one recipe took a minute. Each model has a
// comparison budget: welds past it are skipped with a line, and the next
// model starts with a fresh budget.
TEST(ModelsRegression, AllPairsWeldsStopAtTheModelsLimit) {
    // Enough vertices that reaching everything defeats the neighbour lists;
    // nine corner pairs for every pair of the sphere's faces, per weld.
    model_testing::build({{4, {0, 1, 1, 1, 64, 40}}});
    const int64_t faces = workMeshes[0].faceCount;
    const std::vector<int32_t> before(workMeshes[0].a.begin(), workMeshes[0].a.begin() + faces);
    const int64_t perWeld = 9 * (faces * (faces - 1) / 2);
    const std::vector<model_testing::Rec> records = {{4, {0, 1, 1, 1, 64, 40}}, {11, {0, 1.0e30f}}};

    // One comparison short: the weld is skipped with a line and changes nothing.
    models::setWeldComparisonLimit(perWeld - 1);
    testing::internal::CaptureStderr();
    model_testing::build(records);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("record 1"), std::string::npos) << err;
    EXPECT_NE(err.find("past the model's limit"), std::string::npos) << err;
    EXPECT_EQ(models::weldComparisonsLeft(), perWeld - 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), workMeshes[0].a.begin()));

    // Enough for it: the weld runs, spends its share, and every corner joins the first vertex it meets.
    models::setWeldComparisonLimit(perWeld);
    testing::internal::CaptureStderr();
    model_testing::build(records);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("past the model's limit"), std::string::npos);
    EXPECT_EQ(models::weldComparisonsLeft(), 0);
    EXPECT_NE(workMeshes[0].a[size_t(faces - 1)], before[size_t(faces - 1)]);
    models::setWeldComparisonLimit(models::MaxWeldComparisonsPerModel);
}

} // namespace

namespace {

// 64 models each within their own limits took minutes: the records that can
// cost much charge one production budget. Each kind's charge, from just below
// it (the model stops at that record) to exactly it (the model is built).
TEST(ModelsRegression, CostlyRecordsChargeTheProductionsBudget) {
    model_testing::build({{4, {0, 1, 1, 1, 64, 40}}});
    const int64_t faces = workMeshes[0].faceCount;
    const int64_t cells = VoxelCellCount;
    const struct {
        const char* name;
        std::vector<model_testing::Rec> records;
        int64_t cost;
    } cases[] = {
        {"all-pairs weld", {{4, {0, 1, 1, 1, 64, 40}}, {11, {0, 1.0e30f}}}, 9 * (faces * (faces - 1) / 2)},
        {"voxel worms", {{39, {3, 1, 50, 0, 0}}}, 3 * cells},
        {"voxel fractal", {{34, {0, 0, 1, 1, 1, 1, 0}}}, 120 * cells},
        {"voxel ball and surface", {{35, {0, 0, 0, 1}}, {38, {0, 0, 0}}}, cells + 6 * cells},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelDescription description = model_testing::recipe(c.records);
        setProductionWorkLimit(c.cost - 1);
        beginProductionWork();
        buildGeometry(description);
        EXPECT_TRUE(modelStoppedByProductionWork());
        setProductionWorkLimit(c.cost);
        beginProductionWork();
        buildGeometry(description);
        EXPECT_FALSE(modelStoppedByProductionWork());
        EXPECT_EQ(productionWorkSpent(), c.cost);
        endProductionWork();
    }
    setProductionWorkLimit(MaxModelWorkPerProduction);
    // Outside a production nothing is charged against a budget.
    buildGeometry(model_testing::recipe(cases[1].records));
    EXPECT_FALSE(modelStoppedByProductionWork());
}

} // namespace
