// Shape generators, combiners and extrude: exact vertex and face order,
// texture coordinates, random draws, and the records that are skipped.
#include <gtest/gtest.h>

#include <cmath>

#include "models/primitives.h"
#include "models/recipe.h"
#include "render/random.h"

using namespace models;
using model_testing::build;
using model_testing::Rec;

namespace {

const MeshSlot& mesh(int m) { return workMeshes[m]; }

struct FaceRow {
    int a, b, c;
    float uv[6];
};

void expectFaces(const MeshSlot& m, int first, const std::vector<FaceRow>& rows) {
    for (size_t k = 0; k < rows.size(); ++k) {
        const int f = first + static_cast<int>(k);
        SCOPED_TRACE("face " + std::to_string(f));
        EXPECT_EQ(m.a[f], rows[k].a);
        EXPECT_EQ(m.b[f], rows[k].b);
        EXPECT_EQ(m.c[f], rows[k].c);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(m.u[3 * f + i], rows[k].uv[2 * i]);
            EXPECT_FLOAT_EQ(m.v[3 * f + i], rows[k].uv[2 * i + 1]);
        }
    }
}

void expectVertex(const MeshSlot& m, int i, float x, float y, float z, float tolerance = 1e-5f) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_NEAR(m.x[i], x, tolerance);
    EXPECT_NEAR(m.y[i], y, tolerance);
    EXPECT_NEAR(m.z[i], z, tolerance);
}

bool facesInRange(const MeshSlot& m) {
    for (int f = 0; f < m.faceCount; ++f)
        for (const int i : {m.a[f], m.b[f], m.c[f]})
            if (i < 0 || i >= m.vertexCount) return false;
    return true;
}

std::string buildCapturingErrors(const std::vector<Rec>& records) {
    testing::internal::CaptureStderr();
    build(records);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Primitives, PlaneAndBoxAppendOnlyTheirOwnVertices) {
    build({{0, {0, 2, 4}}, {1, {0, 2, 4, 6}}});
    const MeshSlot& m = mesh(0);
    ASSERT_EQ(m.vertexCount, 12);
    ASSERT_EQ(m.faceCount, 14);
    expectVertex(m, 0, 1, 0, -2);
    expectVertex(m, 1, -1, 0, -2);
    expectVertex(m, 2, -1, 0, 2);
    expectVertex(m, 3, 1, 0, 2);
    expectFaces(m, 0, {{0, 1, 2, {1, 0, 0, 0, 0, 1}}, {2, 3, 0, {0, 1, 1, 1, 1, 0}}});
    // Box vertex k = 4i + 2j + l has the minus sign where i, j, l is 0.
    for (int k = 0; k < 8; ++k)
        expectVertex(m, 4 + k, (k & 4) ? 1.f : -1.f, (k & 2) ? 2.f : -2.f, (k & 1) ? 3.f : -3.f);
    const int b = 4;
    expectFaces(m, 2,
                {{b + 0, b + 1, b + 2, {0, 0, 0, 1, 1, 0}}, {b + 1, b + 3, b + 2, {0, 1, 1, 1, 1, 0}},
                 {b + 7, b + 6, b + 2, {0, 1, 0, 0, 1, 0}}, {b + 2, b + 3, b + 7, {1, 0, 1, 1, 0, 1}},
                 {b + 4, b + 6, b + 7, {0, 0, 1, 0, 1, 1}}, {b + 7, b + 5, b + 4, {1, 1, 0, 1, 0, 0}},
                 {b + 0, b + 4, b + 5, {1, 0, 0, 0, 0, 1}}, {b + 0, b + 5, b + 1, {1, 0, 0, 1, 1, 1}},
                 {b + 6, b + 4, b + 0, {0, 1, 1, 1, 1, 0}}, {b + 2, b + 6, b + 0, {0, 0, 0, 1, 1, 0}},
                 {b + 1, b + 5, b + 7, {1, 0, 1, 1, 0, 1}}, {b + 1, b + 7, b + 3, {1, 0, 0, 1, 0, 0}}});
}

