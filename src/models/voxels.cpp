// models/voxels: density grid operations and surface extraction.
//
// Arithmetic follows the recipe's C expressions with float variables: float
// parameters and grid-unit positions stay float, library trigonometry and the
// degree conversion run in double, and the result is stored back in its
// variable's type. Integers wrap like 32-bit machine integers; float-to-int
// conversions truncate (render::truncToInt32).
#include "models/voxels.h"
#include "platform/problems.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "models/modifiers.h"
#include "models/primitives.h"
#include "render/numeric.h"
#include "render/random.h"

namespace models {

// Holds one shared grid of integer densities, shapes it step by step, and turns the border between
// solid and empty cells into mesh triangles. runVoxelKind reads a record's parameters and calls
// one operation, which works on whatever density earlier records left, so record order matters.
// Balls and worms add to the grid through addField, while the fractal overwrites it and the stamp
// sets cells near mesh vertices. voxelSurface then reads the density and appends to a mesh, using
// the grid's second array to let neighbouring sides share vertices.
VoxelGrid voxelGrid;

namespace {

constexpr int N = VoxelGridSize;

double radians(double degrees) { return degrees / render::RadiansPerDegreeDivisor; }

// The field of a ball or blob: every cell += 100 * strength / distance^2.
// At the centre itself the distance is 0; that cell gets what its nearest
// grid neighbours get (distance^2 taken as 1) instead of a division by zero,
// which would turn the heart of a ball into the emptiest cell of the grid.
void addField(float cx, float cy, float cz, float strength) {
    // Squared distances are split per axis and computed once, so the inner loop needs only
    // additions and one division per cell.
    std::array<float, N> dx2, dy2, dz2;
    for (int i = 0; i < N; ++i) {
        const float g = static_cast<float>(i);
        dx2[i] = (g - cx) * (g - cx);
        dy2[i] = (g - cy) * (g - cy);
        dz2[i] = (g - cz) * (g - cz);
    }
    const float numerator = 100.0f * strength;
    // The pointer steps through the array in storage order, z fastest and x slowest. The three
    // loops must keep this nesting and skip no cell, or values land in the wrong place.
    int32_t* d = voxelGrid.density.data();
    for (int x = 0; x < N; ++x)
        for (int y = 0; y < N; ++y) {
            const float xy = dx2[x] + dy2[y];
            for (int z = 0; z < N; ++z, ++d) {
                float dist2 = xy + dz2[z];
                if (dist2 == 0.0f) dist2 = 1.0f;
                // The sum is cut towards zero per call, so small contributions vanish instead of
                // building up. With strength 1 a cell at distance 2 gains 25 and one at distance
                // 10 gains 1, but an empty cell at distance 11 gets 0.83 and stays 0.
                const float value = static_cast<float>(*d) + numerator / dist2;
                // render::truncToInt32, written out: this loop runs for every cell of every blob.
                *d = value > -2147483648.0f && value < 2147483648.0f ? static_cast<int32_t>(value) : INT32_MIN;
            }
        }
}

// One in-place blur pass over the inner cells; returns whether any cell changed.
// The sum wraps as 32-bit integers do (unsigned arithmetic, back to signed).
bool blurPass() {
    int32_t* d = voxelGrid.density.data();
    constexpr int sx = N * N, sy = N;
    bool changed = false;
    // Border cells are read but never written, which keeps all six neighbour reads inside the
    // grid.
    for (int x = 1; x < N - 1; ++x)
        for (int y = 1; y < N - 1; ++y) {
            int32_t* cell = d + voxelIndex(x, y, 1);
            for (int z = 1; z < N - 1; ++z, ++cell) {
                // Neighbours at lower x, y and z already hold this pass's values, so the loop
                // order is part of the result. Each neighbour is divided before adding, which
                // loses remainders: six neighbours of 255 give 6 * 42 = 252, and six of 5 give 0.
                // The cell's own old value does not enter the sum.
                const uint32_t sum = static_cast<uint32_t>(cell[-sx] / 6) + static_cast<uint32_t>(cell[sx] / 6) +
                                     static_cast<uint32_t>(cell[-sy] / 6) + static_cast<uint32_t>(cell[sy] / 6) +
                                     static_cast<uint32_t>(cell[-1] / 6) + static_cast<uint32_t>(cell[1] / 6);
                const int32_t value = static_cast<int32_t>(sum);
                changed |= value != *cell;
                *cell = value;
            }
        }
    return changed;
}

// Cells outside the grid count as empty, so callers may pass a neighbour of a border cell without
// checking it first.
bool solidAt(int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= N || y >= N || z >= N) return false;
    return voxelGrid.density[voxelIndex(x, y, z)] > VoxelSolidDensity;
}

// The vertex at grid point (x, y, z), made on first use.
int32_t surfaceVertex(MeshSlot& mesh, int x, int y, int z) {
    int32_t& slot = voxelGrid.vertexIndex[voxelIndex(x, y, z)];
    const float wx = voxelWorld(x), wy = voxelWorld(y), wz = voxelWorld(z);
    const int32_t known = slot;
    // A remembered index may come from another mesh or from earlier contents of this one, since
    // only voxelReset clears the slots. It is reused only if it is in range and the vertex still
    // sits exactly at this grid point; otherwise a new vertex replaces it in the slot.
    if (known >= 0 && known < mesh.vertexCount && mesh.x[known] == wx && mesh.y[known] == wy &&
        mesh.z[known] == wz)
        return known;
    // There is no capacity check here; voxelSurface makes sure that four vertices fit before it
    // adds a side.
    const int32_t index = mesh.vertexCount++;
    mesh.x[index] = wx;
    mesh.y[index] = wy;
    mesh.z[index] = wz;
    slot = index;
    return index;
}

struct GridPoint {
    int8_t dx, dy, dz;
};
// One side of an empty cell: the offset to the neighbour that must be solid, and two triangles as
// corner offsets from the cell's lowest corner. The corners are ordered so that the right-hand
// normal points into the empty cell, away from the solid. Together the two triangles use four
// distinct corners.
struct SideShape {
    int8_t neighbour[3];
    GridPoint face[2][3];
    bool reverseLookup; // corners looked up c, b, a instead of a, b, c
};

// The six sides in neighbour order +x, -x, +y, -y, +z, -z; the lookup order fixes the vertex numbering.
constexpr SideShape Sides[6] = {
    {{1, 0, 0}, {{{1, 1, 1}, {1, 1, 0}, {1, 0, 0}}, {{1, 1, 1}, {1, 0, 0}, {1, 0, 1}}}, false},
    {{-1, 0, 0}, {{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, {{0, 0, 1}, {0, 0, 0}, {0, 1, 1}}}, true},
    {{0, 1, 0}, {{{0, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 1}, {1, 1, 0}, {1, 1, 1}}}, false},
    {{0, -1, 0}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}, {{1, 0, 1}, {1, 0, 0}, {0, 0, 1}}}, true},
    {{0, 0, 1}, {{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{0, 0, 1}, {1, 1, 1}, {1, 0, 1}}}, false},
    {{0, 0, -1}, {{{1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}}}, true},
};

