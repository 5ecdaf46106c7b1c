// models/modifiers: vertex movers, face operations, texture-coordinate
// operations and regions.
//
// Sections: regions | vertex movers | relax | subdivide | weld | flip, delete,
// texture coordinates | record dispatch.
//
// Arithmetic follows the recipe's C expressions with float variables: float
// parameters and positions stay float, trigonometry and the degree conversion
// run in double, and results are stored back as float.
#include "models/modifiers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "models/primitives.h"
#include "render/numeric.h"
#include "render/random.h"

namespace models {

namespace {

double radians(double degrees) { return degrees / render::RadiansPerDegreeDivisor; }

// Exact-position keys: -0 and +0 compare equal, so both hash as +0. NaN never
// equals anything and is never used as a key.
uint32_t floatKeyBits(float f) {
    f += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
bool hasNaN(float x, float y, float z) { return std::isnan(x) || std::isnan(y) || std::isnan(z); }
uint32_t mixHash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}
uint32_t positionHash(float x, float y, float z) {
    return mixHash((uint64_t{floatKeyBits(x)} << 32 | floatKeyBits(y)) * 0x9e3779b97f4a7c15ull ^ floatKeyBits(z));
}

// A map from exact positions to vertex indices, cleared in constant time by a
// generation stamp. Capacity covers one entry per corner of a full mesh.
class PositionMap {
public:
    static constexpr int Slots = 1 << 18;
    static_assert(Slots >= 2 * MaxMeshCorners, "kept at most half full");