TEST(Primitives, CylinderRingsAndFaceOrder) {
    build({{2, {0, 2, 1, 3, 0}}, {2, {1, 2, 1, 3, 4}}});
    EXPECT_EQ(mesh(0).vertexCount, 2);
    EXPECT_EQ(mesh(0).faceCount, 0);
    expectVertex(mesh(0), 0, 0, 1, 0);
    expectVertex(mesh(0), 1, 0, -1, 0);

    const MeshSlot& m = mesh(1);
    ASSERT_EQ(m.vertexCount, 10);
    ASSERT_EQ(m.faceCount, 16);
    expectVertex(m, 2, 0, 1, 3);  // T0 at 0 degrees
    expectVertex(m, 3, 1, 1, 0);  // T1 at 90 degrees
    expectVertex(m, 7, 1, -1, 0); // B1
    expectFaces(m, 0,
                {{7, 3, 2, {0.25f, 1, 0.25f, 0, 0, 0}},
                 {2, 6, 7, {0, 0, 0, 1, 0.25f, 1}},
                 {2, 3, 0, {0, 0, 0.25f, 0, 0, 1}},
                 {7, 6, 1, {0, 1, 0.25f, 1, 0, 0}}});
    // The last segment closes the ring on T0 and B0.
    expectFaces(m, 12, {{6, 2, 5, {1, 1, 1, 0, 0.75f, 0}}});
}

TEST(Primitives, ConeWholeAndFractionalSegments) {
    build({{3, {0, 2, 1, 4}}, {3, {1, 2, 1, 2.5f}}});
    const MeshSlot& whole = mesh(0);
    ASSERT_EQ(whole.vertexCount, 6);
    ASSERT_EQ(whole.faceCount, 8);
    expectVertex(whole, 0, 0, 2, 0);
    expectVertex(whole, 3, 1, 0, 0);
    expectFaces(whole, 0, {{0, 2, 3, {0.5f, 0, 0.2f, 1, 0.4f, 1}}, {3, 2, 1, {0.4f, 0, 0.2f, 0, 0.5f, 1}}});
    expectFaces(whole, 6, {{0, 5, 2, {0.5f, 0, 0.8f, 1, 1.0f, 1}}});

    // 2.5 segments: three ring vertices and three steps; the last closes on R0
    // instead of naming a fourth ring vertex that was never made.
    const MeshSlot& fractional = mesh(1);
    EXPECT_EQ(fractional.vertexCount, 5);
    EXPECT_EQ(fractional.faceCount, 6);
    EXPECT_TRUE(facesInRange(fractional));
    EXPECT_EQ(fractional.c[4], 2);
}

TEST(Primitives, SphereFoldsItsLastRowAndWeldsCoincidentVertices) {
    build({{4, {0, 1, 1, 1, 4, 2}}});
    const MeshSlot& m = mesh(0);
    ASSERT_EQ(m.vertexCount, 18); // 3 rings of 4 + 2
    ASSERT_EQ(m.faceCount, 20);   // 5 columns x 2 rows x 2
    expectVertex(m, 6 + 1, 1, 0, 0); // ring 1 (equator), 90 degrees
    EXPECT_TRUE(facesInRange(m));
    // The first ring is all at the pole. A corner takes the vertex of the last
    // earlier corner at its position, so after face 0 (corners V(0, 1), V(0, 0))
    // every pole corner names V(0, 0); face 0 itself keeps both.
    EXPECT_EQ(m.b[0], 1);
    EXPECT_EQ(m.c[0], 0);
    for (int f = 1; f < m.faceCount; ++f)
        for (const int i : {m.a[f], m.b[f], m.c[f]})
            if (i < 6) {
                EXPECT_EQ(i, 0) << "face " << f;
            }
    // Second face of the last row: its two far-ring corners are the one pole vertex V(2, 1).
    EXPECT_EQ(m.a[3], m.b[3]);
    EXPECT_FLOAT_EQ(m.y[m.a[3]], -1.0f);
}

