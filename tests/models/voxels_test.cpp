// Voxel sculpting: grid operations, surface extraction with its vertex
// sharing, face limit and stale indices, and the records' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "models/mesh_building.h"
#include "models/voxels.h"
#include "models/recipe.h"

namespace models {
namespace {

int32_t& density(int x, int y, int z) { return voxelGrid.density[voxelIndex(x, y, z)]; }

int solidCount() {
    return static_cast<int>(std::count_if(voxelGrid.density.begin(), voxelGrid.density.end(),
                                          [](int32_t d) { return d > VoxelSolidDensity; }));
}

class VoxelTest : public ::testing::Test {
protected:
    void SetUp() override {
        voxelReset();
        mesh = std::make_unique<MeshSlot>();
        mesh->vertexCount = 0;
        mesh->faceCount = 0;
    }
    std::unique_ptr<MeshSlot> mesh;
};

TEST_F(VoxelTest, ResetGridGivesNoSurfaceAndAFullGridNeither) {
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(0, mesh->faceCount);
    voxelAdd(129);
    EXPECT_EQ(VoxelCellCount, solidCount());
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(0, mesh->faceCount);
    EXPECT_EQ(0, mesh->vertexCount);
}

TEST_F(VoxelTest, SingleSolidCellMakesAClosedCubeOfTwelveFacesOnEightCorners) {
    density(25, 25, 25) = 200;
    // Stale coordinates must not leak into the new faces.
    std::fill(mesh->u.begin(), mesh->u.begin() + 36, 7.0f);
    const VoxelSurfaceResult r = voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(6, r.sidesAdded);
    ASSERT_EQ(12, mesh->faceCount);
    ASSERT_EQ(8, mesh->vertexCount);
    std::set<std::tuple<float, float, float>> corners;
    for (int i = 0; i < 8; ++i) corners.insert({mesh->x[i], mesh->y[i], mesh->z[i]});
    EXPECT_EQ(8u, corners.size());
    for (const auto& [x, y, z] : corners) {
        EXPECT_TRUE(x == voxelWorld(25) || x == voxelWorld(26));
        EXPECT_TRUE(y == voxelWorld(25) || y == voxelWorld(26));
        EXPECT_TRUE(z == voxelWorld(25) || z == voxelWorld(26));
    }
    // The first side met is +x of empty cell (24, 25, 25); its first face looks up
    // (25, 26, 26), (25, 26, 25), (25, 25, 25) in that order.
    EXPECT_EQ(voxelWorld(25), mesh->x[0]);
    EXPECT_EQ(voxelWorld(26), mesh->y[0]);
    EXPECT_EQ(voxelWorld(26), mesh->z[0]);
    EXPECT_EQ(voxelWorld(25), mesh->z[1]);
    EXPECT_EQ(voxelWorld(25), mesh->y[2]);
    EXPECT_EQ(0, mesh->a[0]);
    EXPECT_EQ(2, mesh->c[0]);

    // Every face winds the same way about the cube: a mistyped corner would flip one.
    int outward = 0;
    const float centre = (voxelWorld(25) + voxelWorld(26)) / 2;
    for (int f = 0; f < 12; ++f) {
        const render::Vec3 n = faceNormalOf(*mesh, f);
        const float cx = (mesh->x[mesh->a[f]] + mesh->x[mesh->b[f]] + mesh->x[mesh->c[f]]) / 3 - centre;
        const float cy = (mesh->y[mesh->a[f]] + mesh->y[mesh->b[f]] + mesh->y[mesh->c[f]]) / 3 - centre;
        const float cz = (mesh->z[mesh->a[f]] + mesh->z[mesh->b[f]] + mesh->z[mesh->c[f]]) / 3 - centre;
        const float dot = n[0] * cx + n[1] * cy + n[2] * cz;
        EXPECT_NE(0.0f, dot) << f;
        outward += dot > 0;
    }
    EXPECT_TRUE(outward == 0 || outward == 12) << outward;
    for (int k = 0; k < 36; ++k) EXPECT_EQ(0.0f, mesh->u[k]);
}

TEST_F(VoxelTest, SurfaceStopsAddingSidesPastTheFaceLimit) {
    // A checkerboard: every empty cell has six solid neighbours.
    for (int x = 0; x < VoxelGridSize; ++x)
        for (int y = 0; y < VoxelGridSize; ++y)
            for (int z = 0; z < VoxelGridSize; ++z) density(x, y, z) = (x + y + z) % 2 ? 255 : 0;
    const VoxelSurfaceResult r = voxelSurface(*mesh, 0, 0, 0);
    EXPECT_GT(mesh->faceCount, VoxelSurfaceFaceLimit);
    EXPECT_LE(mesh->faceCount, VoxelSurfaceFaceLimit + 2);
    EXPECT_GT(r.sidesOverFaceLimit, 0);
    for (int f = 0; f < mesh->faceCount; ++f) ASSERT_LT(mesh->a[f], mesh->vertexCount);

    // A mesh already over the limit gets nothing.
    const int faces = mesh->faceCount, vertices = mesh->vertexCount;
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(faces, mesh->faceCount);
    EXPECT_EQ(vertices, mesh->vertexCount);
}

TEST_F(VoxelTest, SurfaceUsesRememberedVerticesOnlyWhereTheyStillStand) {
    density(25, 25, 25) = 200;
    voxelSurface(*mesh, 0, 0, 0);
    // A second surface over the same mesh shares the corners made by the first.
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(24, mesh->faceCount);
    EXPECT_EQ(8, mesh->vertexCount);

    // The mesh was emptied (a new model) but the grid was not reset: indices
    // beyond the vertex count are not used.
    mesh->vertexCount = mesh->faceCount = 0;
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(12, mesh->faceCount);
    EXPECT_EQ(8, mesh->vertexCount);

    // The mesh moved, or holds other vertices at the remembered indices: new corners are made.
    for (int i = 0; i < mesh->vertexCount; ++i) mesh->x[i] += 1.0f;
    voxelSurface(*mesh, 0, 0, 0);
    EXPECT_EQ(16, mesh->vertexCount);
    for (int f = 12; f < 24; ++f) EXPECT_GE(std::min({mesh->a[f], mesh->b[f], mesh->c[f]}), 8) << f;
}

TEST_F(VoxelTest, NegativeMarginsReachTheGridBorderSafely) {
    // Solid cells along the border and one cell in: only negative margins visit the empty border cells.
    for (int y = 0; y < VoxelGridSize; ++y)
        for (int z = 0; z < VoxelGridSize; ++z) density(1, y, z) = density(48, y, z) = 255;
    voxelSurface(*mesh, 0, 0, 0);
    const int inner = mesh->faceCount;
    for (const int margin : {-1, -2, -50, -2000000000}) {
        mesh->vertexCount = mesh->faceCount = 0;
        voxelReset();
        for (int y = 0; y < VoxelGridSize; ++y)
            for (int z = 0; z < VoxelGridSize; ++z) density(1, y, z) = density(48, y, z) = 255;
        voxelSurface(*mesh, margin, margin, margin);
        EXPECT_GT(mesh->faceCount, inner) << margin;
        for (int f = 0; f < mesh->faceCount; ++f) ASSERT_LT(mesh->c[f], mesh->vertexCount) << margin;
    }
    mesh->vertexCount = mesh->faceCount = 0;
    voxelSurface(*mesh, 30, 0, 0); // the range is empty
    EXPECT_EQ(0, mesh->faceCount);
}

TEST_F(VoxelTest, SurfaceStopsWhenTheMeshHasNoRoomForVertices) {
    density(25, 25, 25) = 200;
    mesh->vertexCount = MaxMeshVertices - 5;
    const VoxelSurfaceResult r = voxelSurface(*mesh, 0, 0, 0);
    EXPECT_TRUE(r.vertexCapacityReached);
    EXPECT_LE(mesh->vertexCount, MaxMeshVertices);
    EXPECT_EQ(2 * r.sidesAdded, mesh->faceCount);
}

TEST_F(VoxelTest, BallAddsItsFieldAndCarvesWithNegativeStrength) {
    voxelBall(0.5f, 0, 0, 1.0f); // centre (25.5, 25, 25)
    EXPECT_EQ(400, density(25, 25, 25)); // distance^2 0.25
    EXPECT_EQ(44, density(27, 25, 25));  // 100 / 2.25
    voxelAdd(300);
    voxelBall(0.5f, 0, 0, -1.0f);
    EXPECT_EQ(300, density(25, 25, 25));
    // The sum is truncated, not the field: 344 - 44.4 gives 299.
    EXPECT_EQ(299, density(27, 25, 25));
}

TEST_F(VoxelTest, BallAndBlobCentresOnACellGiveItTheNeighboursShare) {
    voxelBall(0, 0, 0, 3.0f);
    EXPECT_EQ(300, density(25, 25, 25));
    EXPECT_EQ(300, density(24, 25, 25));
    voxelReset();
    voxelBall(0, 0, 0, 0.0f); // 0 / 0 must not turn the cell to garbage either
    EXPECT_EQ(0, density(25, 25, 25));
}

TEST_F(VoxelTest, BlurAveragesInPlaceInGridOrderAndKeepsTheBorder) {
    density(10, 10, 10) = 600;
    density(0, 5, 5) = 900; // border: never changes
    voxelBlur(1);
    // (9, 10, 10), (10, 9, 10) and (10, 10, 9) come first and read 600; then
    // (10, 10, 10) reads their new 100s, where a blur from a copy would give 0.
    EXPECT_EQ(100, density(9, 10, 10));
    EXPECT_EQ(100, density(10, 9, 10));
    EXPECT_EQ(100, density(10, 10, 9));
    EXPECT_EQ(48, density(10, 10, 10));
    EXPECT_EQ(900, density(0, 5, 5));
    EXPECT_EQ(150, density(1, 5, 5));

    // Negative densities truncate toward zero.
    voxelReset();
    density(20, 20, 20) = -605;
    voxelBlur(1);
    EXPECT_EQ(-100, density(19, 20, 20));
}

TEST_F(VoxelTest, BlurStopsEarlyOnlyWhenNothingCanChange) {
    voxelBall(3, -2, 1, 40.0f);
    for (int y = 0; y < VoxelGridSize; ++y) density(0, y, 7) = 5000;
    const auto reference = std::make_unique<VoxelGrid>(voxelGrid);
    const auto start = std::chrono::steady_clock::now();
    bool capped = true;
    const int run = voxelBlur(1000000000, &capped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(capped);
    EXPECT_LT(run, MaxVoxelBlurPasses);
    const auto blurred = std::make_unique<VoxelGrid>(voxelGrid);
    voxelGrid = *reference;
    voxelBlurLiteral(run + 3);
    EXPECT_TRUE(blurred->density == voxelGrid.density);
}

TEST_F(VoxelTest, WormsAreReproducibleFromTheirSeed) {
    voxelWorms(3, 42, 5.0f, 1, 0.7f);
    const auto first = std::make_unique<VoxelGrid>(voxelGrid);
    voxelReset();
    voxelWorms(3, 42, 5.0f, 1, 0.7f);
    EXPECT_TRUE(first->density == voxelGrid.density);
    EXPECT_GT(solidCount(), 0);
    voxelReset();
    voxelWorms(3, 43, 5.0f, 1, 0.7f);
    EXPECT_FALSE(first->density == voxelGrid.density);
}

TEST_F(VoxelTest, FractalFillsFromTheEscapeCount) {
    struct Case {
        float p0;
        int32_t value;
    };
    // With p2 .. p6 zero every cell starts from (p0 / 20, p1 / 20) with c = 0:
    // from 0 it never escapes (solid 255); from 5 it escapes on the first pass (3).
    for (const Case c : {Case{0, 255}, Case{100, 3}}) {
        voxelAdd(1000);
        voxelFractal({c.p0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(c.value, density(0, 0, 0)) << c.p0;
        EXPECT_EQ(c.value, density(49, 17, 3)) << c.p0;
    }
}

TEST_F(VoxelTest, StampFillsTheBallAroundEveryVertexInsideTheGridOnly) {
    appendVertex(*mesh, 0, 0, 0);                   // grid point (25, 25, 25)
    appendVertex(*mesh, 2.5f, 0, 0);                // grid point (50, 25, 25), past the last cell
    appendVertex(*mesh, 100, -100, 7);              // far outside
    appendVertex(*mesh, std::nanf(""), 0, 0);       // nowhere
    appendVertex(*mesh, -2.45f, -2.45f, -2.45f);    // grid point (0.5, 0.5, 0.5): the range starts below 0
    EXPECT_TRUE(voxelStamp(*mesh, 2));
    EXPECT_EQ(255, density(25, 25, 25));
    EXPECT_EQ(255, density(23, 25, 25)); // distance 2: on the ball
    EXPECT_EQ(0, density(27, 25, 25));   // the range stops below g + r
    EXPECT_EQ(0, density(23, 23, 25));   // distance^2 8 > 4
    EXPECT_EQ(255, density(48, 25, 25));
    EXPECT_EQ(255, density(49, 25, 26));
    EXPECT_EQ(0, density(49, 25, 27));
    EXPECT_EQ(255, density(0, 0, 0));
    EXPECT_EQ(255, density(1, 1, 1));
}

TEST_F(VoxelTest, StampWithAHugeRadiusStopsAtTheWorkLimit) {
    for (int i = 0; i < 1000; ++i) appendVertex(*mesh, 0.001f * i, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(voxelStamp(*mesh, 1000000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(VoxelCellCount, solidCount());
}

TEST_F(VoxelTest, ASurfaceInALaterModelNeverUsesTheEarlierModelsVertices) {
    using model_testing::build;
    // Model 1 sculpts a ball and makes its surface; model 2 builds a box in mesh 0
    // and makes a surface of the grid it inherits, without a reset in between.
    build({{37, {0}}, {35, {0, 0, 0, 3}}, {38, {0, 0, 0}}});
    const int ballFaces = workMeshes[0].faceCount;
    ASSERT_GT(ballFaces, 12);
    ::testing::internal::CaptureStderr();
    build({{1, {0, 3, 3, 3}}, {38, {0, 0, 0}}});
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    const MeshSlot& m = workMeshes[0];
    ASSERT_EQ(12 + ballFaces, m.faceCount);
    for (int f = 12; f < m.faceCount; ++f)
        for (const int v : {m.a[f], m.b[f], m.c[f]}) {
            ASSERT_GE(v, 8) << "the box corners are far from the ball";
            ASSERT_LT(v, m.vertexCount);
            // Grid points stand at multiples of 0.1 from -2.
            EXPECT_NEAR(0.0f, std::remainder(m.x[v] + 2.0f, 0.1f), 1e-5f) << f;
        }
}

TEST_F(VoxelTest, RecordsReportMeshIndicesAndWorkCaps) {
    primitiveRecords[4] = PrimitiveRecord{40, 2, {10, 2}};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(runVoxelKind(40, 4));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("record 3")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;

    primitiveRecords[6] = PrimitiveRecord{32, 1, {129}};
    EXPECT_TRUE(runVoxelKind(32, 6));
    EXPECT_EQ(VoxelCellCount, solidCount());
    primitiveRecords[6] = PrimitiveRecord{37, 1, {0}};
    EXPECT_TRUE(runVoxelKind(37, 6));
    EXPECT_EQ(0, solidCount());
    EXPECT_EQ(-1, voxelGrid.vertexIndex[voxelIndex(3, 4, 5)]);

    for (int kind : {0, 9, 31, 36, 41, -1}) EXPECT_FALSE(runVoxelKind(kind, 6)) << kind;

    // Work caps: a blur that would still be changing the grid after the limit, and too many blobs.
    for (int y = 0; y < VoxelGridSize; ++y)
        for (int z = 0; z < VoxelGridSize; ++z) density(0, y, z) = 2000000000;
    const auto start = std::chrono::steady_clock::now();
    for (const PrimitiveRecord& record : {PrimitiveRecord{33, 1, {1e9f}}, PrimitiveRecord{39, 3, {1e9f, 1, 1}}}) {
        primitiveRecords[7] = record;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(runVoxelKind(record.kind, 7));
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("record 6")) << err;
        EXPECT_NE(std::string::npos, err.find("limit")) << err;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
} // namespace models