void appendSide(MeshSlot& mesh, int x, int y, int z, const SideShape& side) {
    for (const auto& face : side.face) {
        int32_t corner[3];
        for (int n = 0; n < 3; ++n) {
            const int k = side.reverseLookup ? 2 - n : n;
            // The corner is stored at its own position k whatever the lookup order, so
            // reverseLookup changes vertex numbering but not the winding.
            corner[k] = surfaceVertex(mesh, x + face[k].dx, y + face[k].dy, z + face[k].dz);
        }
        const int f = mesh.faceCount++;
        mesh.a[f] = corner[0];
        mesh.b[f] = corner[1];
        mesh.c[f] = corner[2];
        for (int k = 0; k < 3; ++k) {
            mesh.u[3 * f + k] = 0.0f;
            mesh.v[3 * f + k] = 0.0f;
        }
    }
}

// A note about a record that still ran: "models: <source>: record <n> (<kind>): <message>".
__attribute__((format(printf, 2, 3))) void reportRecord(int recordIndex, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char place[64];
    std::snprintf(place, sizeof place, "record %d (%s)", recordIndex - 1,
                  primitiveKindName(primitiveRecords[recordIndex].kind));
    platform::reportProblem("models", currentModelSource().c_str(), place, "%s", message);
}

// Margins outside any sensible range would overflow the loop bounds.
int32_t clampMargin(int32_t m) { return std::clamp<int32_t>(m, -N, N); }

} // namespace