TEST(Primitives, FractionalSphereAndTorusStayInRange) {
    build({{4, {0, 1, 1, 1, 3.5f, 2.5f}}, {5, {1, 2.5f, 3.5f, 2, 0.5f}}, {4, {2, 1, 1, 1, 0, 0}}});
    EXPECT_TRUE(facesInRange(mesh(0)));
    EXPECT_GT(mesh(0).faceCount, 0);
    EXPECT_TRUE(facesInRange(mesh(1)));
    EXPECT_GT(mesh(1).faceCount, 0);
    EXPECT_TRUE(facesInRange(mesh(2)));
}

TEST(Primitives, TorusGridAndFaces) {
    build({{5, {0, 4, 3, 2, 0.5f}}});
    const MeshSlot& m = mesh(0);
    ASSERT_EQ(m.vertexCount, 24); // 6 rows of 4
    ASSERT_EQ(m.faceCount, 24);   // 4 rings x 3 segments x 2
    // T(1, 1): A = 90, B = 165: (R + t sin B, t cos B, 0).
    expectVertex(m, 5, 2 + 0.5f * std::sin(165 / 57.29577951308232), 0.5f * std::cos(165 / 57.29577951308232), 0);
    // First pair, i = 1, j = 0: T(2, 1), T(2, 0), T(1, 0) and T(1, 1), T(2, 1), T(1, 0).
    expectFaces(m, 0, {{9, 8, 4, {0.5f, 2.0f / 3, 0.5f, 1.0f / 3, 0.25f, 1.0f / 3}},
                       {5, 9, 4, {0.25f, 2.0f / 3, 0.5f, 2.0f / 3, 0.25f, 1.0f / 3}}});
    // The last ring wraps to ring 1, the last segment to segment 0.
    expectFaces(m, 22, {{4, 6, 18, {1.25f, 4.0f / 3, 1.25f, 1, 1, 1}}});
    EXPECT_TRUE(facesInRange(m));
}

TEST(Primitives, ImportOffsetsFacesAndFlipsV) {
    E3DFile file = model_testing::recipeFile({{0, {0, 1, 1}}, {16, {0, 3}}, {16, {1, 4}}});
    E3DMesh& three = file.meshes[3];
    three.vertexCount = 3;
    three.faceCount = 1;
    three.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    three.faces = {E3DFace{{2, 1, 0}, {0.25f, 0.125f, 0.5f, 1, 1, 0}}};
    E3DMesh& broken = file.meshes[4];
    broken = three;
    broken.faces[0].index[0] = 3;
    testing::internal::CaptureStderr();
    buildGeometry(model_testing::describe(file, "fixture.e3d"));
    const std::string errors = testing::internal::GetCapturedStderr();

    const MeshSlot& m = mesh(0);
    ASSERT_EQ(m.vertexCount, 7);
    ASSERT_EQ(m.faceCount, 3);
    expectVertex(m, 5, 1, 0, 0);
    expectFaces(m, 2, {{6, 5, 4, {0.25f, 0.875f, 0.5f, 0, 1, 1}}});
    EXPECT_EQ(mesh(1).faceCount, 0);
    EXPECT_NE(errors.find("models: fixture.e3d: record 2 (import): file mesh 4 face 0 names a vertex beyond its 3 "
                          "vertices, record skipped"),
              std::string::npos)
        << errors;
}

TEST(Primitives, MirrorCopyNegatesOneAxisAndReversesWinding) {
    struct Case {
        int axis;
        float x, y, z; // copy of plane vertex 0 (1, 0, -1) with offset (10, 20, 30)
    };
    for (const Case& c : {Case{0, 9, 20, 29}, Case{1, 11, 20, 29}, Case{2, 11, 20, 31}, Case{3, 11, 20, 29}}) {
        SCOPED_TRACE("axis " + std::to_string(c.axis));
        build({{0, {0, 2, 2}}, {19, {0, static_cast<float>(c.axis), 10, 20, 30}}});
        const MeshSlot& m = mesh(0);
        ASSERT_EQ(m.vertexCount, 8);
        ASSERT_EQ(m.faceCount, 4);
        expectVertex(m, 4, c.x, c.y, c.z);
        expectFaces(m, 2, {{6, 5, 4, {0, 1, 0, 0, 1, 0}}, {4, 7, 6, {1, 0, 1, 1, 0, 1}}});
    }
}

