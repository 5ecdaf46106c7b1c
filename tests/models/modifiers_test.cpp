// Mesh modifiers: vertex movers with regions, face operations, texture
// coordinates, and the near-linear weld, relax and subdivide against their
// plain forms on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "render/random.h"

namespace models {
namespace {

// Meshes are megabytes each: keep them off the stack.
std::unique_ptr<MeshSlot> newMesh() {
    auto mesh = std::make_unique<MeshSlot>();
    mesh->vertexCount = 0;
    mesh->faceCount = 0;
    return mesh;
}

// The texture coordinates grow with the face's index, so a face that is moved or mixed up with
// another can be recognised by them. Face 0 gets zeros only; face 3 has 0.9 as u of its second
// corner.
void face(MeshSlot& m, int a, int b, int c) {
    const int f = m.faceCount;
    appendFace(m, a, b, c, 0.1f * f, 0.2f * f, 0.3f * f, 0.4f * f, 0.5f * f, 0.6f * f);
}

std::vector<int> faceList(const MeshSlot& m) {
    std::vector<int> out;
    // Only the first faceCount entries are read, because the arrays may hold old data after them.
    for (int f = 0; f < m.faceCount; ++f) out.insert(out.end(), {m.a[f], m.b[f], m.c[f]});
    return out;
}

// Bit-for-bit equality of everything a modifier may change.
void expectSameMesh(const MeshSlot& want, const MeshSlot& got, const std::string& what) {
    // The counts come first because they set how many bytes are compared below. A failed ASSERT
    // leaves only this helper, so the calling test goes on.
    ASSERT_EQ(want.vertexCount, got.vertexCount) << what;
    ASSERT_EQ(want.faceCount, got.faceCount) << what;
    // Positions are stored once per vertex, texture coordinates once per face corner, hence the
    // factor 3. Comparing bytes tells 0 from -0 and accepts two NaNs with the same bits, neither
    // of which == would do.
    const size_t nv = sizeof(float) * want.vertexCount, nc = sizeof(float) * 3 * want.faceCount;
    EXPECT_EQ(0, std::memcmp(want.x.data(), got.x.data(), nv)) << what;
    EXPECT_EQ(0, std::memcmp(want.y.data(), got.y.data(), nv)) << what;
    EXPECT_EQ(0, std::memcmp(want.z.data(), got.z.data(), nv)) << what;
    EXPECT_EQ(0, std::memcmp(want.u.data(), got.u.data(), nc)) << what;
    EXPECT_EQ(0, std::memcmp(want.v.data(), got.v.data(), nc)) << what;
    EXPECT_EQ(faceList(want), faceList(got)) << what;
}

// A random mesh with many exactly coincident vertices (a coarse lattice),
// near-coincident ones, signed zeros, degenerate faces and the odd NaN.
void randomMesh(MeshSlot& m, std::mt19937& rng, int vertices, int faces) {
    // The counts are cleared because callers fill the same mesh again and again. At least one
    // vertex is needed, or the range for picking corners below would be empty.
    m.vertexCount = m.faceCount = 0;
    std::uniform_int_distribution<int> lattice(-4, 4), pick(0, 99);
    for (int i = 0; i < vertices; ++i) {
        float p[3];
        for (float& c : p) {
            // Nine steps from -1 to 1 on each axis make 729 lattice points, so a few hundred
            // vertices already give many exact duplicates.
            c = 0.25f * lattice(rng);
            const int roll = pick(rng);
            // One roll decides between the variants: below 10 the coordinate moves up by the
            // smallest possible float step, 10 to 14 adds 0 to 0.99, and 15 to 19 turns a zero
            // into -0. All others stay on the lattice.
            if (roll < 10) c = std::nextafter(c, 10.0f);
            else if (roll < 15) c += 0.01f * pick(rng);
            else if (roll < 20 && c == 0.0f) c = -0.0f;
        }
        // About one vertex in a hundred gets a NaN, in y only. Its x and z stay ordinary, so code
        // that looks at one axis alone would still take it for a neighbour.
        if (pick(rng) == 0) p[1] = std::numeric_limits<float>::quiet_NaN();
        appendVertex(m, p[0], p[1], p[2]);
    }
    std::uniform_int_distribution<int> vertex(0, vertices - 1);
    for (int f = 0; f < faces; ++f) {
        // At least five faces in a hundred repeat their first corner in the second. The three
        // picks run in the order written, but the picks passed as arguments below may run in any
        // order, so the texture coordinates can differ between compilers. Comparisons are
        // unaffected, as both sides are copies of one mesh.
        const int a = vertex(rng), b = pick(rng) < 5 ? a : vertex(rng), c = vertex(rng);
        appendFace(m, a, b, c, 0.01f * pick(rng), 0.01f * pick(rng), 0.01f * pick(rng), 0.01f * pick(rng),
                   0.01f * pick(rng), 0.01f * pick(rng));
    }
}

// The selected region is global and changes what most modifiers touch, so it is cleared before and
// after each test. The region table and workMeshes are global too but are not reset here; a test
// that uses them has to set them up itself. The mesh is new for each test.
class ModifierTest : public ::testing::Test {
protected:
    void SetUp() override { currentRegion = -1; }
    void TearDown() override { currentRegion = -1; }
    std::unique_ptr<MeshSlot> mesh = newMesh();
};

// ---------------------------------------------------------------- regions and vertex movers

TEST_F(ModifierTest, VertexMoversChangeOnlyVerticesStrictlyInsideTheRegion) {
    // Inside, on the xmax face (outside), outside; the region is x, y, z in (-1, 1).
    appendVertex(*mesh, 0.5f, 0.0f, 0.0f);
    appendVertex(*mesh, 1.0f, 0.0f, 0.0f);
    appendVertex(*mesh, 3.0f, 0.0f, 0.0f);
    // Defining a region also selects it, so no separate selectRegion call is needed.
    defineRegion(2, Region{-1, 1, -1, 1, -1, 1});
    EXPECT_EQ(2, currentRegion);
    // Vertex 0 goes to (0.75, 1, 0). Each mover tests positions as they are when it runs, so the
    // scale that follows finds y on the boundary and leaves the vertex alone; otherwise x would
    // become 1.5.
    translate(*mesh, 0.25f, 1.0f, 0.0f);
    scale(*mesh, 2.0f, 2.0f, 2.0f); // the moved vertex is now at y = 1: outside
    EXPECT_EQ(0.75f, mesh->x[0]);
    EXPECT_EQ(1.0f, mesh->y[0]);
    EXPECT_EQ(1.0f, mesh->x[1]);
    EXPECT_EQ(3.0f, mesh->x[2]);

    // With -1 the movers take the whole mesh: 0.75 * 2 = 1.5, 1 * 3 = 3 and 3 * 2 = 6.
    selectRegion(-1);
    scale(*mesh, 2.0f, 3.0f, 1.0f);
    EXPECT_EQ(1.5f, mesh->x[0]);
    EXPECT_EQ(3.0f, mesh->y[0]);
    EXPECT_EQ(6.0f, mesh->x[2]);
}

TEST_F(ModifierTest, RotateTurnsAboutTheGivenAxis) {
    appendVertex(*mesh, 1.0f, 2.0f, 0.0f);
    // A quarter turn about y takes +x to -z. The turned coordinates need a tolerance because the
    // cosine of 90 degrees is not exactly 0 in floating point, while y lies along the axis and
    // must stay exact.
    rotate(*mesh, {0, 1, 0}, 90.0f);
    EXPECT_NEAR(0.0f, mesh->x[0], 1e-6f);
    EXPECT_EQ(2.0f, mesh->y[0]);
    EXPECT_NEAR(-1.0f, mesh->z[0], 1e-6f);
}

TEST_F(ModifierTest, WaveUpdatesReadTheCoordinatesAlreadyMoved) {
    // x moves by cos(360) sin(90) * 2 * 0.5 = 1. The y update reads the new x:
    // cos(0.9 * 1 * 100 deg) = 0 leaves y alone, where the old x = 0 would give
    // y += cos(0) sin(0.9 * 3.6 * 100 deg) * 4 * 0.5 = -1.18.
    appendVertex(*mesh, 0.0f, 0.9f, 3.6f);
    // The first three values are the strengths for x, y and z. The one for z is 0, which is why z
    // is compared exactly and the others within a tolerance.
    wave(*mesh, {2.0f, 4.0f, 0.0f, 1.0f, 0.9f, 0.0f, 0.0f});
    EXPECT_NEAR(1.0f, mesh->x[0], 1e-5f);
    EXPECT_NEAR(0.9f, mesh->y[0], 1e-5f);
    EXPECT_EQ(3.6f, mesh->z[0]);
}

TEST_F(ModifierTest, JitterIsReproducibleAndDrawsOnlyForVerticesInside) {
    struct Case {
        int mode;
        int drawsPerVertex; // random numbers a moved vertex consumes
    };
    for (const Case c : {Case{0, 3}, Case{1, 1}}) {
        auto first = newMesh(), again = newMesh();
        for (MeshSlot* m : {first.get(), again.get()}) {
            appendVertex(*m, 0.5f, 0.5f, 0.5f);
            appendVertex(*m, 1.0f, 2.0f, 3.0f);
            render::seedRandom(c.mode == 0 ? 1 : 2); // whatever came before does not matter
            jitter(*m, c.mode, 0.5f, 77);
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(first->x[i], again->x[i]) << c.mode;
            EXPECT_EQ(first->z[i], again->z[i]) << c.mode;
        }
        EXPECT_NE(1.0f, first->x[1]) << c.mode;

        // With vertex 0 outside the region, vertex 1 takes the first numbers of the seed.
        auto regioned = newMesh();
        appendVertex(*regioned, 0.5f, 0.5f, 0.5f);
        appendVertex(*regioned, 1.0f, 2.0f, 3.0f);
        // Vertex 0 at 0.5 is below the lower bound of 0.9 on every axis, and vertex 1 at (1, 2, 3)
        // is inside.
        defineRegion(0, Region{0.9f, 10, 0.9f, 10, 0.9f, 10});
        jitter(*regioned, c.mode, 0.5f, 77);
        // The next case starts by moving whole meshes, so the selection must not carry over into
        // it.
        selectRegion(-1);
        // The next number shows how far the generator has advanced. It has to be taken before the
        // generator is seeded again below.
        const int afterJitter = render::nextRandom();
        EXPECT_EQ(0.5f, regioned->x[0]) << c.mode;
        render::seedRandom(77);
        const int r = render::nextRandom();
        // In mode 0 the random part runs from -0.5 to 0.4999 before it is scaled. With r = 7500 it
        // is 0.25, and the vertex moves to 1.125. The expression keeps float arithmetic throughout
        // because the result is compared exactly.
        if (c.mode == 0)
            EXPECT_EQ(1.0f + 0.5f * static_cast<float>(r % 10000 - 5000) / 10000.0f, regioned->x[1]);
        else
            EXPECT_EQ(1.0f + 0.5f * 1.0f * (static_cast<float>(r % 10000) / 10000.0f), regioned->x[1]);
        // Replaying the seed and skipping the numbers of one vertex must lead to the number seen
        // after the jitter. Had vertex 0 drawn as well, mode 0 would be six numbers on instead of
        // three, and mode 1 two instead of one.
        render::seedRandom(77);
        for (int k = 0; k < c.drawsPerVertex; ++k) render::nextRandom();
        EXPECT_EQ(render::nextRandom(), afterJitter) << c.mode;
    }
}

TEST_F(ModifierTest, JitterModesTwoAndThreeMoveOnACoinToss) {
    for (int i = 0; i < 64; ++i) appendVertex(*mesh, 1.0f, 1.0f, 1.0f);
    jitter(*mesh, 2, 1.0f, 5);
    render::seedRandom(5);
    int moved = 0;
    for (int i = 0; i < 64; ++i) {
        // The loop repeats the draws of the jitter from the same seed: one number for the toss,
        // then three more only on heads. A vertex that stays uses up just the toss.
        const bool heads = render::nextRandom() % 10 < 5;
        if (heads) {
            const float dx = static_cast<float>(render::nextRandom() % 10000 - 5000) / 10000.0f;
            // The numbers for y and z are drawn and dropped, or the next vertex's toss would read
            // the wrong number.
            render::nextRandom();
            render::nextRandom();
            EXPECT_EQ(1.0f + dx, mesh->x[i]) << i;
            ++moved;
        } else {
            EXPECT_EQ(1.0f, mesh->x[i]) << i;
        }
    }
    // Guards against a check that passes because all 64 tosses fell the same way.
    EXPECT_GT(moved, 10);
    EXPECT_LT(moved, 54);
}

// ---------------------------------------------------------------- relax

TEST_F(ModifierTest, RelaxMovesVerticesWithTwoFacesToTheMeanOfTheirCentroids) {
    // A fan of two triangles around vertex 0, plus a lone triangle.
    appendVertex(*mesh, 0, 0, 0);
    appendVertex(*mesh, 3, 0, 0);
    appendVertex(*mesh, 0, 3, 0);
    appendVertex(*mesh, -3, 0, 0);
    appendVertex(*mesh, 9, 9, 9);
    appendVertex(*mesh, 12, 9, 9);
    appendVertex(*mesh, 9, 12, 9);
    face(*mesh, 0, 1, 2); // centroid (1, 1, 0)
    face(*mesh, 0, 2, 3); // centroid (-1, 1, 0)
    face(*mesh, 4, 5, 6);

    auto none = newMesh();
    *none = *mesh;
    // At 0 percent the positions must stay the same to the last bit, not just nearly equal.
    relax(*none, 0.0f);
    expectSameMesh(*mesh, *none, "0 percent");

    relax(*mesh, 100.0f);
    EXPECT_EQ(0.0f, mesh->x[0]);
    EXPECT_EQ(1.0f, mesh->y[0]);
    EXPECT_EQ(0.0f, mesh->x[2]); // vertex 2 is in both faces too: mean of (1, 1) and (-1, 1)
    EXPECT_EQ(1.0f, mesh->y[2]);
    EXPECT_EQ(3.0f, mesh->x[1]); // one face: stays
    EXPECT_EQ(9.0f, mesh->x[4]);
}

TEST_F(ModifierTest, RelaxAveragesEveryFaceOfAVertexInManyFaces) {
    // A fan of 400 faces around vertex 0: no cap on the faces a vertex averages.
    appendVertex(*mesh, 0, 0, 0);
    // This adds 401 rim vertices, numbered 1 to 401, because 400 faces need one more point than
    // there are faces. The rim lies at z = 0 up to k = 299 and at z = 3 from there on.
    for (int k = 0; k <= 400; ++k)
        appendVertex(*mesh, std::cos(0.01f * k), std::sin(0.01f * k), k < 300 ? 0.0f : 3.0f);
    for (int k = 0; k < 400; ++k) face(*mesh, 0, 1 + k, 2 + k);
    auto plain = newMesh();
    *plain = *mesh;
    relax(*mesh, 100.0f);
    // The exact comparison below also depends on the order in which the centroids are added, since
    // float sums change with it.
    relaxLiteral(*plain, 100.0f);
    expectSameMesh(*plain, *mesh, "fan");
    // Faces 299 .. 399 lift it (centroid z 1, then 2 each); the first 256 alone would leave it at 0.
    EXPECT_NEAR(201.0f / 400, mesh->z[0], 1e-6f);
}

TEST_F(ModifierTest, RelaxCountsAFaceOnceWhenTwoOfItsCornersShareTheVertex) {
    appendVertex(*mesh, 0, 0, 0);
    appendVertex(*mesh, 3, 0, 0);
    appendVertex(*mesh, 0, 6, 0);
    face(*mesh, 0, 0, 1); // centroid (1, 0, 0)
    face(*mesh, 0, 1, 2); // centroid (1, 2, 0)
    // The mean of the two centroids is (1, 1, 0). Both have x = 1, so only y can show a double
    // count.
    relax(*mesh, 100.0f);
    EXPECT_EQ(1.0f, mesh->x[0]);
    EXPECT_EQ(1.0f, mesh->y[0]); // counted twice it would be (1, 2/3)
}

// ---------------------------------------------------------------- subdivide

TEST_F(ModifierTest, SubdivideSplitsEveryFaceIntoFourSharingEdgeMidpoints) {
    struct Case {
        const char* name;
        std::vector<int> faces;
        int newVertices;
    };
    // An edge used by two faces gets one midpoint whichever way each face runs along it: six edges
    // less one shared give 5. Triangles without a common edge need all 6.
    const Case cases[] = {
        {"one triangle", {0, 1, 2}, 3},
        {"two sharing an edge", {0, 1, 2, 2, 1, 3}, 5},
        {"two sharing an edge, same direction", {0, 1, 2, 1, 2, 3}, 5},
        {"two apart", {0, 1, 2, 3, 4, 5}, 6},
    };
    for (const Case& c : cases) {
        auto m = newMesh();
        // The points lie on a parabola, so every triangle has an area and no two edges have the
        // same midpoint. Six vertices are added in every case, used or not, hence the 6 in the
        // count below.
        for (int i = 0; i < 6; ++i) appendVertex(*m, static_cast<float>(i), static_cast<float>(i * i), 1.0f);
        for (size_t k = 0; k < c.faces.size(); k += 3) face(*m, c.faces[k], c.faces[k + 1], c.faces[k + 2]);
        const int nf = m->faceCount;
        // The prediction and the face count must be taken before subdivide, which changes the mesh
        // they describe.
        EXPECT_EQ(c.newVertices, subdivideNewVertexCount(*m)) << c.name;
        ASSERT_TRUE(subdivide(*m)) << c.name;
        EXPECT_EQ(6 + c.newVertices, m->vertexCount) << c.name;
        EXPECT_EQ(4 * nf, m->faceCount) << c.name;
    }
}

TEST_F(ModifierTest, SubdivideLaysOutFacesAndCornersInOrder) {
    appendVertex(*mesh, 0, 0, 0); // A
    appendVertex(*mesh, 2, 0, 0); // B
    appendVertex(*mesh, 0, 2, 0); // C
    appendFace(*mesh, 0, 1, 2, 0, 0, 1, 0, 0, 1);
    ASSERT_TRUE(subdivide(*mesh));
    // Midpoints AB, BC, CA become vertices 3, 4, 5.
    EXPECT_EQ((std::vector<float>{1, 1, 0}), (std::vector<float>{mesh->x[3], mesh->x[4], mesh->x[5]}));
    EXPECT_EQ((std::vector<float>{0, 1, 1}), (std::vector<float>{mesh->y[3], mesh->y[4], mesh->y[5]}));
    // The middle triangle comes first, then the ones at A, B and C. Each corner triangle keeps its
    // original vertex in the position it had in the parent face, so the winding is preserved.
    EXPECT_EQ((std::vector<int>{3, 4, 5, 0, 3, 5, 3, 1, 4, 5, 4, 2}), faceList(*mesh));
    // Texture coordinates are stored per corner, in the order of the face list above. The midpoint
    // of BC, for example, gets (0.5, 0.5), the mean of (1, 0) and (0, 1).
    const std::vector<float> u = {0.5f, 0.5f, 0, 0, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f, 0};
    const std::vector<float> v = {0, 0.5f, 0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(u, std::vector<float>(mesh->u.begin(), mesh->u.begin() + 12));
    EXPECT_EQ(v, std::vector<float>(mesh->v.begin(), mesh->v.begin() + 12));
}

TEST_F(ModifierTest, SubdivideRefusesToPassTheMeshCapacity) {
    struct Case {
        const char* name;
        int vertices, faces;
    };
    // 8193 faces make 32772 faces; 65535 vertices leave no room for the 3 midpoints.
    for (const Case c : {Case{"faces", 3, 8193}, Case{"vertices", MaxMeshVertices - 1, 1}}) {
        auto m = newMesh();
        for (int i = 0; i < c.vertices; ++i) appendVertex(*m, static_cast<float>(i % 7), static_cast<float>(i), 0);
        // In the vertices case the only face is 0, 1, 65534, so it reaches the last vertex. With
        // three vertices the third corner is always 2, and some faces are degenerate.
        for (int f = 0; f < c.faces; ++f) face(*m, f % 3, (f + 1) % 3, (f + 2) % 3 == 0 ? 2 : c.vertices - 1);
        auto before = newMesh();
        *before = *m;
        // The limit must be checked before anything is written, since a refused mesh has to be
        // exactly as it was.
        EXPECT_FALSE(subdivide(*m)) << c.name;
        EXPECT_FALSE(subdivideLiteral(*m)) << c.name;
        expectSameMesh(*before, *m, c.name);
    }

    // Through the record: one line naming the record, and the rest of the model goes on.
    workMeshes[3] = MeshSlot{};
    for (int i = 0; i < 3; ++i) appendVertex(workMeshes[3], static_cast<float>(i), 0, 0);
    for (int f = 0; f < 8193; ++f) face(workMeshes[3], 0, 1, 2);
    primitiveRecords[5] = PrimitiveRecord{9, 1, {3}};
    ::testing::internal::CaptureStderr();
    // True means that the kind belongs to the modifiers, not that the work was done: the refused
    // subdivision returns it too.
    EXPECT_TRUE(runModifier(9, 5));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The message counts from one lower than the slot: the record stored at index 5 is reported as
    // record 4.
    EXPECT_NE(std::string::npos, err.find("record 4")) << err;
    EXPECT_NE(std::string::npos, err.find("skipped")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ(8193, workMeshes[3].faceCount);
}

// ---------------------------------------------------------------- weld

TEST_F(ModifierTest, WeldAtDistanceZeroJoinsOnlyExactlyEqualPositions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x0, x1;
        bool joined;
    };
    // Joining follows float comparison, not bits: 0 and -0 are equal although their bits differ,
    // and a NaN does not even equal itself.
    const Case cases[] = {
        {"equal", 1.0f, 1.0f, true},
        {"one step apart", 1.0f, std::nextafter(1.0f, 2.0f), false},
        {"signed zeros", 0.0f, -0.0f, true},
        {"NaN", nan, nan, false},
    };
    for (const Case& c : cases) {
        auto m = newMesh();
        appendVertex(*m, c.x0, 0, 0);
        appendVertex(*m, 5, 0, 0);
        appendVertex(*m, 5, 5, 0);
        appendVertex(*m, c.x1, 0, 0);
        face(*m, 0, 1, 2);
        face(*m, 3, 2, 1);
        weld(*m, 0.0f);
        // Welding only redirects face corners. The vertex that is no longer used stays in the
        // mesh, so indices held elsewhere remain valid.
        EXPECT_EQ(4, m->vertexCount) << c.name;
        EXPECT_EQ(c.joined ? 0 : 3, m->a[1]) << c.name;
        EXPECT_EQ(2, m->b[1]) << c.name;
    }
}

TEST_F(ModifierTest, WeldFollowsTheChainOfReplacementsInCornerOrder) {
    // Vertex 2 (x = 0.9) reaches vertex 0 (x = 0.5) within 0.5, and from there
    // vertex 1 (x = 0.1), which is out of its own reach: whether it gets there
    // depends on the order of the corners of the earlier face.
    struct Case {
        int a0, b0;
        int welded;
    };
    for (const Case c : {Case{0, 1, 1}, Case{1, 0, 0}}) {
        auto m = newMesh();
        appendVertex(*m, 0.5f, 0, 0);
        appendVertex(*m, 0.1f, 0, 0);
        appendVertex(*m, 0.9f, 0, 0);
        appendVertex(*m, 10, 10, 10);
        appendVertex(*m, 20, 20, 20);
        // With corners 0, 1 the moving corner goes from vertex 2 to 0 (distance 0.4) and then on
        // to 1 (again 0.4). With 1, 0 it is first held against vertex 1 at 0.8, too far, and then
        // stops at 0. Vertices 3 and 4 are too distant to take part.
        face(*m, c.a0, c.b0, 3);
        face(*m, 2, 3, 4);
        auto literal = newMesh();
        *literal = *m;
        weld(*m, 0.5f);
        weldLiteral(*literal, 0.5f);
        EXPECT_EQ(c.welded, m->a[1]) << c.a0;
        expectSameMesh(*literal, *m, "chain");
    }
}

TEST_F(ModifierTest, FastWeldRelaxAndSubdivideMatchThePlainForms) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    auto fast = newMesh(), plain = newMesh();
    const float distances[] = {0.0f, -1.0f, 1e-6f, 0.01f, 0.1f, 0.26f, 0.6f, 3.0f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 40; ++round) {
        // Sizes grow from 4 vertices and 1 face to 238 vertices and 469 faces, so the early rounds
        // also cover nearly empty meshes.
        const int vertices = 4 + round * 6, faces = 1 + round * 12;
        randomMesh(*fast, rng, vertices, faces);
        *plain = *fast;
        // Forty rounds use each of the ten distances four times, at different mesh sizes.
        // Negative, infinite and NaN distances have to match the plain form as well.
        const float d = distances[round % 10];
        weld(*fast, d);
        weldLiteral(*plain, d);
        expectSameMesh(*plain, *fast, "weld " + std::to_string(d) + " round " + std::to_string(round));

        // Each modifier gets a newly made mesh, so a difference in one cannot show up as a failure
        // of the next.
        randomMesh(*fast, rng, vertices, faces);
        *plain = *fast;
        // The values run from -10 in round 0 to 119 in round 37, so percentages below 0 and above
        // 100 are compared too.
        const float percent = static_cast<float>(round * 7 % 130) - 10.0f;
        relax(*fast, percent);
        relaxLiteral(*plain, percent);
        expectSameMesh(*plain, *fast, "relax round " + std::to_string(round));

        randomMesh(*fast, rng, vertices, faces);
        *plain = *fast;
        ASSERT_TRUE(subdivide(*fast));
        ASSERT_TRUE(subdivideLiteral(*plain));
        expectSameMesh(*plain, *fast, "subdivide round " + std::to_string(round));
    }
}

TEST_F(ModifierTest, FastWeldMatchesOnDenseMeshes) {
    struct Case {
        const char* name;
        int vertices, faces;
        float spacing, distance;
    };
    const Case cases[] = {
        // Rows 0.004 apart welded at 0.01: long chains through every cell.
        {"near neighbours", 900, 800, 0.004f, 0.01f},
        // Every vertex within reach of every other: more neighbours than are kept.
        {"all within reach", 2200, 800, 0.0001f, 1.0f},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(99);
        std::uniform_int_distribution<int> vertex(0, c.vertices - 1);
        auto m = newMesh();
        // The vertices form rows of 30: vertex 31 is in column 1 of row 1. At a spacing of 0.0001
        // all 2200 fit in less than 0.01 units, far inside the weld distance of 1.
        for (int i = 0; i < c.vertices; ++i) appendVertex(*m, c.spacing * (i % 30), c.spacing * (i / 30), 0.0f);
        // These faces use every vertex at least once, which the random ones added afterwards would
        // not ensure. The minimum keeps the last face in range: for 2200 vertices it is 2199 three
        // times.
        for (int i = 0; i < c.vertices; i += 3) face(*m, i, std::min(i + 1, c.vertices - 1), std::min(i + 2, c.vertices - 1));
        while (m->faceCount < c.faces) face(*m, vertex(rng), vertex(rng), vertex(rng));
        auto plain = newMesh();
        *plain = *m;
        weld(*m, c.distance);
        weldLiteral(*plain, c.distance);
        expectSameMesh(*plain, *m, c.name);
    }
}

// ---------------------------------------------------------------- flip, delete, texture coordinates

TEST_F(ModifierTest, FlipReversesWindingAndTwiceRestores) {
    std::mt19937 rng(7);
    randomMesh(*mesh, rng, 20, 30);
    auto original = newMesh();
    *original = *mesh;
    flip(*mesh);
    // The first and third corners change places and the second stays. The texture coordinates go
    // with their corners; those of face 4 are at indices 12 to 14.
    EXPECT_EQ(original->c[4], mesh->a[4]);
    EXPECT_EQ(original->b[4], mesh->b[4]);
    EXPECT_EQ(original->a[4], mesh->c[4]);
    EXPECT_EQ(original->u[12], mesh->u[14]);
    EXPECT_EQ(original->v[14], mesh->v[12]);
    flip(*mesh);
    expectSameMesh(*original, *mesh, "flip twice");
}

TEST_F(ModifierTest, DeleteInRegionRemovesFacesTouchingTheRegionKeepingTheRestInOrder) {
    appendVertex(*mesh, 0, 0, 0);   // inside
    appendVertex(*mesh, 5, 0, 0);   // outside
    appendVertex(*mesh, 5, 5, 0);   // outside
    appendVertex(*mesh, 1, 0, 0);   // on the xmax face: outside
    appendVertex(*mesh, 6, 6, 6);   // outside
    face(*mesh, 1, 2, 4); // kept
    face(*mesh, 1, 0, 2); // deleted
    face(*mesh, 2, 1, 0); // deleted (consecutive deletions retest the same index)
    face(*mesh, 3, 1, 2); // kept
    face(*mesh, 4, 0, 4); // deleted
    // Read before the deletion, because face 3 will then have moved to index 1. Its value there is
    // 0.9, while the deleted face 1 had 0.3, so coordinates left behind would be noticed.
    const float u3 = mesh->u[3 * 3 + 1];

    auto unchanged = newMesh();
    *unchanged = *mesh;
    // Unlike the vertex movers, which take the whole mesh when nothing is selected, deletion then
    // does nothing.
    deleteInRegion(*unchanged); // no region selected
    expectSameMesh(*mesh, *unchanged, "no region");

    defineRegion(0, Region{-1, 1, -1, 1, -1, 1});
    deleteInRegion(*mesh);
    EXPECT_EQ((std::vector<int>{1, 2, 4, 3, 1, 2}), faceList(*mesh));
    EXPECT_EQ(u3, mesh->u[3 * 1 + 1]);
    // Only faces are removed. The vertices stay, so the indices in the remaining faces need no
    // change.
    EXPECT_EQ(5, mesh->vertexCount);
}

TEST_F(ModifierTest, TextureCoordinatesFromPositionsScaleAndOffset) {
    appendVertex(*mesh, 1, 2, 3);
    appendVertex(*mesh, 4, 5, 6);
    appendVertex(*mesh, 7, 8, 9);
    face(*mesh, 0, 1, 2);
    struct Case {
        int mode;
        float u0, v0;
    };
    // The modes take u and v from x and y, from x and z, and from z and y, which the distinct
    // coordinates 1, 2, 3 of vertex 0 tell apart.
    for (const Case c : {Case{1, 1, 2}, Case{2, 1, 3}, Case{3, 3, 2}}) {
        mapUV(*mesh, c.mode);
        EXPECT_EQ(c.u0, mesh->u[0]) << c.mode;
        EXPECT_EQ(c.v0, mesh->v[0]) << c.mode;
        EXPECT_EQ(9.0f, c.mode == 2 ? mesh->v[2] : c.mode == 3 ? mesh->u[2] : 9.0f);
    }
    // Mode 4 writes nothing, so u still holds the z of vertex 0 from mode 3.
    mapUV(*mesh, 4);
    EXPECT_EQ(3.0f, mesh->u[0]);
    mapUV(*mesh, 0);
    // Dividing by 57.29577951308232 turns degrees into radians. The expected values are sin(30) *
    // 1 * 2 * 0.5 = 0.5 for u and about 0.866 for v.
    EXPECT_FLOAT_EQ(static_cast<float>(std::sin(30.0 / 57.29577951308232) * 1 * 2 * 0.5), mesh->u[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(std::cos(30.0 / 57.29577951308232) * 2 * 1 * 0.5), mesh->v[0]);

    // Maps afresh, since scaling and offset work on the stored values. Scaling comes first: u of
    // vertex 0 is 1 * 2 + 1 = 3 and v is 2 * 0.5 - 1 = 0.
    mapUV(*mesh, 1);
    scaleUV(*mesh, 2.0f, 0.5f);
    offsetUV(*mesh, 1.0f, -1.0f);
    EXPECT_EQ(3.0f, mesh->u[0]);
    EXPECT_EQ(0.0f, mesh->v[0]);
    EXPECT_EQ(15.0f, mesh->u[2]);
    EXPECT_EQ(3.0f, mesh->v[2]);
}

// ---------------------------------------------------------------- records

TEST_F(ModifierTest, RecordsDecodeParametersAndRejectBadIndices) {
    workMeshes[2] = MeshSlot{};
    appendVertex(workMeshes[2], 0.5f, 0.5f, 0.5f);
    // The first parameter is the region's index, followed by the lower and upper bound of x, y and
    // z in turn.
    primitiveRecords[1] = PrimitiveRecord{14, 7, {4, 0, 1, 0, 1, 0, 1}};
    EXPECT_TRUE(runModifier(14, 1));
    EXPECT_EQ(4, currentRegion);
    EXPECT_EQ(1.0f, regions[4].zmax);
    // The region defined just before is still selected, and the vertex at 0.5 lies inside it, so
    // the translation applies.
    primitiveRecords[2] = PrimitiveRecord{7, 4, {2.7f, 1, 2, 3}}; // mesh 2.7 is mesh 2
    EXPECT_TRUE(runModifier(7, 2));
    EXPECT_EQ(1.5f, workMeshes[2].x[0]);
    EXPECT_EQ(3.5f, workMeshes[2].z[0]);

    struct Case {
        int kind;
        float p0;
    };
    // The accepted ranges are 0 to 15 for defining a region, -1 to 15 for selecting one, where -1
    // means none, and 0 to 9 for a mesh. Each value here is just outside its range.
    for (const Case c : {Case{14, 16}, Case{14, -1}, Case{15, -2}, Case{15, 16}, Case{7, 10}, Case{12, -1}}) {
        primitiveRecords[3] = PrimitiveRecord{c.kind, 4, {c.p0, 1, 1, 1}};
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(runModifier(c.kind, 3));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("record 2")) << c.kind << " " << c.p0;
        // A rejected record must leave the earlier selection in place, even when its kind would
        // normally change it.
        EXPECT_EQ(4, currentRegion);
    }

    // A face on a vertex the mesh does not have: kinds reading positions through faces skip the record.
    workMeshes[2].faceCount = 0;
    // The mesh has a single vertex, so index 1 in the third corner points past its end.
    appendFace(workMeshes[2], 0, 0, 1, 0, 0, 0, 0, 0, 0);
    for (int kind : {9, 10, 11, 17, 18}) {
        primitiveRecords[3] = PrimitiveRecord{kind, 2, {2, 1}};
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(runModifier(kind, 3));
        EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("beyond")) << kind;
        // The unchanged counts show that the record was skipped before any face was split or
        // removed.
        EXPECT_EQ(1, workMeshes[2].faceCount);
        EXPECT_EQ(1, workMeshes[2].vertexCount);
    }

    // These kinds do not belong to the modifiers, so the function returns false and the caller can
    // tell them from records it has handled.
    for (int kind : {0, 5, 16, 20, 23, 32, 40, -1})
        EXPECT_FALSE(runModifier(kind, 3)) << kind;
}

} // namespace
} // namespace models