    void clear() {
        if (++generation == 0) { // wrapped: stale stamps could match again
            stamp.fill(0);
            generation = 1;
        }
    }
    // The slot holding (x, y, z), or the empty slot where it would go.
    int find(float x, float y, float z) const {
        uint32_t i = positionHash(x, y, z) & (Slots - 1);
        while (stamp[i] == generation && !(px[i] == x && py[i] == y && pz[i] == z)) i = (i + 1) & (Slots - 1);
        return static_cast<int>(i);
    }
    bool occupied(int slot) const { return stamp[slot] == generation; }
    int32_t& value(int slot) { return vertex[slot]; }
    void put(int slot, float x, float y, float z, int32_t v) {
        stamp[slot] = generation;
        px[slot] = x;
        py[slot] = y;
        pz[slot] = z;
        vertex[slot] = v;
    }

private:
    uint32_t generation = 0;
    std::array<uint32_t, Slots> stamp{};
    std::array<float, Slots> px, py, pz;
    std::array<int32_t, Slots> vertex;
};

PositionMap positionMap;

std::array<int32_t*, 3> faceCorners(MeshSlot& mesh, int f) { return {&mesh.a[f], &mesh.b[f], &mesh.c[f]}; }

} // namespace

// ---------------------------------------------------------------- regions

void defineRegion(int region, const Region& box) {
    assert(region >= 0 && region < RegionCount && "region index checked by the caller");
    regions[region] = box;
    currentRegion = region;
}

void selectRegion(int region) {
    assert(region >= -1 && region < RegionCount && "region index checked by the caller");
    currentRegion = region;
}

// ---------------------------------------------------------------- vertex movers

void translate(MeshSlot& mesh, float dx, float dy, float dz) {
    for (int i = 0; i < mesh.vertexCount; ++i) {
        if (!insideCurrentRegion(mesh.x[i], mesh.y[i], mesh.z[i])) continue;
        mesh.x[i] += dx;
        mesh.y[i] += dy;
        mesh.z[i] += dz;
    }
}

void scale(MeshSlot& mesh, float sx, float sy, float sz) {
    for (int i = 0; i < mesh.vertexCount; ++i) {
        if (!insideCurrentRegion(mesh.x[i], mesh.y[i], mesh.z[i])) continue;
        mesh.x[i] *= sx;
        mesh.y[i] *= sy;
        mesh.z[i] *= sz;
    }
}

void rotate(MeshSlot& mesh, const render::Vec3& axis, float angleDegrees) {
    for (int i = 0; i < mesh.vertexCount; ++i) {
        if (!insideCurrentRegion(mesh.x[i], mesh.y[i], mesh.z[i])) continue;
        const render::Vec3 p = rotateAboutAxis(vertexPosition(mesh, i), axis, angleDegrees);
        mesh.x[i] = p[0];
        mesh.y[i] = p[1];
        mesh.z[i] = p[2];
    }
}

void wave(MeshSlot& mesh, const std::array<float, 7>& p) {
    const float ax = p[0], ay = p[1], az = p[2], fx = p[3], fy = p[4], fz = p[5], phase = p[6];
    for (int i = 0; i < mesh.vertexCount; ++i) {
        float& x = mesh.x[i];
        float& y = mesh.y[i];
        float& z = mesh.z[i];
        if (!insideCurrentRegion(x, y, z)) continue;
        // Each update reads the coordinates already updated.
        x = static_cast<float>(x + std::cos(radians(fx * z * 100.0f + phase)) *
                                       std::sin(radians(fx * y * 100.0f + phase)) * ax * 0.5);
        y = static_cast<float>(y + std::cos(radians(fy * x * 100.0f + phase)) *
                                       std::sin(radians(fy * z * 100.0f + phase)) * ay * 0.5);
        z = static_cast<float>(z + std::cos(radians(fz * y * 100.0f + phase)) *
                                       std::sin(radians(fz * x * 100.0f + phase)) * az * 0.5);
    }
}

void jitter(MeshSlot& mesh, int32_t mode, float amount, int32_t seed) {
    render::seedRandom(static_cast<uint32_t>(seed));
    if (mode < 0 || mode > 3) return;
    // Offsets and factors are real quotients of the draw (an integer quotient would always be 0).
    const auto offsetEach = [&](int i) {
        mesh.x[i] += amount * static_cast<float>(render::nextRandom() % 10000 - 5000) / 10000.0f;
        mesh.y[i] += amount * static_cast<float>(render::nextRandom() % 10000 - 5000) / 10000.0f;
        mesh.z[i] += amount * static_cast<float>(render::nextRandom() % 10000 - 5000) / 10000.0f;
    };
    const auto scaleAll = [&](int i) {
        const float f = static_cast<float>(render::nextRandom() % 10000) / 10000.0f;
        mesh.x[i] += amount * mesh.x[i] * f;
        mesh.y[i] += amount * mesh.y[i] * f;
        mesh.z[i] += amount * mesh.z[i] * f;
    };
    for (int i = 0; i < mesh.vertexCount; ++i) {
        if (!insideCurrentRegion(mesh.x[i], mesh.y[i], mesh.z[i])) continue;
        switch (mode) {
        case 0: offsetEach(i); break;
        case 1: scaleAll(i); break;
        case 2:
            if (render::nextRandom() % 10 < 5) offsetEach(i);
            break;
        case 3:
            if (render::nextRandom() % 10 < 5) scaleAll(i);
            break;
        }
    }
}

// ---------------------------------------------------------------- relax

namespace {

struct Snapshot {
    std::array<float, MaxMeshVertices> x, y, z;
};
Snapshot relaxSnapshot;
std::array<float, MaxMeshFaces> centroidX, centroidY, centroidZ;
// Faces per vertex, in ascending face order: vertexFaces[faceStart[i] .. faceStart[i + 1]).
std::array<int32_t, MaxMeshVertices + 1> faceStart;
std::array<int32_t, MaxMeshCorners> vertexFaces;
std::array<int32_t, MaxMeshVertices> fillPosition;

void takeSnapshot(const MeshSlot& mesh) {
    std::copy_n(mesh.x.begin(), mesh.vertexCount, relaxSnapshot.x.begin());
    std::copy_n(mesh.y.begin(), mesh.vertexCount, relaxSnapshot.y.begin());
    std::copy_n(mesh.z.begin(), mesh.vertexCount, relaxSnapshot.z.begin());
}

void snapshotCentroid(const MeshSlot& mesh, int f, float& cx, float& cy, float& cz) {
    const Snapshot& s = relaxSnapshot;
    const int a = mesh.a[f], b = mesh.b[f], c = mesh.c[f];
    cx = (s.x[a] + s.x[b] + s.x[c]) / 3.0f;
    cy = (s.y[a] + s.y[b] + s.y[c]) / 3.0f;
    cz = (s.z[a] + s.z[b] + s.z[c]) / 3.0f;
}

void relaxVertex(MeshSlot& mesh, int i, float f, float sx, float sy, float sz, int count) {
    if (count < 2) return;
    const float n = static_cast<float>(count);
    mesh.x[i] = (1.0f - f) * mesh.x[i] + f * (sx / n);
    mesh.y[i] = (1.0f - f) * mesh.y[i] + f * (sy / n);
    mesh.z[i] = (1.0f - f) * mesh.z[i] + f * (sz / n);
}

} // namespace

void relax(MeshSlot& mesh, float percent) {
    const float f = percent / 100.0f;
    const int nv = mesh.vertexCount, nf = mesh.faceCount;
    takeSnapshot(mesh);
    std::fill_n(faceStart.begin(), nv + 1, 0);
    for (int face = 0; face < nf; ++face) {
        const int a = mesh.a[face], b = mesh.b[face], c = mesh.c[face];
        ++faceStart[a + 1];
        if (b != a) ++faceStart[b + 1];
        if (c != a && c != b) ++faceStart[c + 1];
        snapshotCentroid(mesh, face, centroidX[face], centroidY[face], centroidZ[face]);
    }
    for (int i = 0; i < nv; ++i) faceStart[i + 1] += faceStart[i];
    // Filling in face order keeps every vertex's list ascending, the order the sums are taken in.
    std::array<int32_t, MaxMeshVertices>& fill = fillPosition;
    std::copy_n(faceStart.begin(), nv, fill.begin());
    for (int face = 0; face < nf; ++face) {
        const int a = mesh.a[face], b = mesh.b[face], c = mesh.c[face];
        vertexFaces[fill[a]++] = face;
        if (b != a) vertexFaces[fill[b]++] = face;
        if (c != a && c != b) vertexFaces[fill[c]++] = face;
    }
    for (int i = 0; i < nv; ++i) {
        float sx = 0, sy = 0, sz = 0;
        for (int k = faceStart[i]; k < faceStart[i + 1]; ++k) {
            const int face = vertexFaces[k];
            sx += centroidX[face];
            sy += centroidY[face];
            sz += centroidZ[face];
        }
        relaxVertex(mesh, i, f, sx, sy, sz, faceStart[i + 1] - faceStart[i]);
    }
}

void relaxLiteral(MeshSlot& mesh, float percent) {
    const float f = percent / 100.0f;
    takeSnapshot(mesh);
    for (int i = 0; i < mesh.vertexCount; ++i) {
        float sx = 0, sy = 0, sz = 0;
        int count = 0;
        for (int face = 0; face < mesh.faceCount; ++face) {
            if (mesh.a[face] != i && mesh.b[face] != i && mesh.c[face] != i) continue;
            float cx, cy, cz;
            snapshotCentroid(mesh, face, cx, cy, cz);
            sx += cx;
            sy += cy;
            sz += cz;
            ++count;
        }
        relaxVertex(mesh, i, f, sx, sy, sz, count);
    }
}

// ---------------------------------------------------------------- subdivide

namespace {

// Midpoint vertices of one pass: index per face corner edge (m0, m1, m2), and
// the positions of the vertices it appends.
std::array<int32_t, MaxMeshCorners> midpointOfFace;
std::array<float, MaxMeshVertices> midX, midY, midZ;

// Assigns every face's midpoints; returns the number of new vertices. Index
// nv + k is the k-th new midpoint, kept in midX/Y/Z[k]; stops counting past capacity.
int planMidpoints(const MeshSlot& mesh) {
    positionMap.clear();
    const int nv = mesh.vertexCount;
    int added = 0;
    for (int f = 0; f < mesh.faceCount; ++f) {
        const int corner[3] = {mesh.a[f], mesh.b[f], mesh.c[f]};
        for (int e = 0; e < 3; ++e) {
            const int p = corner[e], q = corner[(e + 1) % 3];
            const float x = (mesh.x[p] + mesh.x[q]) / 2.0f;
            const float y = (mesh.y[p] + mesh.y[q]) / 2.0f;
            const float z = (mesh.z[p] + mesh.z[q]) / 2.0f;
            int slot = -1;
            if (!hasNaN(x, y, z)) {
                slot = positionMap.find(x, y, z);
                if (positionMap.occupied(slot)) {
                    midpointOfFace[3 * f + e] = positionMap.value(slot);
                    continue;
                }
            }
            if (nv + added >= MaxMeshVertices) return added + 1; // one more than fits: the caller rejects
            midX[added] = x;
            midY[added] = y;
            midZ[added] = z;
            midpointOfFace[3 * f + e] = nv + added;
            if (slot >= 0) positionMap.put(slot, x, y, z, nv + added);
            ++added;
        }
    }
    return added;
}

// Face f becomes its middle face and three corner faces are appended.
void splitFace(MeshSlot& mesh, int f, int m0, int m1, int m2) {
    const int A = mesh.a[f], B = mesh.b[f], C = mesh.c[f];
    const float u0 = mesh.u[3 * f], u1 = mesh.u[3 * f + 1], u2 = mesh.u[3 * f + 2];
    const float v0 = mesh.v[3 * f], v1 = mesh.v[3 * f + 1], v2 = mesh.v[3 * f + 2];
    const float u01 = (u0 + u1) / 2.0f, u12 = (u1 + u2) / 2.0f, u20 = (u2 + u0) / 2.0f;
    const float v01 = (v0 + v1) / 2.0f, v12 = (v1 + v2) / 2.0f, v20 = (v2 + v0) / 2.0f;
    mesh.a[f] = m0;
    mesh.b[f] = m1;
    mesh.c[f] = m2;
    mesh.u[3 * f] = u01, mesh.v[3 * f] = v01;
    mesh.u[3 * f + 1] = u12, mesh.v[3 * f + 1] = v12;
    mesh.u[3 * f + 2] = u20, mesh.v[3 * f + 2] = v20;
    appendFace(mesh, A, m0, m2, u0, v0, u01, v01, u20, v20);
    appendFace(mesh, m0, B, m1, u01, v01, u1, v1, u12, v12);
    appendFace(mesh, m2, m1, C, u20, v20, u12, v12, u2, v2);
}

} // namespace

int subdivideNewVertexCount(const MeshSlot& mesh) { return planMidpoints(mesh); }

bool subdivide(MeshSlot& mesh) {
    const int nv = mesh.vertexCount, nf = mesh.faceCount;
    if (!meshHasRoom(mesh, 0, int64_t{3} * nf)) return false;
    const int added = planMidpoints(mesh);
    if (!meshHasRoom(mesh, added, 0)) return false;
    for (int k = 0; k < added; ++k) appendVertex(mesh, midX[k], midY[k], midZ[k]);
    for (int f = 0; f < nf; ++f)
        splitFace(mesh, f, midpointOfFace[3 * f], midpointOfFace[3 * f + 1], midpointOfFace[3 * f + 2]);
    assert(mesh.vertexCount == nv + added && "every planned midpoint appended");
    (void)nv;
    return true;
}

bool subdivideLiteral(MeshSlot& mesh) {
    const int nv = mesh.vertexCount, nf = mesh.faceCount;
    if (!meshHasRoom(mesh, 0, int64_t{3} * nf)) return false;
    // Searches only the midpoints this pass added.
    const auto midpoint = [&](int p, int q) {
        const float x = (mesh.x[p] + mesh.x[q]) / 2.0f;
        const float y = (mesh.y[p] + mesh.y[q]) / 2.0f;
        const float z = (mesh.z[p] + mesh.z[q]) / 2.0f;
        for (int i = nv; i < mesh.vertexCount; ++i)
            if (mesh.x[i] == x && mesh.y[i] == y && mesh.z[i] == z) return i;
        if (!meshHasRoom(mesh, 1, 0)) return -1;
        return appendVertex(mesh, x, y, z);
    };
    for (int f = 0; f < nf; ++f) {
        const int A = mesh.a[f], B = mesh.b[f], C = mesh.c[f];
        const int m0 = midpoint(A, B), m1 = midpoint(B, C), m2 = midpoint(C, A);
        if (m0 < 0 || m1 < 0 || m2 < 0) return false; // reference form only: the mesh is left half done
        splitFace(mesh, f, m0, m1, m2);
    }
    return true;
}

// ---------------------------------------------------------------- weld

namespace {

// Exact weld: a corner takes the vertex of the last corner, in (face, corner)
// order among earlier faces, whose position equals its own. Equality is
// transitive, so the chain of replacements the plain form makes ends there.
void weldExact(MeshSlot& mesh) {
    positionMap.clear();
    for (int j = 0; j < mesh.faceCount; ++j) {
        const auto corners = faceCorners(mesh, j);
        for (int32_t* corner : corners) {
            const int v = *corner;
            if (hasNaN(mesh.x[v], mesh.y[v], mesh.z[v])) continue;
            const int slot = positionMap.find(mesh.x[v], mesh.y[v], mesh.z[v]);
            if (positionMap.occupied(slot)) *corner = positionMap.value(slot);
        }
        for (int32_t* corner : corners) {
            const int v = *corner;
            const float x = mesh.x[v], y = mesh.y[v], z = mesh.z[v];
            if (hasNaN(x, y, z)) continue;
            const int slot = positionMap.find(x, y, z);
            if (positionMap.occupied(slot))
                positionMap.value(slot) = v;
            else
                positionMap.put(slot, x, y, z, v);
        }
    }
}

// Distance weld. A corner walks through the corners of earlier faces in
// (face, corner) order, taking the vertex of every one within reach of where
// it stands now, as the plain form does. Earlier corners are grouped by exact
// position, and the groups sit in grid cells a little larger than the
// distance, so everything within reach lies in the 27 cells around the
// current position. Taking a corner of the group the walk stands in does not
// move it, so a step jumps straight to the next corner of another group in
// reach, having taken the last corner of its own group before that one.
struct WeldGroups {
    static constexpr int CellSlots = 1 << 18;
    static constexpr double CellLimit = 1e15;
    static_assert(CellSlots >= 2 * MaxMeshCorners, "kept at most half full");