// Besides emptying the density this forgets all remembered vertices, so the next surface starts
// with fresh ones even on a mesh that still holds matching points.
void voxelReset() {
    voxelGrid.density.fill(0);
    voxelGrid.vertexIndex.fill(-1);
}

void voxelAdd(int32_t amount) {
    for (int32_t& d : voxelGrid.density) d = render::wrapAdd(d, amount);
}

int voxelBlur(int32_t passes, bool* capped) {
    // A zero or negative pass count runs nothing and is not reported as capped.
    const int limit = std::min<int32_t>(passes, MaxVoxelBlurPasses);
    int run = 0;
    bool changed = true;
    while (run < limit && changed) {
        ++run;
        changed = blurPass(); // a pass that changes nothing is a fixed point: the rest change nothing too
    }
    // Capped means that the limit cut off passes that could still have changed the grid. If the
    // last pass run changed nothing, the result is already what the full count would give. The
    // pointer may be null.
    if (capped) *capped = changed && run < passes;
    return run;
}

// Runs the full count with neither limit nor early stop. It gives the same grid as voxelBlur
// whenever that does not report capped.
void voxelBlurLiteral(int32_t passes) {
    for (int32_t p = 0; p < passes; ++p) blurPass();
}

void voxelBall(float p0, float p1, float p2, float strength) {
    // The centre is given in cells relative to cell (25, 25, 25), unlike mesh positions in
    // voxelStamp, which are scaled by 10 first.
    addField(25.0f + p0, 25.0f + p1, 25.0f + p2, strength);
}

int voxelWorms(int32_t count, int32_t seed, float strength, int32_t mode, float time) {
    const float t = 100.0f * time;
    // Reseeding restarts the shared generator, so later draws elsewhere continue from this seed's
    // sequence.
    render::seedRandom(static_cast<uint32_t>(seed));
    int32_t w = 0;
    const int blobs = std::clamp<int32_t>(count, 0, MaxVoxelWorms);
    for (int blob = 0; blob < blobs; ++blob) {
        // Each blob takes four draws, in separate statements because C++ does not fix the order of
        // calls within one subtraction. Reordering or skipping a draw would change this blob and
        // those after it.
        const int32_t first = render::nextRandom() % 256 + w;
        const int32_t o = first - render::nextRandom() % 256;
        int32_t sp = render::nextRandom() % 20 + 10;
        if (render::nextRandom() % 20 > 10) sp = -sp;
        // The divisor's size is 10 to 29 for non-negative draws, and its sign sets the direction,
        // so it is never zero. At time 1, t is 100, and a divisor of 10 gives e = 10 and q = -10
        // degrees.
        const float e = t / static_cast<float>(sp);
        const float q = -t / static_cast<float>(sp);
        const double od = o;
        // The blob's offset od and the constants are added after the degree conversion, so they
        // shift the phase in radians.
        const float A = static_cast<float>(std::sin(radians(t / 20.0f) + od + 11));
        const float B = static_cast<float>(std::cos(radians(-t / 11.0f)));
        const float C = static_cast<float>(std::sin(radians(q)));
        const float Dc = static_cast<float>(std::cos(radians(q / 35.0f) + od + 22));
        const float E = static_cast<float>(std::sin(radians(e / 22.0f) - od));
        const float F = static_cast<float>(std::sin(radians(-e * 0.25)));
        const float G = static_cast<float>(std::sin(radians(2.0f * e / 33.0f) - 22.0 * od));
        const float H = static_cast<float>(std::sin(radians(-q)));
        const float I = static_cast<float>(std::sin(radians(q / 11.0f) + od));
        float s = strength;
        // Mode 1 makes the strength swing by a third either way: 30 varies between 20 and 40.
        if (mode == 1)
            s = static_cast<float>((strength / 3.0f) * std::sin(radians(-0.5 * t) - 11.0 * od + 40) +
                                   strength);
        // With sines and cosines within -1 to 1, cx and cy stay within 5 to 45 and cz within 10 to
        // 40.
        const float cx = 10.0f * A + 25.0f + 10.0f * B * C;
        const float cy = 10.0f * Dc + 25.0f + 10.0f * E * F;
        const float cz = 10.0f * I + 5.0f * G * H + 25.0f;
        addField(cx, cy, cz, s);
        w = render::wrapAdd(w, 22);
    }
    return blobs;
}

