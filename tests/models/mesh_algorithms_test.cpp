// Fast passes against their plain forms: smooth normals on random meshes and
// random recipes built whole both ways, and the weld the builder ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "models/mesh_algorithms.h"
#include "models/modifiers.h"
#include "models/recipe.h"

using namespace models;
using model_testing::Rec;
using model_testing::sameMesh;

namespace {

// Shared by the tests below, so each one sets the counts and entries it relies on; entries past
// the counts may be left over from an earlier mesh.
MeshSlot fastMesh, literalMesh;

// Random faces over few vertices on a small integer lattice: shared vertices,
// degenerate faces (repeated corners) and coincident positions all occur.
void randomMesh(std::mt19937& rng, MeshSlot& mesh, int maxFaces = 500) {
    // At least one vertex, because the corner indices are later drawn from 0..vertexCount - 1,
    // which would be an invalid range for an empty mesh. Zero faces is allowed.
    std::uniform_int_distribution<int> vertexCount(1, 200), faceCount(0, maxFaces), coordinate(-3, 3);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    mesh.vertexCount = vertexCount(rng);
    mesh.faceCount = faceCount(rng);
    // One draw settles the whole mesh. On the lattice up to 200 vertices share 7 x 7 x 7 = 343
    // points, so equal positions are common; otherwise each coordinate moves by up to half a unit
    // and near misses take their place.
    const bool lattice = rng() % 2;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        mesh.x[i] = coordinate(rng) + (lattice ? 0 : jitter(rng));
        mesh.y[i] = coordinate(rng) + (lattice ? 0 : jitter(rng));
        mesh.z[i] = coordinate(rng) + (lattice ? 0 : jitter(rng));
    }
    std::uniform_int_distribution<int> vertex(0, mesh.vertexCount - 1);
    for (int f = 0; f < mesh.faceCount; ++f) {
        mesh.a[f] = vertex(rng);
        // About one face in eight repeats its first corner on purpose; the independent draws add
        // further repeats when there are few vertices.
        mesh.b[f] = rng() % 8 == 0 ? mesh.a[f] : vertex(rng);
        mesh.c[f] = vertex(rng);
    }
}

} // namespace

// The seed is fixed, so the trial number in the trace is enough to find a failing mesh again.
TEST(SmoothNormals, FastMatchesPlainOnRandomMeshes) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        randomMesh(rng, fastMesh);
        // Copied before either pass runs, so both start from identical contents, including normals
        // left by the previous trial.
        literalMesh = fastMesh;
        computeSmoothNormalsFast(fastMesh);
        computeSmoothNormalsLiteral(literalMesh);
        ASSERT_TRUE(sameMesh(fastMesh, literalMesh, true));
    }
}

TEST(SmoothNormals, AVertexInMoreThan256FacesAveragesTheFirst256) {
    // A fan around vertex 0: the first 256 faces lie in the plane y = 0, the
    // 44 after them stand upright; only the first ones count for vertex 0.
    MeshSlot& m = fastMesh;
    m.vertexCount = 301;
    m.faceCount = 300;
    m.x[0] = m.y[0] = m.z[0] = 0;
    for (int f = 0; f < 300; ++f) {
        const int rim = f + 1;
        // 300 steps of 0.02 put the last rim at 5.98 radians, just short of a full turn. The last
        // face closes the fan by going back to rim 1.
        const float angle = f * 0.02f;
        m.x[rim] = std::cos(angle);
        m.y[rim] = f < 256 ? 0.0f : 1.0f;
        m.z[rim] = std::sin(angle);
        m.a[f] = 0;
        m.b[f] = rim;
        m.c[f] = rim == 300 ? 1 : rim + 1;
    }
    m.y[300] = 1; // keeps face 255 (rims 256, 257) out of the plane too: only faces 0..254 are flat
    literalMesh = m;
    computeSmoothNormalsFast(m);
    computeSmoothNormalsLiteral(literalMesh);
    ASSERT_TRUE(sameMesh(m, literalMesh, true));

    // The comparison below is exact, so the order of arithmetic matters: each normal is divided by
    // 256 before it is added, in face order. Summing first and dividing once could round
    // differently.
    render::Vec3 expected{0, 0, 0};
    for (int f = 0; f < 256; ++f) {
        const render::Vec3 n = faceNormalOf(m, f);
        for (int k = 0; k < 3; ++k) expected[k] += n[k] / 256.0f;
    }
    // Vertex 0 is the first corner of every face, so its normal sits at index 3 * f. Face 299 is
    // past the 256 that are averaged, yet its corner must still receive the shared result.
    for (const int f : {0, 150, 299}) {
        SCOPED_TRACE("face " + std::to_string(f));
        EXPECT_EQ(m.nx[3 * f], expected[0]);
        EXPECT_EQ(m.ny[3 * f], expected[1]);
        EXPECT_EQ(m.nz[3 * f], expected[2]);
    }
}

