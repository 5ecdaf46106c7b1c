// Voxel chain build times, fast forms against plain ones in the same run:
//   (b) reset, worms, stamps, blur, a surface near the face limit into working mesh 0, smooth normals.
// Every step is timed alone (best of several runs for the fast chain); the
// meshes of both chains are compared bit for bit. The grid passes should
// dominate: the surface and the normals are printed as a share of them.
// Usage: models_voxels_bench [--fast-only]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "models/mesh_algorithms.h"
#include "models/mesh_building.h"
#include "models/voxels.h"

using namespace models;
using Clock = std::chrono::steady_clock;

namespace {

// The steps take no argument: the surface and normals steps capture the mesh, the others pass
// their data on outside it. gridPass decides which of the two sums a step's time joins.
struct Step {
    const char* name;
    bool gridPass;
    std::function<void()> fast, literal;
};

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Compares positions, face indices and corner normals bit for bit; u and v take no part in this
// chain's comparison.
bool sameMesh(const MeshSlot& a, const MeshSlot& b) {
    if (a.vertexCount != b.vertexCount || a.faceCount != b.faceCount) return false;
    // n counts elements, not bytes, so one helper serves both the index and the coordinate arrays.
    auto same = [](const auto& p, const auto& q, int n) { return std::memcmp(p.data(), q.data(), sizeof(p[0]) * n) == 0; };
    const int corners = 3 * a.faceCount;
    return same(a.x, b.x, a.vertexCount) && same(a.y, b.y, a.vertexCount) && same(a.z, b.z, a.vertexCount) &&
           same(a.a, b.a, a.faceCount) && same(a.b, b.b, a.faceCount) && same(a.c, b.c, a.faceCount) &&
           same(a.nx, b.nx, corners) && same(a.ny, b.ny, corners) && same(a.nz, b.nz, corners);
}

// Holds the fast chain's mesh while the plain chain builds into the same working mesh.
MeshSlot fastResult;

} // namespace

int main(int argc, char** argv) {
    const bool literalToo = !(argc > 1 && !std::strcmp(argv[1], "--fast-only"));
    MeshSlot& mesh = workMeshes[0];
    // Stamp points in working mesh 1: a 7 x 7 x 7 lattice 0.5 apart (5 cells).
    clearWorkMeshes(2);
    // Centred on the origin: indices 0 to 6 give -1.5 to 1.5 on each axis, 343 points in all. They
    // are added once, before any timing, and every stamp step of both chains reads them, so they
    // have to outlast the later clearWorkMeshes(1) calls.
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 7; ++k)
                appendVertex(workMeshes[1], 0.5f * (i - 3), 0.5f * (j - 3), 0.5f * (k - 3));
    // The order matters, as each step continues from the state the last one left, and voxelReset
    // opens both chains so they start alike. Only the blur and the normals have a plain form of
    // their own; the other steps run the same code twice, so their ratios show little but noise.
    const std::vector<Step> steps = {
        {"voxelReset", true, [] { voxelReset(); }, [] { voxelReset(); }},
        {"voxelWorms 24 blobs", true, [] { voxelWorms(24, 7, 4.0f, 1, 3.0f); },
         [] { voxelWorms(24, 7, 4.0f, 1, 3.0f); }},
        {"voxelStamp 343 points r 2", true, [] { voxelStamp(workMeshes[1], 2); },
         [] { voxelStamp(workMeshes[1], 2); }},
        {"voxelBlur 2", true, [] { voxelBlur(2); }, [] { voxelBlurLiteral(2); }},
        {"voxelSurface", false, [&] { voxelSurface(mesh, 0, 0, 0); }, [&] { voxelSurface(mesh, 0, 0, 0); }},
        {"smooth normals", false, [&] { computeSmoothNormalsFast(mesh); }, [&] { computeSmoothNormalsLiteral(mesh); }},
    };
    constexpr int Repeats = 5;
    // 1e30 makes the first run's time the first minimum; the zeros keep the plain sums at 0 with
    // --fast-only.
    std::vector<double> fastTimes(steps.size(), 1e30), literalTimes(steps.size(), 0);
    for (int r = 0; r < Repeats; ++r) {
        clearWorkMeshes(1);
        for (size_t s = 0; s < steps.size(); ++s)
            fastTimes[s] = std::min(fastTimes[s], millisecondsOf(steps[s].fast));
    }
    // Taken after the last repeat and before the plain chain reuses the mesh.
    fastResult = mesh;
    bool same = true;
    if (literalToo) {
        clearWorkMeshes(1);
        // A single plain run, set against the best of five fast ones.
        for (size_t s = 0; s < steps.size(); ++s) literalTimes[s] = millisecondsOf(steps[s].literal);
        same = sameMesh(fastResult, mesh);
    }
    std::printf("(b) voxel chain: %d vertices, %d faces (face limit %d)\n", fastResult.vertexCount,
                fastResult.faceCount, VoxelSurfaceFaceLimit);
    std::printf("  %-28s %12s %12s %10s\n", "step", "fast ms", "plain ms", "ratio");
    double fastGrid = 0, fastRest = 0, literalGrid = 0, literalRest = 0;
    // The conditional expression yields one of the two sums itself, not a copy, so += adds to the
    // sum it picks.
    for (size_t s = 0; s < steps.size(); ++s) {
        (steps[s].gridPass ? fastGrid : fastRest) += fastTimes[s];
        (steps[s].gridPass ? literalGrid : literalRest) += literalTimes[s];
        if (literalToo)
            std::printf("  %-28s %12.3f %12.3f %9.1fx\n", steps[s].name, fastTimes[s], literalTimes[s],
                        literalTimes[s] / fastTimes[s]);
        else
            std::printf("  %-28s %12.3f\n", steps[s].name, fastTimes[s]);
    }
    // These two rows print the plain column even with --fast-only, where it reads 0.
    std::printf("  %-28s %12.3f %12.3f\n", "grid passes", fastGrid, literalGrid);
    std::printf("  %-28s %12.3f %12.3f\n", "surface and normals", fastRest, literalRest);
    // Below 1 when the grid passes dominate: 2 ms of surface and normals over 8 ms of grid passes
    // prints 0.25.
    std::printf("  surface and normals / grid passes: fast %.2f", fastRest / fastGrid);
    if (literalToo) std::printf(", plain %.2f", literalRest / literalGrid);
    std::printf("\n  %-28s %12.3f", "whole chain", fastGrid + fastRest);
    if (literalToo)
        std::printf(" %12.3f %9.1fx\n  meshes of both forms %s\n", literalGrid + literalRest,
                    (literalGrid + literalRest) / (fastGrid + fastRest), same ? "identical" : "DIFFER");
    else
        std::printf("\n");
    // Only a mesh mismatch gives status 1; the times never affect it.
    return same ? 0 : 1;
}