TEST(Primitives, ArrayCopiesWithStepOrder) {
    // Zero copies change nothing.
    build({{0, {0, 2, 2}}, {22, {0, 0, 1, 0, 0, 2, 2, 2, 0, 0, 90, 0}}});
    EXPECT_EQ(mesh(0).vertexCount, 4);
    EXPECT_EQ(mesh(0).faceCount, 2);

    struct Case {
        float order;
        float x, y, z; // copy 1 of vertex 0 (1, 0, -1): step (+1 x, scale 2), 90 degrees about z
    };
    for (const Case& c : {Case{0, 1, 2, -2}, Case{1, 0, 3, -2}, Case{2, 0, 1, -1}}) {
        SCOPED_TRACE("order " + std::to_string(c.order));
        build({{0, {0, 2, 2}}, {22, {0, 2, 1, 0, 0, 2, 2, 2, 0, 0, 90, c.order}}});
        const MeshSlot& m = mesh(0);
        ASSERT_EQ(m.vertexCount, 12);
        ASSERT_EQ(m.faceCount, 6);
        expectVertex(m, 4, c.x, c.y, c.z);
        expectFaces(m, 4, {{8, 9, 10, {1, 0, 0, 0, 0, 1}}});
    }
}

TEST(Primitives, InstanceCopiesShapeFacesAtPoints) {
    // Points mesh 1 holds the four plane vertices: the last one is not used.
    build({{0, {0, 2, 2}}, {0, {1, 2, 2}}, {27, {0, 1, 2, 0, 0}}});
    const MeshSlot& out = mesh(2);
    ASSERT_EQ(out.vertexCount, 18);
    ASSERT_EQ(out.faceCount, 6);
    expectVertex(out, 0, 2, 0, -2); // shape vertex 0 + point 0
    expectFaces(out, 1, {{3, 4, 5, {0, 1, 1, 1, 1, 0}}});

    // With clear and weld: the inputs are emptied and coincident corners joined.
    build({{0, {0, 2, 2}}, {0, {1, 2, 2}}, {27, {0, 1, 2, 1, 1}}});
    EXPECT_EQ(mesh(0).vertexCount, 0);
    EXPECT_EQ(mesh(1).faceCount, 0);
    EXPECT_EQ(mesh(2).vertexCount, 18);
    EXPECT_EQ(mesh(2).a[1], mesh(2).c[0]); // both at shape vertex 2 + point 0

    // One point vertex: nothing.
    E3DFile file = model_testing::recipeFile({{0, {0, 2, 2}}, {16, {1, 0}}, {27, {0, 1, 2, 0, 0}}});
    file.meshes[0].vertexCount = 1;
    file.meshes[0].positions = {5, 5, 5};
    buildGeometry(model_testing::describe(file));
    EXPECT_EQ(mesh(1).vertexCount, 1);
    EXPECT_EQ(mesh(2).vertexCount, 0);
    EXPECT_EQ(mesh(2).faceCount, 0);
}

