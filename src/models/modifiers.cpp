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
#include <cstdint>
#include <cstring>

#include "models/mesh_algorithms.h"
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

// A map from exact positions to non-negative values (vertex indices, groups).
// Sized for the keys expected at each clear, so that small meshes stay in cache.
class PositionMap {
public:
    static constexpr int MaxSlots = 1 << 18;
    static_assert(MaxSlots >= 2 * MaxMeshCorners, "kept at most half full");

    void clear(int keys) {
        int size = 16;
        while (size < 2 * keys && size < MaxSlots) size *= 2;
        mask = static_cast<uint32_t>(size - 1);
        for (int i = 0; i < size; ++i) entries[i].value = -1;
    }
    // The slot holding (x, y, z), or the empty slot where it would go.
    int find(float x, float y, float z) const {
        uint32_t i = positionHash(x, y, z) & mask;
        while (entries[i].value >= 0 && !(entries[i].x == x && entries[i].y == y && entries[i].z == z))
            i = (i + 1) & mask;
        return static_cast<int>(i);
    }
    bool occupied(int slot) const { return entries[slot].value >= 0; }
    int32_t& value(int slot) { return entries[slot].value; }
    void put(int slot, float x, float y, float z, int32_t v) { entries[slot] = Entry{x, y, z, v}; }

private:
    struct Entry {
        float x, y, z;
        int32_t value; // -1: empty
    };
    uint32_t mask = 0;
    std::array<Entry, MaxSlots> entries;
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
std::array<int32_t, MaxMeshVertices> nextFaceSlot;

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
    std::copy_n(faceStart.begin(), nv, nextFaceSlot.begin());
    for (int face = 0; face < nf; ++face) {
        const int a = mesh.a[face], b = mesh.b[face], c = mesh.c[face];
        vertexFaces[nextFaceSlot[a]++] = face;
        if (b != a) vertexFaces[nextFaceSlot[b]++] = face;
        if (c != a && c != b) vertexFaces[nextFaceSlot[c]++] = face;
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
    positionMap.clear(3 * mesh.faceCount);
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
    if (!meshHasRoom(mesh, subdivideNewVertexCount(mesh), int64_t{3} * nf)) return false;
    // Searches only the midpoints this pass added.
    const auto midpoint = [&](int p, int q) {
        const float x = (mesh.x[p] + mesh.x[q]) / 2.0f;
        const float y = (mesh.y[p] + mesh.y[q]) / 2.0f;
        const float z = (mesh.z[p] + mesh.z[q]) / 2.0f;
        for (int i = nv; i < mesh.vertexCount; ++i)
            if (mesh.x[i] == x && mesh.y[i] == y && mesh.z[i] == z) return i;
        return appendVertex(mesh, x, y, z);
    };
    for (int f = 0; f < nf; ++f) {
        const int A = mesh.a[f], B = mesh.b[f], C = mesh.c[f];
        const int m0 = midpoint(A, B), m1 = midpoint(B, C), m2 = midpoint(C, A);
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
    positionMap.clear(std::min(mesh.vertexCount, 3 * mesh.faceCount));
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
// it stands now, as the plain form does. Corners are grouped by the exact
// position of their vertex, and each group knows the other groups within
// reach (found once through grid cells twice the distance wide, so that
// everything within reach of a point lies in the 2 x 2 x 2 cells nearest to
// it). Taking a corner of the group the walk stands in does not move it, so a
// step jumps straight to the next corner of a group in reach, having taken the
// last corner of its own group before that one.
struct WeldGroups {
    static constexpr int MaxCellSlots = 1 << 18;
    static constexpr double CellLimit = 1 << 30; // cells further out share the outermost one
    static_assert(MaxCellSlots >= 2 * MaxMeshVertices, "kept at most half full");
    // Neighbour lists beyond this many entries in all (dense meshes welded far,
    // where nearly every corner reaches every earlier one) leave it to the plain form.
    static constexpr int MaxNeighbourEntries = 1 << 22;

    struct Cell {
        int32_t x, y, z;
        int32_t firstGroup; // -1: empty slot
    };
    std::array<Cell, MaxCellSlots> cells;
    uint32_t cellMask = 0;
    double cellSize = 1;

    // Groups: one exact position each (at most one per vertex).
    int groupCount = 0;
    std::array<int32_t, MaxMeshVertices> vertexGroup; // -1: unused by faces, or NaN
    std::array<float, MaxMeshVertices> groupX, groupY, groupZ;
    std::array<int32_t, MaxMeshVertices> groupNextInCell;
    // Groups within reach of group g: neighbours[neighbourStart[g] .. neighbourStart[g + 1]).
    std::array<int32_t, MaxMeshVertices + 1> neighbourStart;
    std::array<int32_t, MaxNeighbourEntries> neighbours;

    // Corners of earlier faces per group, ascending, each group's in a block of
    // the pool that moves to a block twice as large when full.
    std::array<int32_t, MaxMeshVertices> groupStart, groupSize, groupCapacity;
    std::array<int32_t, 4 * MaxMeshCorners> pool;
    int poolUsed = 0;
    // The vertex each corner (3 * face + k) of an earlier face ended on.
    std::array<int32_t, MaxMeshCorners> cornerVertex;

    int32_t cellOf(float c, int& side) const {
        const double q = static_cast<double>(c) / cellSize;
        const double f = std::floor(q);
        side = q - f < 0.5 ? -1 : 1;
        if (std::isnan(f)) return 0; // an infinite coordinate over an infinite distance
        return static_cast<int32_t>(std::clamp(f, -CellLimit, CellLimit));
    }
    uint32_t cellHash(int32_t x, int32_t y, int32_t z) const {
        return mixHash(static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 ^
                       static_cast<uint64_t>(static_cast<uint32_t>(y)) * 0x9e3779b97f4a7c15ull ^
                       static_cast<uint32_t>(z)) &
               cellMask;
    }
    // The slot of cell (x, y, z) (an empty slot when it does not exist).
    uint32_t cellSlot(int32_t x, int32_t y, int32_t z) const {
        uint32_t i = cellHash(x, y, z);
        while (cells[i].firstGroup >= 0 && !(cells[i].x == x && cells[i].y == y && cells[i].z == z))
            i = (i + 1) & cellMask;
        return i;
    }

    // Groups, cells and neighbour lists of the mesh's corners; false when the lists do not fit.
    bool build(const MeshSlot& mesh, float d) {
        cellSize = 2.0 * std::max(static_cast<double>(d), 1e-18) * 1.01;
        groupCount = 0;
        poolUsed = 0;
        std::fill_n(vertexGroup.begin(), mesh.vertexCount, -1);
        const int expected = std::min(mesh.vertexCount, 3 * mesh.faceCount);
        positionMap.clear(expected);
        for (int f = 0; f < mesh.faceCount; ++f)
            for (const int v : {mesh.a[f], mesh.b[f], mesh.c[f]}) {
                if (vertexGroup[v] >= 0) continue;
                const float x = mesh.x[v], y = mesh.y[v], z = mesh.z[v];
                if (hasNaN(x, y, z)) continue;
                const int slot = positionMap.find(x, y, z);
                if (!positionMap.occupied(slot)) {
                    const int g = groupCount++;
                    groupX[g] = x, groupY[g] = y, groupZ[g] = z;
                    groupStart[g] = poolUsed++;
                    groupSize[g] = 0;
                    groupCapacity[g] = 1;
                    positionMap.put(slot, x, y, z, g);
                }
                vertexGroup[v] = positionMap.value(slot);
            }
        int slots = 16;
        while (slots < 2 * groupCount && slots < MaxCellSlots) slots *= 2;
        cellMask = static_cast<uint32_t>(slots - 1);
        for (int i = 0; i < slots; ++i) cells[i].firstGroup = -1;
        int side;
        for (int g = 0; g < groupCount; ++g) {
            const int32_t cx = cellOf(groupX[g], side), cy = cellOf(groupY[g], side), cz = cellOf(groupZ[g], side);
            const uint32_t i = cellSlot(cx, cy, cz);
            groupNextInCell[g] = cells[i].firstGroup; // -1 for a new cell
            cells[i] = Cell{cx, cy, cz, g};
        }
        int entries = 0;
        for (int g = 0; g < groupCount; ++g) {
            neighbourStart[g] = entries;
            int sx, sy, sz;
            const int32_t cx = cellOf(groupX[g], sx), cy = cellOf(groupY[g], sy), cz = cellOf(groupZ[g], sz);
            for (int n = 0; n < 8; ++n) {
                const uint32_t cell = cellSlot(cx + (n & 1 ? sx : 0), cy + (n & 2 ? sy : 0), cz + (n & 4 ? sz : 0));
                for (int h = cells[cell].firstGroup; h >= 0; h = groupNextInCell[h]) {
                    if (h == g || !withinReach(g, h, d)) continue;
                    if (entries == MaxNeighbourEntries) return false;
                    neighbours[entries++] = h;
                }
            }
        }
        neighbourStart[groupCount] = entries;
        return true;
    }
    bool withinReach(int g, int h, float d) const {
        return render::distance3(groupX[g], groupY[g], groupZ[g], groupX[h], groupY[h], groupZ[h]) <= d;
    }

    void append(int g, int corner, int vertex) {
        cornerVertex[corner] = vertex;
        if (groupSize[g] == groupCapacity[g]) {
            // Blocks double from 1, so all blocks of a group add up to under 4
            // times its final size: within the pool for any mesh.
            assert(poolUsed + 2 * groupCapacity[g] <= static_cast<int>(pool.size()) && "weld pool sized for a full mesh");
            std::copy_n(pool.begin() + groupStart[g], groupSize[g], pool.begin() + poolUsed);
            groupStart[g] = poolUsed;
            groupCapacity[g] *= 2;
            poolUsed += groupCapacity[g];
        }
        pool[groupStart[g] + groupSize[g]++] = corner;
    }
    const int32_t* begin(int g) const { return pool.data() + groupStart[g]; }
    const int32_t* end(int g) const { return pool.data() + groupStart[g] + groupSize[g]; }
    // The group's first corner after `passed`, or -1.
    int firstAfter(int g, int passed) const {
        if (groupSize[g] == 0 || pool[groupStart[g] + groupSize[g] - 1] <= passed) return -1;
        return *std::upper_bound(begin(g), end(g), passed);
    }
    // The group's last corner after `passed` and before `limit` (-1: no limit), or -1.
    int lastBetween(int g, int passed, int limit) const {
        const int32_t* it = limit < 0 ? end(g) : std::lower_bound(begin(g), end(g), limit);
        if (it == begin(g) || *(it - 1) <= passed) return -1;
        return *(it - 1);
    }
};

WeldGroups weldGroups;
std::array<int32_t, MaxMeshFaces> savedA, savedB, savedC;

// Returns false, with the faces as they were, when the walks would take more
// work than the plain form (nearly everything within reach of everything) or
// than `allowed`. `work` is the steps walked either way.
bool weldWithin(MeshSlot& mesh, float d, int64_t allowed, int64_t& work) {
    work = 0;
    WeldGroups& w = weldGroups;
    if (!w.build(mesh, d)) return false;
    const int nf = mesh.faceCount;
    std::copy_n(mesh.a.begin(), nf, savedA.begin());
    std::copy_n(mesh.b.begin(), nf, savedB.begin());
    std::copy_n(mesh.c.begin(), nf, savedC.begin());
    const int64_t budget = std::min(int64_t{9} * nf * nf / 2 + 100000, allowed);
    // The next corner after `passed`, in order, of a group in reach of `here` other than itself.
    const auto nextInReach = [&](int here, int passed) {
        int next = -1;
        for (int k = w.neighbourStart[here]; k < w.neighbourStart[here + 1]; ++k) {
            ++work;
            const int e = w.firstAfter(w.neighbours[k], passed);
            if (e >= 0 && (next < 0 || e < next)) next = e;
        }
        return next;
    };
    for (int j = 0; j < nf; ++j) {
        const auto corners = faceCorners(mesh, j);
        for (int32_t* corner : corners) {
            int current = *corner;
            int here = w.vertexGroup[current];
            if (here < 0) continue; // NaN: within reach of nothing
            int passed = -1;
            for (;;) {
                const int next = nextInReach(here, passed);
                // Corners of this very position before the jump: the last one counts.
                const int last = w.lastBetween(here, passed, next);
                if (last >= 0) current = w.cornerVertex[last];
                if (work > budget) {
                    std::copy_n(savedA.begin(), nf, mesh.a.begin());
                    std::copy_n(savedB.begin(), nf, mesh.b.begin());
                    std::copy_n(savedC.begin(), nf, mesh.c.begin());
                    return false;
                }
                if (next < 0) break;
                current = w.cornerVertex[next];
                here = w.vertexGroup[current];
                passed = next;
            }
            *corner = current;
        }
        for (int k = 0; k < 3; ++k) {
            const int v = *corners[k];
            if (w.vertexGroup[v] >= 0) w.append(w.vertexGroup[v], 3 * j + k, v);
        }
    }
    return true;
}

bool weldMatch(const MeshSlot& mesh, int p, int q, float d) {
    if (d > 0) return render::distance3(mesh.x[p], mesh.y[p], mesh.z[p], mesh.x[q], mesh.y[q], mesh.z[q]) <= d;
    return mesh.x[p] == mesh.x[q] && mesh.y[p] == mesh.y[q] && mesh.z[p] == mesh.z[q];
}

} // namespace

namespace {
int64_t weldComparisonLimit = MaxWeldComparisonsPerModel;
int64_t weldComparisonsRemaining = MaxWeldComparisonsPerModel;
constexpr int64_t NoProductionLimit = INT64_MAX;
int64_t productionWorkLimit = MaxModelWorkPerProduction;
int64_t productionWorkRemaining = NoProductionLimit; // until a production begins
int64_t productionWorkStart = NoProductionLimit;
bool stoppedByProduction = false;
int64_t lastProductionSpent = 0;
} // namespace

void resetModelWorkLimits() {
    weldComparisonsRemaining = weldComparisonLimit;
    stoppedByProduction = false;
}
void setWeldComparisonLimit(int64_t comparisons) { weldComparisonLimit = comparisons; }
int64_t weldComparisonsLeft() { return weldComparisonsRemaining; }

void beginProductionWork() {
    productionWorkRemaining = productionWorkStart = productionWorkLimit;
    stoppedByProduction = false;
}
void endProductionWork() {
    lastProductionSpent = productionWorkStart - productionWorkRemaining;
    productionWorkRemaining = productionWorkStart = NoProductionLimit;
}
void setProductionWorkLimit(int64_t comparisons) { productionWorkLimit = comparisons; }
int64_t productionWorkSpent() {
    return productionWorkStart == NoProductionLimit ? lastProductionSpent : productionWorkStart - productionWorkRemaining;
}
bool modelStoppedByProductionWork() { return stoppedByProduction; }
bool chargeProductionWork(int64_t units) {
    if (units > productionWorkRemaining) {
        productionWorkRemaining = 0;
        stoppedByProduction = true;
        return false;
    }
    productionWorkRemaining -= units;
    return true;
}

bool weld(MeshSlot& mesh, float distance) {
    if (distance > 0) {
        int64_t walked = 0;
        const bool walkedThrough = weldWithin(mesh, distance, productionWorkRemaining, walked);
        // A walk that gives up may pass what was allowed by a step.
        productionWorkRemaining = std::max<int64_t>(productionWorkRemaining - walked, 0);
        if (walkedThrough) return true;
        // Nine corner pairs for every pair of faces.
        const int64_t faces = mesh.faceCount;
        const int64_t comparisons = 9 * (faces * (faces - 1) / 2);
        if (comparisons > weldComparisonsRemaining) return false;
        if (comparisons > productionWorkRemaining) {
            stoppedByProduction = true;
            return false;
        }
        weldComparisonsRemaining -= comparisons;
        productionWorkRemaining -= comparisons;
        weldLiteral(mesh, distance);
    } else if (distance <= 0) {
        weldExact(mesh);
    }
    return true;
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
    const bool plain = literalMeshAlgorithms(); // benchmarks and tests time or check the plain forms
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
        if (!(plain ? subdivideLiteral(mesh) : subdivide(mesh)))
            reportSkippedRecord(recordIndex, "subdividing mesh %d (%d vertices, %d faces) would pass %d vertices or %d faces",
                                meshIndex, mesh.vertexCount, mesh.faceCount, MaxMeshVertices, MaxMeshFaces);
        break;
    case 10: plain ? relaxLiteral(mesh, p[1]) : relax(mesh, p[1]); break;
    case 11:
        if (plain)
            weldLiteral(mesh, p[1]);
        else if (!weld(mesh, p[1]) && !modelStoppedByProductionWork())
            reportSkippedRecord(recordIndex,
                                "welding mesh %d (%d faces) at distance %g compares every corner pair, past the "
                                "model's limit of %lld comparisons",
                                meshIndex, mesh.faceCount, static_cast<double>(p[1]),
                                static_cast<long long>(MaxWeldComparisonsPerModel));
        break;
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
