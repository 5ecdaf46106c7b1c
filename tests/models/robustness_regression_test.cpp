// Inputs that once broke the model readers and builders, kept so they stay fixed.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"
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