    // Cells: open addressing over (x, y, z), each with a list of groups.
    std::array<uint32_t, CellSlots> cellStamp{};
    std::array<int64_t, CellSlots> cellX, cellY, cellZ;
    std::array<int32_t, CellSlots> cellFirstGroup;
    uint32_t generation = 0;
    double cellSize = 1;

    // Groups: one exact position; its corners in ascending order as a list.
    std::array<float, MaxMeshCorners> groupX, groupY, groupZ;
    std::array<int32_t, MaxMeshCorners> groupNextInCell, groupFirst, groupLast;
    // Per walk: the group's first corner not yet behind the walk.
    std::array<uint32_t, MaxMeshCorners> cursorWalk{};
    std::array<int32_t, MaxMeshCorners> cursor;
    uint32_t walk = 0;
    int groupCount = 0;

    // Corner entries, numbered by corner (3 * face + k).
    std::array<int32_t, MaxMeshCorners> entryVertex, entryNext;

    void reset(double size) {
        if (++generation == 0) {
            cellStamp.fill(0);
            generation = 1;
        }
        cellSize = size;
        groupCount = 0;
    }
    void newWalk() {
        if (++walk == 0) {
            cursorWalk.fill(0);
            walk = 1;
        }
    }
    int64_t cellOf(float c) const {
        const double q = std::floor(static_cast<double>(c) / cellSize);
        if (std::isnan(q)) return 0; // an infinite coordinate over an infinite distance
        return static_cast<int64_t>(std::clamp(q, -CellLimit, CellLimit));
    }
    // The slot of cell (x, y, z); -1 when it does not exist and create is false.
    int cellSlot(int64_t x, int64_t y, int64_t z, bool create) {
        uint32_t i = mixHash(static_cast<uint64_t>(x) * 0x9e3779b97f4a7c15ull ^
                             static_cast<uint64_t>(y) * 0xc2b2ae3d27d4eb4full ^ static_cast<uint64_t>(z)) &
                     (CellSlots - 1);
        while (cellStamp[i] == generation) {
            if (cellX[i] == x && cellY[i] == y && cellZ[i] == z) return static_cast<int>(i);
            i = (i + 1) & (CellSlots - 1);
        }
        if (!create) return -1;
        cellStamp[i] = generation;
        cellX[i] = x, cellY[i] = y, cellZ[i] = z;
        cellFirstGroup[i] = -1;
        return static_cast<int>(i);
    }
    int newGroup(float x, float y, float z) {
        const int g = groupCount++;
        groupX[g] = x, groupY[g] = y, groupZ[g] = z;
        groupFirst[g] = groupLast[g] = -1;
        const int cell = cellSlot(cellOf(x), cellOf(y), cellOf(z), true);
        groupNextInCell[g] = cellFirstGroup[cell];
        cellFirstGroup[cell] = g;
        return g;
    }
    void append(int g, int corner, int vertex) {
        entryVertex[corner] = vertex;
        entryNext[corner] = -1;
        if (groupLast[g] < 0)
            groupFirst[g] = corner;
        else
            entryNext[groupLast[g]] = corner;
        groupLast[g] = corner;
    }
    // The group's first corner after `passed`, remembered for the rest of the walk.
    int firstAfter(int g, int passed, int64_t& work) {
        int e = cursorWalk[g] == walk ? cursor[g] : groupFirst[g];
        while (e >= 0 && e <= passed) {
            e = entryNext[e];
            ++work;
        }
        cursorWalk[g] = walk;
        cursor[g] = e;
        return e;
    }
};

WeldGroups weldGroups;
std::array<int32_t, MaxMeshFaces> savedA, savedB, savedC;

// Returns false, with the faces as they were, when the walks took more work
// than the plain form would (everything within reach of everything).
bool weldWithin(MeshSlot& mesh, float d) {
    WeldGroups& w = weldGroups;
    // A margin over the distance keeps pairs that distance3 rounds to within d in
    // neighbouring cells; the floor covers squares that underflow to 0.
    w.reset(std::max(static_cast<double>(d), 1e-18) * 1.01);
    positionMap.clear(); // exact position -> group
    const int nf = mesh.faceCount;
    std::copy_n(mesh.a.begin(), nf, savedA.begin());
    std::copy_n(mesh.b.begin(), nf, savedB.begin());
    std::copy_n(mesh.c.begin(), nf, savedC.begin());
    const int64_t budget = int64_t{9} * nf * nf / 2 + 100000;
    int64_t work = 0;
    const auto groupAt = [&](float x, float y, float z) {
        const int slot = positionMap.find(x, y, z);
        return positionMap.occupied(slot) ? positionMap.value(slot) : -1;
    };
    for (int j = 0; j < nf; ++j) {
        const auto corners = faceCorners(mesh, j);
        for (int32_t* corner : corners) {
            int current = *corner;
            if (hasNaN(mesh.x[current], mesh.y[current], mesh.z[current])) continue; // within reach of nothing
            w.newWalk();
            int passed = -1;
            for (;;) {
                const float px = mesh.x[current], py = mesh.y[current], pz = mesh.z[current];
                const int here = groupAt(px, py, pz);
                const int64_t cx = w.cellOf(px), cy = w.cellOf(py), cz = w.cellOf(pz);
                int next = -1; // the next corner, in order, of another group in reach
                for (int64_t ox = -1; ox <= 1; ++ox)
                    for (int64_t oy = -1; oy <= 1; ++oy)
                        for (int64_t oz = -1; oz <= 1; ++oz) {
                            const int cell = w.cellSlot(cx + ox, cy + oy, cz + oz, false);
                            if (cell < 0) continue;
                            for (int g = w.cellFirstGroup[cell]; g >= 0; g = w.groupNextInCell[g]) {
                                ++work;
                                if (g == here) continue;
                                const int e = w.firstAfter(g, passed, work);
                                if (e < 0 || (next >= 0 && e >= next)) continue;
                                if (render::distance3(px, py, pz, w.groupX[g], w.groupY[g], w.groupZ[g]) <= d)
                                    next = e;
                            }
                        }
                if (here >= 0) {
                    // Corners of this very position before the jump: the last one counts.
                    int e = w.firstAfter(here, passed, work);
                    int last = -1;
                    for (; e >= 0 && (next < 0 || e < next); e = w.entryNext[e], ++work) last = e;
                    w.cursor[here] = e;
                    if (last >= 0) current = w.entryVertex[last];
                }
                if (work > budget) {
                    std::copy_n(savedA.begin(), nf, mesh.a.begin());
                    std::copy_n(savedB.begin(), nf, mesh.b.begin());
                    std::copy_n(savedC.begin(), nf, mesh.c.begin());
                    return false;
                }
                if (next < 0) break;
                current = w.entryVertex[next];
                passed = next;
            }
            *corner = current;
        }
        for (int k = 0; k < 3; ++k) {
            const int v = *corners[k];
            const float x = mesh.x[v], y = mesh.y[v], z = mesh.z[v];
            if (hasNaN(x, y, z)) continue;
            int g = groupAt(x, y, z);
            if (g < 0) {
                g = w.newGroup(x, y, z);
                positionMap.put(positionMap.find(x, y, z), x, y, z, g);
            }
            w.append(g, 3 * j + k, v);
        }
    }
    return true;
}

bool weldMatch(const MeshSlot& mesh, int p, int q, float d) {
    if (d > 0) return render::distance3(mesh.x[p], mesh.y[p], mesh.z[p], mesh.x[q], mesh.y[q], mesh.z[q]) <= d;
    return mesh.x[p] == mesh.x[q] && mesh.y[p] == mesh.y[q] && mesh.z[p] == mesh.z[q];
}

} // namespace

void weld(MeshSlot& mesh, float distance) {
    if (distance > 0) {
        if (!weldWithin(mesh, distance)) weldLiteral(mesh, distance);
    } else if (distance <= 0) {
        weldExact(mesh);
    }
}

void weldLiteral(MeshSlot& mesh, float distance) {
    if (std::isnan(distance)) return;
    for (int i = 0; i < mesh.faceCount; ++i) {
        const auto earlier = faceCorners(mesh, i);
        for (int j = i + 1; j < mesh.faceCount; ++j)
            for (int32_t* corner : faceCorners(mesh, j))
                for (const int32_t* other : earlier)
                    if (weldMatch(mesh, *corner, *other, distance)) *corner = *other;
    }
}

// ---------------------------------------------------------------- flip, delete, texture coordinates

void flip(MeshSlot& mesh) {
    for (int f = 0; f < mesh.faceCount; ++f) {
        std::swap(mesh.a[f], mesh.c[f]);
        std::swap(mesh.u[3 * f], mesh.u[3 * f + 2]);
        std::swap(mesh.v[3 * f], mesh.v[3 * f + 2]);
    }
}

void deleteInRegion(MeshSlot& mesh) {
    if (currentRegion < 0) return;
    const auto inside = [&](int v) { return insideCurrentRegion(mesh.x[v], mesh.y[v], mesh.z[v]); };
    int kept = 0;
    for (int f = 0; f < mesh.faceCount; ++f) {
        if (inside(mesh.a[f]) || inside(mesh.b[f]) || inside(mesh.c[f])) continue;
        if (kept != f) {
            mesh.a[kept] = mesh.a[f];
            mesh.b[kept] = mesh.b[f];
            mesh.c[kept] = mesh.c[f];
            for (int k = 0; k < 3; ++k) {
                mesh.u[3 * kept + k] = mesh.u[3 * f + k];
                mesh.v[3 * kept + k] = mesh.v[3 * f + k];
            }
        }
        ++kept;
    }
    mesh.faceCount = kept;
}

void mapUV(MeshSlot& mesh, int32_t mode) {
    if (mode < 0 || mode > 3) return;
    for (int f = 0; f < mesh.faceCount; ++f) {
        const int corner[3] = {mesh.a[f], mesh.b[f], mesh.c[f]};
        for (int k = 0; k < 3; ++k) {
            const float x = mesh.x[corner[k]], y = mesh.y[corner[k]], z = mesh.z[corner[k]];
            float& u = mesh.u[3 * f + k];
            float& v = mesh.v[3 * f + k];
            switch (mode) {
            case 0:
                u = static_cast<float>(std::sin(radians(10.0f * z)) * x * y * 0.5);
                v = static_cast<float>(std::cos(radians(10.0f * z)) * y * x * 0.5);
                break;
            case 1: u = x, v = y; break;
            case 2: u = x, v = z; break;
            case 3: u = z, v = y; break;
            }
        }
    }
}

void scaleUV(MeshSlot& mesh, float su, float sv) {
    for (int k = 0; k < 3 * mesh.faceCount; ++k) {
        mesh.u[k] *= su;
        mesh.v[k] *= sv;
    }
}

void offsetUV(MeshSlot& mesh, float du, float dv) {
    for (int k = 0; k < 3 * mesh.faceCount; ++k) {
        mesh.u[k] += du;
        mesh.v[k] += dv;
    }
}

int firstFaceOutOfRange(const MeshSlot& mesh) {
    const auto bad = [&](int32_t v) { return v < 0 || v >= mesh.vertexCount; };
    for (int f = 0; f < mesh.faceCount; ++f)
        if (bad(mesh.a[f]) || bad(mesh.b[f]) || bad(mesh.c[f])) return f;
    return -1;
}

// ---------------------------------------------------------------- record dispatch

bool runModifier(int kind, int recordIndex) {
    const auto& p = primitiveRecords[recordIndex].params;
    const auto integer = [&](int i) { return render::truncToInt32(p[i]); };
    switch (kind) {
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 17: case 18: case 21: case 25: case 26: break;
    case 14: {
        const int region = integer(0);
        if (region < 0 || region >= RegionCount) {
            reportSkippedRecord(recordIndex, "region %d out of range 0..%d", region, RegionCount - 1);
            return true;
        }
        defineRegion(region, Region{p[1], p[2], p[3], p[4], p[5], p[6]});
        return true;
    }
    case 15: {
        const int region = integer(0);
        if (region < -1 || region >= RegionCount) {
            reportSkippedRecord(recordIndex, "region %d out of range -1..%d", region, RegionCount - 1);
            return true;
        }
        selectRegion(region);
        return true;
    }
    default: return false;
    }

    const int meshIndex = integer(0);
    if (meshIndex < 0 || meshIndex >= MeshCount) {
        reportSkippedRecord(recordIndex, "mesh index %d out of range", meshIndex);
        return true;
    }
    MeshSlot& mesh = workMeshes[meshIndex];
    // Kinds that read positions through faces need every face on an existing vertex.
    if (kind == 9 || kind == 10 || kind == 11 || kind == 17 || kind == 18) {
        const int f = firstFaceOutOfRange(mesh);
        if (f >= 0) {
            reportSkippedRecord(recordIndex, "face %d of mesh %d names a vertex beyond its %d vertices", f, meshIndex,
                                mesh.vertexCount);
            return true;
        }
    }
    switch (kind) {
    case 6: rotate(mesh, {p[1], p[2], p[3]}, p[4]); break;
    case 7: translate(mesh, p[1], p[2], p[3]); break;
    case 8: scale(mesh, p[1], p[2], p[3]); break;
    case 9:
        if (!subdivide(mesh))
            reportSkippedRecord(recordIndex, "subdividing mesh %d (%d vertices, %d faces) would pass %d vertices or %d faces",
                                meshIndex, mesh.vertexCount, mesh.faceCount, MaxMeshVertices, MaxMeshFaces);
        break;
    case 10: relax(mesh, p[1]); break;
    case 11: weld(mesh, p[1]); break;
    case 12: flip(mesh); break;
    case 13: jitter(mesh, integer(1), p[2], integer(3)); break;
    case 17: mapUV(mesh, integer(1)); break;
    case 18: deleteInRegion(mesh); break;
    case 21: scaleUV(mesh, p[1], p[2]); break;
    case 25: offsetUV(mesh, p[1], p[2]); break;
    case 26: wave(mesh, {p[1], p[2], p[3], p[4], p[5], p[6], p[7]}); break;
    }
    return true;
}

} // namespace models