void voxelFractal(const std::array<float, 7>& p) {
    for (int y = 0; y < N; ++y) {
        // Each y layer has its own constant (cr, ci), so the volume is a stack of Julia set
        // slices. With p[5] = 1, f is -25 at y = 0 and 230 at y = 25; p[3] = 1 and p[6] = 0 then
        // give cr = -0.575.
        const float f = 2.0f * p[5] * static_cast<float>(y) * 255.0f / 50.0f - 25.0f;
        const float cr = static_cast<float>(-(p[3] * f + p[6]) * 0.000125 * 20);
        const float ci = static_cast<float>(-(p[4] * f + p[6]) * 0.000125 * 20);
        for (int z = 0; z < N; ++z) {
            const float b = static_cast<float>(25 - z) * p[2] / 50.0f + p[1] / 20.0f;
            for (int x = 0; x < N; ++x) {
                // p[2] is the width of the window and p[0] shifts it: with p[2] = 4 and p[0] = 0,
                // x = 0 maps to 2 and x = 25 to 0.
                const float a = static_cast<float>(25 - x) * p[2] / 50.0f + p[0] / 20.0f;
                float zr = a, zi = b, m = 1.0f;
                int r = 120, k = 0;
                while (m < 4.0f) {
                    r -= 1;
                    k += 1;
                    // Points that have not escaped by the 120th step count as inside and get
                    // density 255. This also bounds the loop.
                    if (k == 120) {
                        r = 0;
                        break;
                    }
                    m = zr * zr + zi * zi;
                    const float nr = zr * zr - zi * zi + cr;
                    zi = 2.0f * zr * zi + ci;
                    zr = nr;
                }
                const int value = std::clamp(255 * r / 120, 0, 255);
                // The earlier a point escapes, the lower its density: leaving at step 1 gives r =
                // 119, value 252 and density 3; leaving at step 60 gives 128. The old density is
                // overwritten.
                voxelGrid.density[voxelIndex(x, y, z)] = 255 - value;
            }
        }
    }
}

bool voxelStamp(const MeshSlot& mesh, int32_t radius, int64_t* cellTests) {
    int64_t ignored = 0;
    int64_t& tests = cellTests ? *cellTests : ignored;
    tests = 0;
    if (radius <= 0) return true; // the loops are empty
    const float r = static_cast<float>(radius);
    const float r2 = static_cast<float>(static_cast<double>(radius) * radius);
    for (int i = 0; i < mesh.vertexCount; ++i) {
        const float gx = 10.0f * mesh.x[i] + 25.0f;
        const float gy = 10.0f * mesh.y[i] + 25.0f;
        const float gz = 10.0f * mesh.z[i] + 25.0f;
        // The stamp's cell ranges, cut to the grid.
        const int x0 = std::max(render::truncToInt32(gx - r), 0), x1 = std::min(render::truncToInt32(gx + r), N);
        const int y0 = std::max(render::truncToInt32(gy - r), 0), y1 = std::min(render::truncToInt32(gy + r), N);
        const int z0 = std::max(render::truncToInt32(gz - r), 0), z1 = std::min(render::truncToInt32(gz + r), N);
        if (x0 >= x1 || y0 >= y1 || z0 >= z1) continue;
        tests += int64_t{x1 - x0} * (y1 - y0) * (z1 - z0);
        if (tests > MaxVoxelStampCellTests) return false;
        std::array<float, N> dz2;
        for (int z = z0; z < z1; ++z) dz2[z] = (static_cast<float>(z) - gz) * (static_cast<float>(z) - gz);
        for (int x = x0; x < x1; ++x) {
            const float dx = static_cast<float>(x) - gx;
            for (int y = y0; y < y1; ++y) {
                const float dy = static_cast<float>(y) - gy;
                const float dxy = dx * dx + dy * dy;
                int32_t* cell = voxelGrid.density.data() + voxelIndex(x, y, 0);
                for (int z = z0; z < z1; ++z)
                    if (dxy + dz2[z] <= r2) cell[z] = 255;
            }
        }
    }
    return true;
}

