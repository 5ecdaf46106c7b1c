// models/primitives: the kind table, the record dispatcher and the shape
// generators and mesh combiners. Geometry only: nothing here touches GL.
//
// Sections: kind table | dispatch | shared helpers | generators | combiners | extrude
#include "models/primitives.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "models/mesh_algorithms.h"
#include "models/modifiers.h"
#include "models/voxels.h"
#include "render/numeric.h"
#include "render/random.h"

namespace models {

// ---------------------------------------------------------------- kind table

namespace {

using R = ParameterRole;
constexpr R V = R::Value;
constexpr R M = R::WorkMesh;

// Each row must agree with itself: checkIndices walks the parameter count and reads a role for
// every one of those positions. Roles are listed only as far as the last index parameter, and the
// entries left out keep the role type's zero value. Numbers may have gaps and rows may stand in
// any order, because both lookups scan the table from the top.
const PrimitiveKindInfo kindTable[] = {
    {0, "plane", 3, {"mesh", "width", "depth"}, {M}},
    {1, "box", 4, {"mesh", "sizeX", "sizeY", "sizeZ"}, {M}},
    {2, "cylinder", 5, {"mesh", "height", "radiusX", "radiusZ", "segments"}, {M}},
    {3, "cone", 4, {"mesh", "height", "radius", "segments"}, {M}},
    {4, "sphere", 6, {"mesh", "radiusX", "radiusY", "radiusZ", "segments", "rings"}, {M}},
    {5, "torus", 5, {"mesh", "rings", "segments", "ringRadius", "tubeRadius"}, {M}},
    {6, "rotate", 5, {"mesh", "axisX", "axisY", "axisZ", "angle"}, {M}},
    {7, "translate", 4, {"mesh", "x", "y", "z"}, {M}},
    {8, "scale", 4, {"mesh", "x", "y", "z"}, {M}},
    {9, "subdivide", 1, {"mesh"}, {M}},
    {10, "relax", 2, {"mesh", "percent"}, {M}},
    {11, "weld", 2, {"mesh", "distance"}, {M}},
    {12, "flip", 1, {"mesh"}, {M}},
    {13, "jitter", 4, {"mesh", "mode", "amount", "seed"}, {M}},
    {14, "defineRegion", 7, {"region", "xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}, {R::Region}},
    {15, "selectRegion", 1, {"region"}, {R::RegionOrNone}},
    {16, "import", 2, {"mesh", "fileMesh"}, {M, R::FileMesh}},
    {17, "mapUV", 2, {"mesh", "mode"}, {M}},
    {18, "deleteInRegion", 1, {"mesh"}, {M}},
    {19, "mirrorCopy", 5, {"mesh", "axis", "offsetX", "offsetY", "offsetZ"}, {M}},
    {21, "scaleUV", 3, {"mesh", "u", "v"}, {M}},
    {22, "array", 12,
     {"mesh", "copies", "offsetX", "offsetY", "offsetZ", "scaleX", "scaleY", "scaleZ", "angleX", "angleY", "angleZ",
      "order"},
     {M}},
    {24, "extrude", 12,
     {"mesh", "mode", "seed", "length", "twistMode", "angleX", "angleY", "angleZ", "growthX", "growthY", "growthZ",
      "push"},
     {M}},
    {25, "offsetUV", 3, {"mesh", "u", "v"}, {M}},
    {26, "wave", 8,
     {"mesh", "amplitudeX", "amplitudeY", "amplitudeZ", "frequencyX", "frequencyY", "frequencyZ", "phase"},
     {M}},
    {27, "instance", 5, {"shapeMesh", "pointsMesh", "targetMesh", "clear", "weld"}, {M, M, M}},
    {28, "clear", 1, {"mesh"}, {M}},
    {29, "copy", 2, {"sourceMesh", "destinationMesh"}, {M, M}},
    {32, "voxelAdd", 1, {"amount"}, {V}},
    {33, "voxelBlur", 1, {"passes"}, {V}},
    {34, "voxelFractal", 7,
     {"offsetX", "offsetZ", "zoom", "realScale", "imaginaryScale", "sliceScale", "constantOffset"},
     {V}},
    {35, "voxelBall", 4, {"x", "y", "z", "strength"}, {V}},
    {37, "voxelReset", 1, {"unused"}, {V}},
    {38, "voxelSurface", 3, {"marginX", "marginY", "marginZ"}, {V}},
    {39, "voxelWorms", 5, {"count", "seed", "strength", "mode", "time"}, {V}},
    {40, "voxelStamp", 2, {"mesh", "radius"}, {M}},
};

} // namespace

// Answers null for a number with no row, such as 20 or 23. Callers have to allow for that:
// checkIndices lets such a kind through unchecked, and primitiveKindName makes up a label for it.
const PrimitiveKindInfo* primitiveKindInfo(int kind) {
    for (const PrimitiveKindInfo& info : kindTable)
        if (info.kind == kind) return &info;
    return nullptr;
}

// The match is exact, case included. No row has a negative number, so -1 can't be mistaken for a
// kind.
int primitiveKindByName(const char* name) {
    for (const PrimitiveKindInfo& info : kindTable)
        if (!std::strcmp(info.name, name)) return info.kind;
    return -1;
}

const char* primitiveKindName(int kind) {
    if (const PrimitiveKindInfo* info = primitiveKindInfo(kind)) return info->name;
    // One buffer serves every kind without a row, so the text lasts only until the next such call.
    // Two unknown kinds named in the same print call would both show the later number. Names from
    // the table stay valid.
    static char unnamed[24];
    std::snprintf(unnamed, sizeof unnamed, "kind %d", kind);
    return unnamed;
}

// Records store every parameter as a float, so an index loses its fraction here: 2.9 names mesh 2.
// The dispatcher's range check truncates the same way and therefore tests the very index that is
// used later.
int meshParameter(const PrimitiveRecord& record, int p) { return render::truncToInt32(record.params[p]); }

// ---------------------------------------------------------------- shared helpers

namespace {

constexpr double DegreesPerRadian = render::RadiansPerDegreeDivisor;

double sinDegrees(double d) { return std::sin(d / DegreesPerRadian); }
double cosDegrees(double d) { return std::cos(d / DegreesPerRadian); }

// Number of integers i >= start with float(i) < bound: how often a loop
// "for (i = start; i < bound; i++)" over a float bound runs. Huge bounds give a
// count far beyond any capacity rather than overflowing, small enough that the
// product of two counts, doubled, still fits.
inline constexpr int64_t HugeCount = int64_t{1} << 30;
// A fractional bound counts the integer just below it: 3.5 from 0 gives ceil 4, for i = 0, 1, 2,
// 3, while 3.0 gives 3. The first test is written with a negation so that a NaN bound gives 0 as
// well. The generators size their room checks and their loops from the same counts, so the two
// can't drift apart.
int64_t countBelow(float bound, int start) {
    if (!(bound > static_cast<float>(start))) return 0;
    if (bound > 1.0e9f) return HugeCount;
    return static_cast<int64_t>(std::ceil(static_cast<double>(bound))) - start;
}

int intParameter(const PrimitiveRecord& record, int p) { return render::truncToInt32(record.params[p]); }

// Has to run before the first append, with the exact number of vertices and faces the record will
// add. A refused record then leaves its mesh untouched, so a record runs whole or not at all. The
// counts are 64-bit because a recipe can ask for far more than an int holds.
bool checkRoom(int recordIndex, const MeshSlot& mesh, int meshIndex, int64_t vertices, int64_t faces) {
    if (meshHasRoom(mesh, vertices, faces)) return true;
    reportSkippedRecord(recordIndex,
                        "mesh %d would hold %lld vertices and %lld faces, more than %d and %d", meshIndex,
                        static_cast<long long>(mesh.vertexCount + vertices),
                        static_cast<long long>(mesh.faceCount + faces), MaxMeshVertices, MaxMeshFaces);
    return false;
}

render::Vec3 subtract(const render::Vec3& p, const render::Vec3& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
render::Vec3 add(const render::Vec3& p, const render::Vec3& q) { return {p[0] + q[0], p[1] + q[1], p[2] + q[2]}; }

constexpr render::Vec3 AxisX{1, 0, 0};
constexpr render::Vec3 AxisY{0, 1, 0};
constexpr render::Vec3 AxisZ{0, 0, 1};

} // namespace

// Splits p into a part along the axis and a part across it: the cross product is weighted by the
// sine, the across part by the cosine, and the along part is kept. Turning (1, 0, 0) by 90 degrees
// about y gives (0, 0, -1). The axis is used as given, not normalised, so only a unit axis gives a
// pure rotation, and a zero axis sends every point to the origin.
render::Vec3 rotateAboutAxis(const render::Vec3& p, const render::Vec3& axis, float angleDegrees) {
    const double s = sinDegrees(angleDegrees), c = cosDegrees(angleDegrees);
    const double ux = axis[0], uy = axis[1], uz = axis[2];
    const double x = p[0], y = p[1], z = p[2];
    const double dot = ux * x + uy * y + uz * z;
    return {static_cast<float>((uy * z - uz * y) * s + ((uy * uy + uz * uz) * x - (uy * y + uz * z) * ux) * c + ux * dot),
            static_cast<float>((uz * x - ux * z) * s + ((uz * uz + ux * ux) * y - (uz * z + ux * x) * uy) * c + uy * dot),
            static_cast<float>((ux * y - uy * x) * s + ((ux * ux + uy * uy) * z - (ux * x + uy * y) * uz) * c + uz * dot)};
}

// Reads the three corners without a range check, so the face's indices must already be valid.
render::Vec3 faceCentroid(const MeshSlot& mesh, int face) {
    const int a = mesh.a[face], b = mesh.b[face], c = mesh.c[face];
    return {(mesh.x[a] + mesh.x[b] + mesh.x[c]) / 3.0f, (mesh.y[a] + mesh.y[b] + mesh.y[c]) / 3.0f,
            (mesh.z[a] + mesh.z[b] + mesh.z[c]) / 3.0f};
}

// ---------------------------------------------------------------- generators

namespace {

void plane(MeshSlot& mesh, float w, float d) {
    // The mesh may already hold geometry from earlier records. Every generator therefore offsets
    // its face indices by the vertex count it found on entry.
    const int base = mesh.vertexCount;
    appendVertex(mesh, w / 2, 0, -d / 2);
    appendVertex(mesh, -w / 2, 0, -d / 2);
    appendVertex(mesh, -w / 2, 0, d / 2);
    appendVertex(mesh, w / 2, 0, d / 2);
    // The two triangles share the diagonal from vertex 0 to vertex 2. With positive width and
    // depth, both wind so that the right-hand normal points to +y.
    appendFace(mesh, base + 0, base + 1, base + 2, 1, 0, 0, 0, 0, 1);
    appendFace(mesh, base + 2, base + 3, base + 0, 0, 1, 1, 1, 1, 0);
}

void box(MeshSlot& mesh, float sx, float sy, float sz) {
    const int base = mesh.vertexCount;
    // The loop order fixes the numbering the face table relies on: corner index = 4i + 2j + l,
    // with 1 meaning the positive side. Corner 5 is thus i = 1, j = 0, l = 1, at (+x, -y, +z).
    // Reordering these loops would scramble every face.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l)
                appendVertex(mesh, i ? sx / 2 : -sx / 2, j ? sy / 2 : -sy / 2, l ? sz / 2 : -sz / 2);
    struct BoxFace {
        int a, b, c;
        float uv[6];
    };
    static constexpr BoxFace faces[12] = {
        {0, 1, 2, {0, 0, 0, 1, 1, 0}}, {1, 3, 2, {0, 1, 1, 1, 1, 0}}, {7, 6, 2, {0, 1, 0, 0, 1, 0}},
        {2, 3, 7, {1, 0, 1, 1, 0, 1}}, {4, 6, 7, {0, 0, 1, 0, 1, 1}}, {7, 5, 4, {1, 1, 0, 1, 0, 0}},
        {0, 4, 5, {1, 0, 0, 0, 0, 1}}, {0, 5, 1, {1, 0, 0, 1, 1, 1}}, {6, 4, 0, {0, 1, 1, 1, 1, 0}},
        {2, 6, 0, {0, 0, 0, 1, 1, 0}}, {1, 5, 7, {1, 0, 1, 1, 0, 1}}, {1, 7, 3, {1, 0, 0, 1, 0, 0}},
    };
    for (const BoxFace& f : faces)
        appendFace(mesh, base + f.a, base + f.b, base + f.c, f.uv[0], f.uv[1], f.uv[2], f.uv[3], f.uv[4], f.uv[5]);
}

void cylinder(MeshSlot& mesh, float h, float rx, float rz, int n) {
    const int base = mesh.vertexCount;
    // Layout: top centre, bottom centre, then n top ring vertices and n bottom ones. For n = 6 and
    // base 0, the top ring is 2 to 7 and the bottom ring 8 to 13. With n of 0 or less only the two
    // centres are made, which is what the room check plans for.
    appendVertex(mesh, 0, h / 2, 0);
    appendVertex(mesh, 0, -h / 2, 0);
    for (int ring = 0; ring < 2; ++ring) {
        const float y = ring == 0 ? h / 2 : -h / 2;
        for (int k = 0; k < n; ++k) {
            const double theta = k * 360.0 / n;
            appendVertex(mesh, static_cast<float>(rx * sinDegrees(theta)), y,
                         static_cast<float>(rz * cosDegrees(theta)));
        }
    }
    const int top = base, bottom = base + 1;
    for (int k = 0; k < n; ++k) {
        // The last segment joins back to ring vertex 0, but the texture coordinate below uses k +
        // 1 unwrapped. It therefore ends at u = 1 instead of running backwards to 0 across the
        // seam.
        const int k1 = k + 1 == n ? 0 : k + 1;
        const int tk = base + 2 + k, tk1 = base + 2 + k1;
        const int bk = base + 2 + n + k, bk1 = base + 2 + n + k1;
        const float u0 = static_cast<float>(k) / n, u1 = static_cast<float>(k + 1) / n;
        appendFace(mesh, bk1, tk1, tk, u1, 1, u1, 0, u0, 0);
        appendFace(mesh, tk, bk, bk1, u0, 0, u0, 1, u1, 1);
        appendFace(mesh, tk, tk1, top, u0, 0, u1, 0, 0, 1);
        appendFace(mesh, bk1, bk, bottom, u0, 1, u1, 1, 0, 0);
    }
}

struct ConeCounts {
    int64_t ring, steps;
};
// For n = 4.5 the ring has vertices 0 to 4, so 5, and the steps run from 1 while s < 5.5, also 5.
// Step 5 is the first with s >= n and wraps to vertex 0. The vertices stand 80 degrees apart,
// which leaves 40 degrees for the last wedge.
ConeCounts coneCounts(float n) { return {countBelow(n, 0), countBelow(n + 1.0f, 1)}; }

// A fractional segment count closes the ring on its last step (a narrower last
// wedge), where whole counts close it at step n: the wrap is taken at s >= n.
void cone(MeshSlot& mesh, float h, float r, float n) {
    const ConeCounts counts = coneCounts(n);
    const int base = mesh.vertexCount;
    const int apex = base, bottom = base + 1;
    // The cone stands on y = 0 with its apex at h, unlike the cylinder and the box, which are
    // centred on the origin.
    appendVertex(mesh, 0, h, 0);
    appendVertex(mesh, 0, 0, 0);
    for (int k = 0; k < counts.ring; ++k) {
        const float theta = static_cast<float>(k) / n * 360.0f;
        appendVertex(mesh, static_cast<float>(r * sinDegrees(theta)), 0, static_cast<float>(r * cosDegrees(theta)));
    }
    // Texture u is divided by n + 1, not n. For n = 4 the steps cover 0.2 to 0.4, then on to 0.8
    // to 1.0, so the last step ends at exactly 1.
    const float n1 = n + 1.0f;
    for (int s = 1; s <= counts.steps; ++s) {
        const int sWrapped = static_cast<float>(s) >= n ? 0 : s;
        const int previous = base + 2 + (s - 1), current = base + 2 + sWrapped;
        const float us = static_cast<float>(s) / n1, us1 = static_cast<float>(s + 1) / n1;
        // Each step makes one side triangle and one base triangle, the 2 * steps faces the room
        // check counts. They name the shared ring edge in opposite directions, so both sides of
        // the cone wind consistently.
        appendFace(mesh, apex, previous, current, 0.5f, 0, us, 1, us1, 1);
        appendFace(mesh, current, previous, bottom, us1, 0, us, 0, 0.5f, 1);
    }
}

struct SphereCounts {
    int64_t rings, perRing, columns, rows;
    int64_t vertices() const { return rings * perRing; }
    int64_t faces() const { return 2 * columns * rows; }
};
// For 8 segments and 6 rings: 7 rings of 10 vertices make 70 vertices, and 9 columns by 6 rows
// make 108 faces. The columns run one past the segment count because j = segments is included.
// These counts both plan the room and drive the loops in sphere, so a change to one has to be made
// in the other.
SphereCounts sphereCounts(float segments, float rings) {
    SphereCounts c{};
    c.rings = countBelow(rings + 1.0f, 0);
    c.perRing = countBelow(segments + 2.0f, 0);
    // j = 0 .. while j <= segments
    c.columns = segments >= 0.0f ? (segments > 1.0e9f ? HugeCount
                                                       : static_cast<int64_t>(std::floor(segments)) + 1)
                                 : 0;
    // Each row reaches the ring after it: a ring count so small that rings + 1
    // rounds to 1 has one ring and no row.
    c.rows = std::min(countBelow(rings, 0), std::max<int64_t>(c.rings - 1, 0));
    return c;
}

// Rings run pole to pole with s + 2 vertices each (the last two repeat the first
// two angles); the row next to the far pole folds onto one pole vertex, and a
// closing weld joins every coincident vertex of the mesh. A fractional ring
// count has no row ending exactly at the pole, so nothing folds there.
void sphere(MeshSlot& mesh, float rx, float ry, float rz, float s, float r) {
    const SphereCounts counts = sphereCounts(s, r);
    const int base = mesh.vertexCount;
    const int stride = static_cast<int>(counts.perRing);
    // A count of zero on one side makes nothing however large the other: skip the walk.
    for (int i = 0; counts.perRing > 0 && i < counts.rings; ++i) {
        // Half of 360 / r per ring, so ring 0 is at the pole with +ry and ring r at the other one.
        // With r = 6 the rings stand 30 degrees apart.
        const float phi = 360.0f / r * static_cast<float>(i) * 0.5f;
        const double sinPhi = sinDegrees(phi), cosPhi = cosDegrees(phi);
        for (int j = 0; j < counts.perRing; ++j) {
            const float theta = 360.0f / s * static_cast<float>(j);
            appendVertex(mesh, static_cast<float>(rx * sinDegrees(theta) * sinPhi), static_cast<float>(ry * cosPhi),
                         static_cast<float>(rz * cosDegrees(theta) * sinPhi));
        }
    }
    auto vertex = [&](int i, int j) { return base + i * stride + j; };
    for (int j = 0; counts.rows > 0 && j < counts.columns; ++j) {
        // With s = 8, column 7 ends at vertex 8, which repeats the angle of vertex 0. Column 8
        // then goes from vertex 8 back to vertex 0 and has practically no width.
        const int j1 = static_cast<float>(j + 1) > s ? 0 : j + 1;
        const float uj = static_cast<float>(j) / s, uj1 = static_cast<float>(j + 1) / s;
        for (int i = 0; i < counts.rows; ++i) {
            const bool lastRow = static_cast<float>(i + 1) == r;
            // In the last row both far corners become this one vertex. The second triangle of the
            // pair then names it twice and has no area, but it is still appended, which keeps the
            // face count equal to the planned 2 * columns * rows.
            const int pole = vertex(i + 1, 1);
            const int nextJ1 = lastRow ? pole : vertex(i + 1, j1);
            const int nextJ = lastRow ? pole : vertex(i + 1, j);
            // Texture v runs downwards from 0 at the first ring to -1 at the far pole, so this
            // mapping counts on the texture repeating.
            const float vi = -static_cast<float>(i) / r, vi1 = -static_cast<float>(i + 1) / r;
            appendFace(mesh, nextJ1, vertex(i, j1), vertex(i, j), uj1, vi1, uj1, vi, uj, vi);
            appendFace(mesh, nextJ, nextJ1, vertex(i, j), uj, vi1, uj1, vi1, uj, vi);
        }
    }
    weldCoincident(mesh);
}

struct TorusCounts {
    int64_t rows, columns, faceRings, faceSegments;
    int64_t faces() const { return 2 * faceRings * faceSegments; }
};
// For 12 rings and 8 segments: 14 rows by 9 columns make 126 vertices, and 12 by 8 cells make 192
// faces. The faces use rows 1 to 12 and columns 0 to 7 only. The spare row and column vertices
// still count towards the room check, and they matter to later records that go by vertices, such
// as instance.
TorusCounts torusCounts(float rings, float segments) {
    return {countBelow(rings + 2.0f, 0), countBelow(segments + 1.0f, 0), countBelow(rings + 1.0f, 1),
            countBelow(segments, 0)};
}
// Torus vertices are indexed through a 256 x 256 table, which bounds rings and segments.
inline constexpr int TorusTableSize = 256;

void torus(MeshSlot& mesh, float rings, float segments, float ringRadius, float tubeRadius) {
    const TorusCounts counts = torusCounts(rings, segments);
    const int base = mesh.vertexCount;
    const int columns = static_cast<int>(counts.columns);
    for (int i = 0; i < counts.rows; ++i) {
        // Row 0 takes `rings` full turns instead of angle 0. With a whole count that is the same
        // direction, give or take rounding. Column 0 does the same with segments below.
        const float fi = i == 0 ? rings : static_cast<float>(i) / rings;
        const float angleA = 360.0f * fi;
        for (int j = 0; j < columns; ++j) {
            const float gj = j == 0 ? segments : static_cast<float>(j) / segments;
            const float angleB = 360.0f * gj + 45.0f;
            const double radius = ringRadius + tubeRadius * sinDegrees(angleB);
            appendVertex(mesh, static_cast<float>(sinDegrees(angleA) * radius),
                         static_cast<float>(tubeRadius * cosDegrees(angleB)),
                         static_cast<float>(cosDegrees(angleA) * radius));
        }
    }
    auto vertex = [&](int i, int j) { return base + i * columns + j; };
    // Rows are joined starting from row 1, not 0, and the last one wraps to row 1. With 12 rings,
    // row 12 at 360 degrees connects to row 1 at 30 degrees.
    for (int i = 1; i <= counts.faceRings; ++i) {
        const int i1 = static_cast<float>(i + 1) > rings ? 1 : i + 1;
        const float ui = static_cast<float>(i) / rings, ui1 = static_cast<float>(i + 1) / rings;
        for (int j = 0; j < counts.faceSegments; ++j) {
            // With 8 segments, j = 7 gives 8 > 7 and wraps to column 0. The texture coordinates
            // use the unwrapped jn, so they run on past the seam instead of jumping back.
            const int j1 = static_cast<float>(j + 1) > segments - 1.0f ? 0 : j + 1;
            const int jn = j + 1;
            const float vj = static_cast<float>(jn) / segments, vj1 = static_cast<float>(jn + 1) / segments;
            appendFace(mesh, vertex(i1, j1), vertex(i1, j), vertex(i, j), ui1, vj1, ui1, vj, ui, vj);
            appendFace(mesh, vertex(i, j1), vertex(i1, j1), vertex(i, j), ui, vj1, ui1, vj1, ui, vj);
        }
    }
}

// ---------------------------------------------------------------- combiners

void importMesh(MeshSlot& mesh, const MeshSlot& file) {
    const int base = mesh.vertexCount;
    for (int i = 0; i < file.vertexCount; ++i) appendVertex(mesh, file.x[i], file.y[i], file.z[i]);
    for (int f = 0; f < file.faceCount; ++f) {
        // Texture coordinates are stored three per face, one for each corner, not per vertex. Face
        // f owns entries 3f to 3f + 2 in both u and v. The v values are turned over on import, so
        // 0.25 in the file becomes 0.75.
        const int k = 3 * f;
        appendFace(mesh, base + file.a[f], base + file.b[f], base + file.c[f], file.u[k], 1.0f - file.v[k],
                   file.u[k + 1], 1.0f - file.v[k + 1], file.u[k + 2], 1.0f - file.v[k + 2]);
    }
}

// Reflects first and offsets afterwards: on axis 0 with offset 10, x = 3 lands at 7. An axis other
// than 0, 1 or 2 reflects nothing, yet the copy is still made and its faces are still reversed.
void mirrorCopy(MeshSlot& mesh, int axis, float ox, float oy, float oz) {
    // Both counts are taken before anything is appended. Testing the live counts in the loops
    // would chase the copy's own vertices and never reach the end.
    const int nv = mesh.vertexCount, nf = mesh.faceCount;
    for (int k = 0; k < nv; ++k) {
        const float x = axis == 0 ? -mesh.x[k] : mesh.x[k];
        const float y = axis == 1 ? -mesh.y[k] : mesh.y[k];
        const float z = axis == 2 ? -mesh.z[k] : mesh.z[k];
        appendVertex(mesh, x + ox, y + oy, z + oz);
    }
    for (int k = 0; k < nf; ++k) {
        const int c = 3 * k;
        // A reflection turns each triangle's winding round, so the corners are written as c, b, a
        // to face outwards again. The texture coordinates swap with them, so each stays with its
        // own corner.
        appendFace(mesh, nv + mesh.c[k], nv + mesh.b[k], nv + mesh.a[k], mesh.u[c + 2], mesh.v[c + 2], mesh.u[c + 1],
                   mesh.v[c + 1], mesh.u[c], mesh.v[c]);
    }
}

// Every copy is made from the original vertices, not from the copy before it, so rounding doesn't
// build up along the array. Copy c gets c times the offset and the angles, and the scale to the
// power c. With scale 0.5 and offset 2, copy 3 puts x at 0.125x + 6 before any turning.
void arrayCopies(MeshSlot& mesh, const PrimitiveRecord& rec, int copies) {
    const float* p = rec.params.data();
    const int order = intParameter(rec, 11);
    const int nv = mesh.vertexCount, nf = mesh.faceCount;
    for (int c = 1; c <= copies; ++c) {
        const double gx = std::pow(static_cast<double>(p[5]), c), gy = std::pow(static_cast<double>(p[6]), c),
                     gz = std::pow(static_cast<double>(p[7]), c);
        auto step = [&](const render::Vec3& q) -> render::Vec3 {
            return {static_cast<float>(c * p[2] + gx * q[0]), static_cast<float>(c * p[3] + gy * q[1]),
                    static_cast<float>(c * p[4] + gz * q[2])};
        };
        for (int k = 0; k < nv; ++k) {
            render::Vec3 q = vertexPosition(mesh, k);
            // Order 1 scales and moves before turning, so the offset itself swings round and
            // copies can form an arc. Order 0 turns each copy in place first and then moves it
            // along a straight line. Any other value applies the rotations alone.
            if (order == 1) q = step(q);
            q = rotateAboutAxis(q, AxisX, c * p[8]);
            q = rotateAboutAxis(q, AxisY, c * p[9]);
            q = rotateAboutAxis(q, AxisZ, c * p[10]);
            if (order == 0) q = step(q);
            appendVertex(mesh, q[0], q[1], q[2]);
        }
        for (int k = 0; k < nf; ++k) {
            const int u = 3 * k;
            // Each copy adds exactly nv vertices, so copy c starts at nv * c. With 8 vertices,
            // corner 5 of copy 2 is vertex 21.
            appendFace(mesh, nv * c + mesh.a[k], nv * c + mesh.b[k], nv * c + mesh.c[k], mesh.u[u], mesh.v[u],
                       mesh.u[u + 1], mesh.v[u + 1], mesh.u[u + 2], mesh.v[u + 2]);
        }
    }
}

void instance(const MeshSlot& shape, const MeshSlot& points, MeshSlot& target) {
    // The last vertex of the points mesh gets no copy, so 5 points give 4 copies. The room check
    // in runGenerator counts vertexCount - 1 in the same way, and both have to change together.
    for (int p = 0; p + 1 < points.vertexCount; ++p) {
        const render::Vec3 o = vertexPosition(points, p);
        for (int f = 0; f < shape.faceCount; ++f) {
            const render::Vec3 pa = add(vertexPosition(shape, shape.a[f]), o);
            const render::Vec3 pb = add(vertexPosition(shape, shape.b[f]), o);
            const render::Vec3 pc = add(vertexPosition(shape, shape.c[f]), o);
            // Every copied face gets three vertices of its own, even where the shape shares them.
            // A shape of 12 faces therefore adds 36 vertices per point. The record's weld
            // parameter is what joins them again afterwards.
            const int a = appendVertex(target, pa[0], pa[1], pa[2]);
            const int b = appendVertex(target, pb[0], pb[1], pb[2]);
            const int c = appendVertex(target, pc[0], pc[1], pc[2]);
            const int k = 3 * f;
            appendFace(target, a, b, c, shape.u[k], shape.v[k], shape.u[k + 1], shape.v[k + 1], shape.u[k + 2],
                       shape.v[k + 2]);
        }
    }
}

void copyMesh(const MeshSlot& source, MeshSlot& destination) {
    // Replaces the destination's contents instead of appending, so unlike the other combiners it
    // needs no room check.
    if (&source != &destination) destination = source;
}

// ---------------------------------------------------------------- extrude

struct ExtrudeParameters {
    int mode, seed, length, twistMode;
    float angle[3], growth[3], push;
};

ExtrudeParameters extrudeParameters(const PrimitiveRecord& rec) {
    ExtrudeParameters e{};
    e.mode = intParameter(rec, 1);
    e.seed = intParameter(rec, 2);
    // The length counts rings including the face's own, so a recipe length of 3 becomes 4 rings
    // and 3 new ones. The addition is done with wrapAdd because the parameter may be the largest
    // int, where a plain + 1 would overflow.
    e.length = render::wrapAdd(intParameter(rec, 3), 1);
    e.twistMode = intParameter(rec, 4);
    for (int i = 0; i < 3; ++i) {
        e.angle[i] = rec.params[5 + i];
        e.growth[i] = rec.params[8 + i];
    }
    e.push = rec.params[11];
    return e;
}

// The per-ring angles of twist mode 3, drawn after srand(seed + face); the same
// draws are made for each of the ring's three vertices, so all three turn alike.
render::Vec3 wanderingAngles(const ExtrudeParameters& e, int face, int step) {
    // The reseed repeats for every ring of the face, so each ring draws the same numbers and only
    // `step` changes. The angles then sway smoothly along the tube instead of jumping at random.
    render::seedRandom(static_cast<uint32_t>(render::wrapAdd(e.seed, face)));
    const int r0 = render::nextRandom() % 360;
    const double g = (render::nextRandom() % 170 + 10) / 100.0;
    // The step adds 10 percent of a turn. With a draw remainder of 50, step 1 gives 60 * 360 / 100
    // = 216 degrees and step 2 gives 252. The sway repeats every ten rings.
    const int tx = (render::nextRandom() % 100 + 10 * step) * 360 / 100;
    const double ax = sinDegrees(r0 + tx) * g * e.angle[0];
    const int ty = (render::nextRandom() % 100 + 10 * step) * 360 / 100;
    const double ay = sinDegrees(-(r0 + ty)) * g * e.angle[1];
    const int tz = (render::nextRandom() % 100 + 10 * step) * 360 / 100;
    const double az = cosDegrees(r0 + tz) * g * e.angle[2];
    return {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(az)};
}

// Grows face f into a tube of `rings` rings. With apply false nothing is
// written: only the counts are added up and the random draws made, so a
// planning pass leaves the generator exactly where the real pass will.
void extrudeFace(MeshSlot& mesh, const ExtrudeParameters& e, int f, int rings, const render::Vec3& centroid,
                 bool apply, int64_t& addedVertices, int64_t& addedFaces) {
    if (rings < 2) return;
    // Each new ring costs three vertices and six side faces, so 4 rings add 9 and 18. The sums are
    // 64-bit because a recipe may ask for billions of rings, which the planning pass has to count
    // without overflowing.
    addedVertices += 3 * int64_t{rings - 1};
    addedFaces += 6 * int64_t{rings - 1};
    if (!apply) {
        // The last ring's reseed and five draws fix the generator's state; the
        // angles themselves do not matter here (and rings may be absurdly many).
        if (e.twistMode == 3) {
            render::seedRandom(static_cast<uint32_t>(render::wrapAdd(e.seed, f)));
            for (int draw = 0; draw < 5; ++draw) render::nextRandom();
        }
        return;
    }
    const int c3 = 3 * f;
    const float uA[2] = {mesh.u[c3], mesh.v[c3]}, uB[2] = {mesh.u[c3 + 1], mesh.v[c3 + 1]},
                uC[2] = {mesh.u[c3 + 2], mesh.v[c3 + 2]};
    render::Vec3 corner[3] = {vertexPosition(mesh, mesh.a[f]), vertexPosition(mesh, mesh.b[f]),
                              vertexPosition(mesh, mesh.c[f])};
    render::Vec3 normal = faceNormal(corner[0], corner[1], corner[2]);
    // Twist mode 0 turns the rings about the model's origin, and the other modes about the face's
    // centroid. Above mode 1 the centre also moves along with the tube, as set at the end of each
    // ring.
    render::Vec3 centre = e.twistMode != 0 ? centroid : render::Vec3{0, 0, 0};
    int qa = mesh.a[f], qb = mesh.b[f], qc = mesh.c[f];
    int ra = qa, rb = qb, rc = qc;
    for (int s = 1; s < rings; ++s) {
        int ring[3];
        for (int k = 0; k < 3; ++k) {
            const render::Vec3& K = corner[k];
            double position[3];
            for (int axis = 0; axis < 3; ++axis)
                position[axis] = std::pow(static_cast<double>(e.growth[axis]), s) * K[axis] +
                                 s * e.push * normal[axis];
            // The untwisted position is stored first and then turned in place below. Only these
            // newly appended vertices ever move; the mesh's existing vertices stay put, so
            // neighbouring faces keep their shape.
            ring[k] = appendVertex(mesh, static_cast<float>(position[0]), static_cast<float>(position[1]),
                                   static_cast<float>(position[2]));
        }
        // Up to twist mode 1 each ring is built from the original corners, so the angle has to
        // grow with s. In the higher modes the corners already carry the earlier turns, so a fixed
        // angle per ring is enough to keep twisting.
        render::Vec3 angles;
        if (e.twistMode <= 1)
            angles = {s * e.angle[0], s * e.angle[1], s * e.angle[2]};
        else if (e.twistMode != 3)
            angles = {e.angle[0], e.angle[1], e.angle[2]};
        else
            angles = wanderingAngles(e, f, s);
        for (const int i : ring) {
            render::Vec3 q = subtract(vertexPosition(mesh, i), centre);
            q = rotateAboutAxis(q, AxisX, angles[0]);
            q = rotateAboutAxis(q, AxisY, angles[1]);
            q = rotateAboutAxis(q, AxisZ, angles[2]);
            q = add(q, centre);
            mesh.x[i] = q[0];
            mesh.y[i] = q[1];
            mesh.z[i] = q[2];
        }
        ra = ring[0];
        rb = ring[1];
        rc = ring[2];
        // The next ring starts from this one instead of from the original face, so the tube bends
        // as it grows. Growth compounds as a result: 0.5 gives 0.5 at ring 1, then 0.25 times that
        // at ring 2.
        if (e.twistMode > 1) {
            const render::Vec3 pa = vertexPosition(mesh, ra), pb = vertexPosition(mesh, rb),
                               pc = vertexPosition(mesh, rc);
            centre = {(pa[0] + pb[0] + pc[0]) / 3.0f, (pa[1] + pb[1] + pc[1]) / 3.0f, (pa[2] + pb[2] + pc[2]) / 3.0f};
            corner[0] = pa;
            corner[1] = pb;
            corner[2] = pc;
            const render::Vec3 n = faceNormal(pa, pb, pc);
            // Dividing by s partly offsets the factor s in the position formula. The next ring
            // moves by (s + 1) / s times push along the normal: 2 at ring 2, 1.5 at ring 3,
            // nearing 1 further on.
            normal = {n[0] / s, n[1] / s, n[2] / s};
        }
        // Each of the three edges between the previous ring (q) and the new one (r) becomes two
        // triangles. They reuse the original corner coordinates, so the texture doesn't change
        // along the tube but smears the face's edge down its side.
        appendFace(mesh, qb, rb, ra, uB[0], uB[1], uB[0], uB[1], uA[0], uA[1]);
        appendFace(mesh, qa, qb, ra, uA[0], uA[1], uB[0], uB[1], uA[0], uA[1]);
        appendFace(mesh, rc, rb, qb, uC[0], uC[1], uB[0], uB[1], uB[0], uB[1]);
        appendFace(mesh, qc, rc, qb, uC[0], uC[1], uC[0], uC[1], uB[0], uB[1]);
        appendFace(mesh, ra, rc, qc, uA[0], uA[1], uC[0], uC[1], uC[0], uC[1]);
        appendFace(mesh, ra, qc, qa, uA[0], uA[1], uC[0], uC[1], uA[0], uA[1]);
        qa = ra;
        qb = rb;
        qc = rc;
    }
    // The original face becomes the cap by moving to the last ring, which leaves the near end of
    // the tube open. No extra cap face is made, so six faces per ring is the whole cost.
    mesh.a[f] = ra;
    mesh.b[f] = rb;
    mesh.c[f] = rc;
}

int randomLength(int length) {
    // Half the length is fixed and the rest drawn. For a length of 4 the sum is 3 plus the draw,
    // so a draw of 1.2 gives 4.2 and, once truncated, 4 rings.
    return render::truncToInt32(render::randomFloat(static_cast<float>(length * 0.5)) + 1 + length * 0.5);
}

// The whole extrude pass over the faces present when it starts.
void extrudePass(MeshSlot& mesh, const ExtrudeParameters& e, bool apply, int64_t& addedVertices,
                 int64_t& addedFaces) {
    // Seeding here makes the planning pass and the real pass draw the same sequence. Every random
    // draw must happen whether or not `apply` is set, or the two would choose different faces and
    // lengths and the room check would no longer hold.
    render::seedRandom(static_cast<uint32_t>(e.seed));
    // Taken once, so the side faces appended during the pass aren't extruded in turn.
    const int nf = mesh.faceCount;
    for (int f = 0; f < nf; ++f) {
        // Safe to take from the mesh even while it grows: extruding one face re-points only that
        // face and moves no existing vertex. Later faces thus have the same centroid, and the same
        // answer to the region test, in both passes.
        const render::Vec3 ctr = faceCentroid(mesh, f);
        if (e.mode == 1) extrudeFace(mesh, e, f, e.length, ctr, apply, addedVertices, addedFaces);
        // Drawn for every face in every mode, even where the value goes unused. Moving it inside a
        // condition would shift all later draws and change the shapes existing recipes give.
        const int r = render::nextRandom();
        // Remainders 11 to 19 pass, nine out of twenty, so about 45 percent of the faces grow.
        // Mode 2 makes the same choice with a second draw, taken only for faces inside the region.
        if (e.mode == 0 && r % 20 >= 11)
            extrudeFace(mesh, e, f, randomLength(e.length), ctr, apply, addedVertices, addedFaces);
        if (e.mode >= 2 && insideCurrentRegion(ctr[0], ctr[1], ctr[2])) {
            if (e.mode == 3) extrudeFace(mesh, e, f, e.length, ctr, apply, addedVertices, addedFaces);
            if (e.mode == 2) {
                const int r2 = render::nextRandom();
                if (r2 % 20 > 10)
                    extrudeFace(mesh, e, f, randomLength(e.length), ctr, apply, addedVertices, addedFaces);
            }
        }
    }
}

void extrude(int recordIndex, int meshIndex, const PrimitiveRecord& rec) {
    MeshSlot& mesh = workMeshes[meshIndex];
    const ExtrudeParameters e = extrudeParameters(rec);
    // Half the length is the bound handed to randomFloat, so it has to be above zero. The modes
    // with a fixed length need no such test, because extrudeFace makes nothing of fewer than two
    // rings.
    if ((e.mode == 0 || e.mode == 2) && e.length * 0.5 < 0.001) {
        reportSkippedRecord(recordIndex, "random lengths need a length of 0 or more, got %d", e.length - 1);
        return;
    }
    int64_t addedVertices = 0, addedFaces = 0;
    // A dry run first, because the size of a random extrusion is known only once its draws are
    // made. The counters are set back to zero before the real pass, which adds them up again.
    extrudePass(mesh, e, false, addedVertices, addedFaces);
    if (!checkRoom(recordIndex, mesh, meshIndex, addedVertices, addedFaces)) return;
    addedVertices = addedFaces = 0;
    extrudePass(mesh, e, true, addedVertices, addedFaces);
}

// ---------------------------------------------------------------- dispatch helpers

bool checkIndices(int kind, int recordIndex, const PrimitiveRecord& rec) {
    // A kind without a row has nothing to check here and passes, so the dispatcher can still offer
    // it to each module in turn.
    const PrimitiveKindInfo* info = primitiveKindInfo(kind);
    if (!info) return true;
    for (int p = 0; p < info->parameterCount; ++p) {
        const int value = intParameter(rec, p);
        switch (info->roles[p]) {
        case ParameterRole::Value:
            break;
        case ParameterRole::WorkMesh:
            if (value < 0 || value >= MeshCount) {
                reportSkippedRecord(recordIndex, "mesh index %d out of range", value);
                return false;
            }
            break;
        case ParameterRole::FileMesh:
            if (value < 0 || value >= MeshCount) {
                reportSkippedRecord(recordIndex, "file mesh index %d out of range", value);
                return false;
            }
            break;
        case ParameterRole::Region:
            if (value < 0 || value >= RegionCount) {
                reportSkippedRecord(recordIndex, "region index %d out of range", value);
                return false;
            }
            break;
        case ParameterRole::RegionOrNone:
            // Here -1 is a valid value and means no region, while defineRegion needs a real table
            // entry and refuses it.
            if (value < -1 || value >= RegionCount) {
                reportSkippedRecord(recordIndex, "region index %d out of range", value);
                return false;
            }
            break;
        }
    }
    return true;
}

// Sets badFace only on failure, and to the first bad face. A mesh without faces is valid.
bool faceIndicesValid(const MeshSlot& mesh, int& badFace) {
    for (int f = 0; f < mesh.faceCount; ++f) {
        for (const int i : {mesh.a[f], mesh.b[f], mesh.c[f]}) {
            if (i < 0 || i >= mesh.vertexCount) {
                badFace = f;
                return false;
            }
        }
    }
    return true;
}

// Kinds of this module; returns false for kinds handled elsewhere.
bool runGenerator(int kind, int recordIndex, const PrimitiveRecord& rec) {
    const float* p = rec.params.data();
    const int meshIndex = intParameter(rec, 0);
    // Looked up only when a case calls it. For other kinds parameter 0 isn't a mesh: selectRegion
    // may hold -1 there, and indexing the table up front would read outside it. A return of true
    // from the switch means the kind belongs here, even if its record was skipped.
    auto target = [&]() -> MeshSlot& { return workMeshes[meshIndex]; };
    switch (static_cast<PrimitiveKind>(kind)) {
    case PrimitiveKind::Plane:
        if (checkRoom(recordIndex, target(), meshIndex, 4, 2)) plane(target(), p[1], p[2]);
        return true;
    case PrimitiveKind::Box:
        if (checkRoom(recordIndex, target(), meshIndex, 8, 12)) box(target(), p[1], p[2], p[3]);
        return true;
    case PrimitiveKind::Cylinder: {
        const int n = intParameter(rec, 4);
        const int64_t segments = n > 0 ? n : 0;
        if (checkRoom(recordIndex, target(), meshIndex, 2 + 2 * segments, 4 * segments))
            cylinder(target(), p[1], p[2], p[3], n);
        return true;
    }
    case PrimitiveKind::Cone: {
        const ConeCounts counts = coneCounts(p[3]);
        if (checkRoom(recordIndex, target(), meshIndex, 2 + counts.ring, 2 * counts.steps))
            cone(target(), p[1], p[2], p[3]);
        return true;
    }
    case PrimitiveKind::Sphere: {
        const SphereCounts counts = sphereCounts(p[4], p[5]);
        if (checkRoom(recordIndex, target(), meshIndex, counts.vertices(), counts.faces()))
            sphere(target(), p[1], p[2], p[3], p[4], p[5]);
        return true;
    }
    case PrimitiveKind::Torus: {
        const TorusCounts counts = torusCounts(p[1], p[2]);
        // Rows are rings + 2 and columns segments + 1, so the limit of 256 allows 254 rings and
        // 255 segments, the numbers in the message.
        if (counts.rows > TorusTableSize || counts.columns > TorusTableSize) {
            reportSkippedRecord(recordIndex, "torus of %g rings and %g segments is beyond 254 x 255", p[1], p[2]);
            return true;
        }
        if (checkRoom(recordIndex, target(), meshIndex, counts.rows * counts.columns, counts.faces()))
            torus(target(), p[1], p[2], p[3], p[4]);
        return true;
    }
    case PrimitiveKind::Import: {
        const MeshSlot& file = fileMeshes[intParameter(rec, 1)];
        int badFace = 0;
        // Checked before anything is appended. Once offset by the base, a bad index could land on
        // some other vertex of the target and pass unnoticed.
        if (!faceIndicesValid(file, badFace)) {
            reportSkippedRecord(recordIndex, "file mesh %d face %d names a vertex beyond its %d vertices",
                                intParameter(rec, 1), badFace, file.vertexCount);
            return true;
        }
        if (checkRoom(recordIndex, target(), meshIndex, file.vertexCount, file.faceCount))
            importMesh(target(), file);
        return true;
    }
    case PrimitiveKind::MirrorCopy:
        if (checkRoom(recordIndex, target(), meshIndex, target().vertexCount, target().faceCount))
            mirrorCopy(target(), intParameter(rec, 1), p[2], p[3], p[4]);
        return true;
    case PrimitiveKind::Array: {
        const int copies = intParameter(rec, 1);
        // A negative copy count would make the planned totals negative, so it is planned as 0,
        // matching the loop in arrayCopies, which then doesn't run.
        const int64_t n = copies > 0 ? copies : 0;
        if (checkRoom(recordIndex, target(), meshIndex, n * target().vertexCount, n * target().faceCount))
            arrayCopies(target(), rec, copies);
        return true;
    }
    case PrimitiveKind::Extrude:
        extrude(recordIndex, meshIndex, rec);
        return true;
    case PrimitiveKind::Instance: {
        // For this kind parameter 0 is the shape and the target comes third, so the target()
        // shortcut would pick the wrong mesh.
        const int shapeIndex = meshIndex, pointsIndex = intParameter(rec, 1), targetIndex = intParameter(rec, 2);
        // Appending to the shape or the points mesh while reading it would never end.
        if (targetIndex == shapeIndex || targetIndex == pointsIndex) {
            reportSkippedRecord(recordIndex, "target mesh %d is also the shape or points mesh", targetIndex);
            return true;
        }
        MeshSlot& shape = workMeshes[shapeIndex];
        MeshSlot& points = workMeshes[pointsIndex];
        MeshSlot& out = workMeshes[targetIndex];
        const int64_t copies = points.vertexCount > 1 ? points.vertexCount - 1 : 0;
        if (!checkRoom(recordIndex, out, targetIndex, 3 * copies * shape.faceCount, copies * shape.faceCount))
            return true;
        instance(shape, points, out);
        // Emptied only after the copying, since instance reads both meshes throughout. Shape and
        // points may be the same mesh; it is then just emptied twice.
        if (intParameter(rec, 3) == 1) {
            shape.vertexCount = shape.faceCount = 0;
            points.vertexCount = points.faceCount = 0;
        }
        if (intParameter(rec, 4) == 1) weldCoincident(out);
        return true;
    }
    case PrimitiveKind::Clear:
        // Only the counts are reset. The old array contents stay behind, and nothing may read past
        // the counts.
        target().vertexCount = 0;
        target().faceCount = 0;
        return true;
    case PrimitiveKind::Copy:
        copyMesh(workMeshes[meshIndex], workMeshes[intParameter(rec, 1)]);
        return true;
    case PrimitiveKind::NoEffect:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- dispatch

void runPrimitive(int kind, int recordIndex) {
    assert(recordIndex >= 1 && recordIndex < MaxRecords && "records are numbered 1..79");
    // Every record starts from the same seed, so what it draws doesn't depend on how many random
    // numbers earlier records used. Adding or removing a record leaves the randomness of the
    // others unchanged.
    render::seedRandom(10);
    const PrimitiveRecord& rec = primitiveRecords[recordIndex];
    // Must come first: the generators and modifiers index the mesh and region tables with these
    // parameters and don't check them again.
    if (!checkIndices(kind, recordIndex, rec)) return;
    if (runGenerator(kind, recordIndex, rec)) return;
    if (runModifier(kind, recordIndex)) return;
    runVoxelKind(kind, recordIndex);
}

} // namespace models