namespace {

// A random recipe over the generators and modifiers with small sizes.
std::vector<Rec> randomRecipe(std::mt19937& rng) {
    // Recipe parameters are floats; this gives a whole number from 0 to n - 1 in that form.
    auto pick = [&](int n) { return static_cast<float>(rng() % n); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<Rec> records;
    const int count = 2 + rng() % 10;
    for (int r = 0; r < count; ++r) {
        // Only meshes 0 to 2 are used, so that modifiers often meet geometry from earlier records
        // instead of empty meshes.
        const float m = pick(3);
        // The case number is just the draw; the record kind is the first number in each Rec.
        // Braced lists are evaluated left to right, so the random draws inside a record keep a
        // fixed order.
        switch (rng() % 16) {
        case 0: records.push_back({0, {m, real(0.5f, 2), real(0.5f, 2)}}); break;
        case 1: records.push_back({1, {m, real(0.5f, 2), real(0.5f, 2), real(0.5f, 2)}}); break;
        case 2: records.push_back({2, {m, real(0.5f, 2), real(0.5f, 2), real(0.5f, 2), pick(12)}}); break;
        case 3: records.push_back({3, {m, real(0.5f, 2), real(0.5f, 2), 3 + pick(10)}}); break;
        case 4: records.push_back({4, {m, real(0.5f, 2), real(0.5f, 2), real(0.5f, 2), 3 + pick(8), 2 + pick(6)}}); break;
        case 5: records.push_back({5, {m, 3 + pick(6), 3 + pick(5), real(1, 2), real(0.2f, 0.6f)}}); break;
        case 6: records.push_back({19, {m, pick(4), real(-1, 1), 0, 0}}); break;
        case 7: records.push_back({22, {m, 1 + pick(2), real(-1, 1), 0, 0, 1, 1, 1, 0, pick(90), 0, pick(3)}}); break;
        case 8:
            records.push_back({24, {m, pick(4), pick(100), pick(3), pick(4), pick(40), pick(40), pick(40), 1, 1, 1,
                                    real(0, 0.5f)}});
            break;
        case 9: records.push_back({27, {m, pick(3), 3 + pick(3), pick(2), pick(2)}}); break;
        case 10: records.push_back({9, {m}}); break;
        // Half of these records pass exactly 0, the other half a small positive value, so both
        // inputs are tried.
        case 11: records.push_back({11, {m, rng() % 2 ? 0.0f : real(0.01f, 0.3f)}}); break;
        case 12: records.push_back({10, {m, real(0, 100)}}); break;
        case 13: records.push_back({6, {m, 0, 1, 0, pick(360)}}); break;
        case 14: records.push_back({29, {m, 3 + pick(3)}}); break;
        // Draw 15 defines one of 16 region boxes with a random upper x and leaves it selected,
        // which narrows what later region-mode records work on.
        default: records.push_back({14, {pick(16), -1, real(-1, 1), -1, 1, -1, 1}}); break;
        }
    }
    return records;
}

// Both builds write into workMeshes, so the result of the first has to be kept here before the
// second starts.
std::array<MeshSlot, MeshCount> fastBuild;

} // namespace

TEST(SmoothNormals, RandomRecipesBuildTheSameWithFastAndPlainPasses) {
    std::mt19937 rng(777);
    testing::internal::CaptureStderr(); // oversized random records report themselves
    for (int trial = 0; trial < 40; ++trial) {
        const std::vector<Rec> records = randomRecipe(rng);
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The switch is global and stays set between builds. It goes back to false before the
        // assertions, so a mismatch does not leave the plain passes on for later tests.
        setLiteralMeshAlgorithms(false);
        model_testing::build(records);
        // Mode 0 asks for averaged normals, the pass being compared.
        for (int m = 0; m < MeshCount; ++m) computeNormals(m, 0);
        fastBuild = workMeshes;
        setLiteralMeshAlgorithms(true);
        model_testing::build(records);
        for (int m = 0; m < MeshCount; ++m) computeNormals(m, 0);
        setLiteralMeshAlgorithms(false);
        for (int m = 0; m < MeshCount; ++m) ASSERT_TRUE(sameMesh(fastBuild[m], workMeshes[m], true)) << "mesh " << m;
    }
    testing::internal::GetCapturedStderr();
}

TEST(WeldWithinDistance, FastMatchesPlainOnRandomMeshes) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> distance(0.05f, 1.5f);
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        randomMesh(rng, fastMesh, 250); // the plain weld is quadratic in faces
        // Signed zeros, and now and then a coordinate the grid cannot hold.
        for (int i = 0; i < fastMesh.vertexCount; i += 7) fastMesh.x[i] = rng() % 2 ? 0.0f : -0.0f;
        // Trials 0, 25, ..., 125 get an infinity and the trials right after them a NaN. Vertex 0
        // exists in every random mesh, so it can be overwritten without a check.
        if (trial % 25 == 0) fastMesh.y[0] = std::numeric_limits<float>::infinity();
        if (trial % 25 == 1) fastMesh.z[0] = std::numeric_limits<float>::quiet_NaN();
        literalMesh = fastMesh;
        const float d = distance(rng);
        weld(fastMesh, d);
        weldLiteral(literalMesh, d);
        ASSERT_TRUE(sameMesh(fastMesh, literalMesh, false)) << "distance " << d;
    }
}