VoxelSurfaceResult voxelSurface(MeshSlot& mesh, int32_t marginX, int32_t marginY, int32_t marginZ) {
    marginX = clampMargin(marginX);
    marginY = clampMargin(marginY);
    marginZ = clampMargin(marginZ);
    // Cells 0 .. N-2 have all eight corner points inside the grid.
    const int x0 = std::max(marginX + 1, 0), x1 = std::min(N - 2 - marginX, N - 1);
    // The upper bound is exclusive, so margin 0 visits cells 1 to N - 3 and margin -1 visits 0 to
    // N - 2, the widest range. A margin too large for the grid leaves the loop empty.
    const int y0 = std::max(marginY + 1, 0), y1 = std::min(N - 2 - marginY, N - 1);
    const int z0 = std::max(marginZ + 1, 0), z1 = std::min(N - 2 - marginZ, N - 1);
    VoxelSurfaceResult result;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            for (int z = z0; z < z1; ++z) {
                // Sides are built from empty cells looking at solid neighbours. A neighbour may
                // lie beyond the margin, but a solid cell gets no side towards an empty cell that
                // is not visited.
                if (voxelGrid.density[voxelIndex(x, y, z)] > VoxelSolidDensity) continue;
                for (const SideShape& side : Sides) {
                    if (!solidAt(x + side.neighbour[0], y + side.neighbour[1], z + side.neighbour[2])) continue;
                    // One check covers two triangles, so the face count can end up to two above
                    // the limit. Later sides are only counted, whereas a lack of vertices ends the
                    // whole run.
                    if (mesh.faceCount > VoxelSurfaceFaceLimit) {
                        ++result.sidesOverFaceLimit;
                        continue;
                    }
                    if (mesh.vertexCount > MaxMeshVertices - 4) {
                        result.vertexCapacityReached = true;
                        return result;
                    }
                    appendSide(mesh, x, y, z, side);
                    ++result.sidesAdded;
                }
            }
    return result;
}

// Each record's work is charged to the production after it runs, one unit a
// grid cell visited (a record's own caps keep any one of them short).
bool runVoxelKind(int kind, int recordIndex) {
    const PrimitiveRecord& record = primitiveRecords[recordIndex];
    const auto& p = record.params;
    constexpr int64_t Cells = VoxelCellCount;
    switch (kind) {
    case 32:
        voxelAdd(render::truncToInt32(p[0]));
        chargeProductionWork(Cells);
        return true;
    case 33: {
        const int32_t passes = render::truncToInt32(p[0]);
        bool capped = false;
        const int run = voxelBlur(passes, &capped);
        if (capped) reportRecord(recordIndex, "%d passes asked, stopped at the limit of %d", passes, MaxVoxelBlurPasses);
        chargeProductionWork(run * Cells);
        return true;
    }
    case 34:
        voxelFractal({p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
        chargeProductionWork(Cells * 120); // up to 120 iterations a cell
        return true;
    case 35:
        voxelBall(p[0], p[1], p[2], p[3]);
        chargeProductionWork(Cells);
        return true;
    case 37:
        voxelReset();
        chargeProductionWork(Cells);
        return true;
    case 38: {
        const VoxelSurfaceResult r = voxelSurface(workMeshes[0], render::truncToInt32(p[0]),
                                                  render::truncToInt32(p[1]), render::truncToInt32(p[2]));
        if (r.vertexCapacityReached)
            reportRecord(recordIndex, "working mesh 0 is full at %d vertices, remaining sides skipped",
                         workMeshes[0].vertexCount);
        chargeProductionWork(Cells * 6); // six sides a cell
        return true;
    }
    case 39: {
        const int32_t count = render::truncToInt32(p[0]);
        if (count > MaxVoxelWorms)
            reportRecord(recordIndex, "%d blobs asked, only the first %d added (the limit)", count, MaxVoxelWorms);
        const int blobs = voxelWorms(count, render::truncToInt32(p[1]), p[2], render::truncToInt32(p[3]), p[4]);
        chargeProductionWork(blobs * Cells);
        return true;
    }
    case 40: {
        const int32_t mesh = render::truncToInt32(p[0]);
        if (mesh < 0 || mesh >= MeshCount) {
            reportSkippedRecord(recordIndex, "mesh index %d out of range", mesh);
            return true;
        }
        int64_t tests = 0;
        if (!voxelStamp(workMeshes[mesh], render::truncToInt32(p[1]), &tests))
            reportRecord(recordIndex, "stamp work limit reached, later vertices not stamped");
        chargeProductionWork(tests);
        return true;
    }
    default: return false;
    }
}

} // namespace models