TEST(Primitives, ClearCopyAndKindsWithoutEffect) {
    build({{1, {0, 1, 1, 1}}, {29, {0, 3}}, {28, {0}}});
    EXPECT_EQ(mesh(0).vertexCount, 0);
    EXPECT_EQ(mesh(0).faceCount, 0);
    EXPECT_EQ(mesh(3).vertexCount, 8);
    EXPECT_EQ(mesh(3).faceCount, 12);
    EXPECT_EQ(mesh(3).c[11], 3);

    for (const int kind : {20, 23, 30, 31, 36, 41, 1000, -1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        build({{1, {0, 1, 1, 1}}, {kind, {0, 1, 2, 3, 4, 5, 6}}});
        EXPECT_EQ(mesh(0).vertexCount, 8);
        EXPECT_EQ(mesh(0).faceCount, 12);
    }
}

TEST(Primitives, RotationUsesTheAxisAsGiven) {
    const render::Vec3 r = rotateAboutAxis({1, 0, 0}, {0, 0, 1}, 90);
    EXPECT_NEAR(r[0], 0, 1e-6);
    EXPECT_NEAR(r[1], 1, 1e-6);
    EXPECT_NEAR(r[2], 0, 1e-6);
    // A non-unit axis is not normalised: at angle 0 the x term is (uy^2 + uz^2) x.
    const render::Vec3 s = rotateAboutAxis({1, 0, 0}, {0, 0, 2}, 0);
    EXPECT_FLOAT_EQ(s[0], 4);
}

// ---------------------------------------------------------------- extrude

TEST(Extrude, FixedLengthGrowsRingsAlongTheNormalAndCapsTheFace) {
    // Plane normal is (0, w*d, 0) = (0, 1, 0); push 1 per ring.
    build({{0, {0, 1, 1}}, {24, {0, 1, 5, 2, 0, 0, 0, 0, 1, 1, 1, 1}}});
    const MeshSlot& m = mesh(0);
    ASSERT_EQ(m.vertexCount, 4 + 2 * 6);
    ASSERT_EQ(m.faceCount, 2 + 2 * 12);
    expectVertex(m, 4, 0.5f, 1, -0.5f);
    expectVertex(m, 7, 0.5f, 2, -0.5f);
    EXPECT_EQ(m.a[0], 7);
    EXPECT_EQ(m.b[0], 8);
    EXPECT_EQ(m.c[0], 9);
    // The first ring's faces join (a, b, c) = (0, 1, 2) to (4, 5, 6), corners from the old face.
    expectFaces(m, 2,
                {{1, 5, 4, {0, 0, 0, 0, 1, 0}},
                 {0, 1, 4, {1, 0, 0, 0, 1, 0}},
                 {6, 5, 1, {0, 1, 0, 0, 0, 0}},
                 {2, 6, 1, {0, 1, 0, 1, 0, 0}},
                 {4, 6, 2, {1, 0, 0, 1, 0, 1}},
                 {4, 2, 0, {1, 0, 0, 1, 1, 0}}});
    EXPECT_TRUE(facesInRange(m));
}

TEST(Extrude, LengthOneAddsNothingButDrawsOnePerFace) {
    build({{1, {0, 1, 1, 1}}});
    primitiveRecords[1] = {24, 12, {0, 1, 77, 0, 0, 0, 0, 0, 1, 1, 1, 1}};
    runPrimitive(24, 1);
    EXPECT_EQ(mesh(0).vertexCount, 8);
    EXPECT_EQ(mesh(0).faceCount, 12);
    const uint32_t after = render::randomState();
    render::seedRandom(77);
    for (int f = 0; f < 12; ++f) render::nextRandom();
    EXPECT_EQ(after, render::randomState());
}

TEST(Extrude, RegionModesVisitOnlyFacesInside) {
    // Face 1 of the plane has its centroid at (1/6, 0, 1/6), face 0 at (-1/6, 0, -1/6).
    build({{0, {0, 1, 1}}, {14, {5, 0, 1, -1, 1, 0, 1}}, {24, {0, 3, 5, 2, 0, 0, 0, 0, 1, 1, 1, 1}}});
    const MeshSlot& m = mesh(0);
    EXPECT_EQ(m.faceCount, 2 + 12);
    EXPECT_EQ(m.a[0], 0);
    EXPECT_EQ(m.a[1], 4 + 3);
}

TEST(Extrude, TwistModesAreReproducibleAndStayInRange) {
    for (const float twist : {0.f, 1.f, 2.f, 3.f}) {
        for (const float mode : {0.f, 1.f, 2.f}) {
            SCOPED_TRACE("twist " + std::to_string(twist) + " mode " + std::to_string(mode));
            const std::vector<Rec> recipe = {{1, {0, 1, 1, 1}},
                                             {24, {0, mode, 9, 4, twist, 10, 20, 30, 1.1f, 0.9f, 1, 0.5f}}};
            build(recipe);
            static MeshSlot first;
            first = mesh(0);
            build(recipe);
            EXPECT_TRUE(model_testing::sameMesh(first, mesh(0), false));
            EXPECT_TRUE(facesInRange(mesh(0)));
            EXPECT_GT(mesh(0).faceCount, 12);
        }
    }
}

TEST(Extrude, WanderingTwistTurnsTheThreeVerticesOfARingAlike) {
    // Twist mode 3 about the ring's centroid: with no growth or push, each new
    // ring is a rigid turn of the face, so its side lengths are kept.
    build({{0, {0, 1, 1}}, {24, {0, 1, 3, 2, 3, 40, 50, 60, 1, 1, 1, 0}}});
    const MeshSlot& m = mesh(0);
    auto length = [&](int p, int q) {
        return std::hypot(m.x[p] - m.x[q], m.y[p] - m.y[q], m.z[p] - m.z[q]);
    };
    for (const int ring : {4, 7}) {
        EXPECT_NEAR(length(ring, ring + 1), 1.0f, 1e-4);
        EXPECT_NEAR(length(ring + 1, ring + 2), 1.0f, 1e-4);
        EXPECT_NEAR(length(ring, ring + 2), std::sqrt(2.0f), 1e-4);
    }
}

// ---------------------------------------------------------------- skipped records

TEST(Primitives, RecordsBeyondTheBoundsAreSkippedWithOneLine) {
    struct Case {
        std::vector<Rec> records;
        const char* message;
    };
    const Case cases[] = {
        {{{1, {10, 1, 1, 1}}}, "record 0 (box): mesh index 10 out of range, record skipped"},
        {{{1, {-1, 1, 1, 1}}}, "record 0 (box): mesh index -1 out of range, record skipped"},
        {{{16, {0, 12}}}, "record 0 (import): file mesh index 12 out of range, record skipped"},
        {{{14, {16, 0, 1, 0, 1, 0, 1}}}, "record 0 (defineRegion): region index 16 out of range, record skipped"},
        {{{15, {-2}}}, "record 0 (selectRegion): region index -2 out of range, record skipped"},
        {{{5, {0, 255, 3, 1, 1}}}, "record 0 (torus): torus of 255 rings and 3 segments is beyond 254 x 255"},
        {{{5, {0, 3, 255.5f, 1, 1}}}, "record 0 (torus): torus of 3 rings and 255.5 segments is beyond 254 x 255"},
        {{{1, {0, 1, 1, 1}}, {27, {0, 1, 0, 0, 0}}}, "record 1 (instance): target mesh 0 is also the shape or points"},
        {{{1, {0, 1, 1, 1}}, {24, {0, 0, 1, -1, 0}}}, "record 1 (extrude): random lengths need a length of 0 or more"},
        {{{1, {0, 1, 1, 1}}, {24, {0, 2, 1, -3, 0}}}, "record 1 (extrude): random lengths need a length of 0 or more"},
        {{{4, {0, 1, 1, 1, 300, 300}}}, "record 0 (sphere): mesh 0 would hold 90902 vertices and 180600 faces"},
        {{{2, {0, 1, 1, 1, 20000}}}, "record 0 (cylinder): mesh 0 would hold 40002 vertices and 80000 faces"},
        {{{3, {0, 1, 1, 1e30f}}}, "record 0 (cone): mesh 0 would hold"},
        {{{1, {0, 1, 1, 1}}, {24, {0, 1, 1, 9000, 0}}}, "record 1 (extrude): mesh 0 would hold"},
        {{{1, {0, 1, 1, 1}}, {24, {0, 1, 1, 2e9f, 3}}}, "record 1 (extrude): mesh 0 would hold"},
        {{{1, {0, 1, 1, 1}}, {22, {0, 1e9f}}}, "record 1 (array): mesh 0 would hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string errors = buildCapturingErrors(c.records);
        EXPECT_NE(errors.find(std::string("models: test.e3d: ") + c.message), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        for (int m = 0; m < MeshCount; ++m) EXPECT_TRUE(facesInRange(mesh(m)));
    }
    // The rest of the model still builds.
    const std::string errors = buildCapturingErrors({{1, {12, 1, 1, 1}}, {1, {0, 1, 1, 1}}});
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(mesh(0).faceCount, 12);
}