TEST(WeldWithinDistance, DenseClustersWhereManyFacesMeet) {
    // A fan of 200 thin faces around one shared vertex, rims closer than the distance.
    MeshSlot& m = fastMesh;
    // The centre plus 201 rim vertices: face f uses rims f + 1 and f + 2, so the last face reaches
    // index 201.
    m.vertexCount = 202;
    m.faceCount = 200;
    m.x[0] = m.y[0] = m.z[0] = 0;
    for (int i = 1; i < 202; ++i) {
        m.x[i] = std::cos(i * 0.03f) * 0.05f;
        m.y[i] = 0;
        m.z[i] = std::sin(i * 0.03f) * 0.05f;
    }
    for (int f = 0; f < 200; ++f) {
        m.a[f] = 0;
        m.b[f] = f + 1;
        m.c[f] = f + 2;
    }
    // Neighbouring rims are about 0.05 * 0.03 = 0.0015 apart. So 0.001 reaches no neighbour, 0.004
    // reaches two steps along the rim, and 0.2 exceeds the fan's whole width of 0.1.
    for (const float d : {0.001f, 0.004f, 0.02f, 0.2f}) {
        SCOPED_TRACE("distance " + std::to_string(d));
        static MeshSlot start;
        // Welding changes the mesh in place, so the untouched fan is kept and put back at the end
        // of each round; otherwise the next distance would start from an already welded one.
        start = m;
        literalMesh = m;
        weld(m, d);
        weldLiteral(literalMesh, d);
        EXPECT_TRUE(sameMesh(m, literalMesh, false));
        EXPECT_EQ(m.vertexCount, 202); // welding never removes vertices
        m = start;
    }
}
