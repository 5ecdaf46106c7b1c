// Model build times, fast passes against their plain quadratic forms in the same run:
//   (a) sphere 64 x 63 (8190 faces), subdivide (32760 faces), weld 0.01, relax 50 %, smooth normals
//   (c) torus 24 x 12, subdivide, extrude three rings with a twist, smooth normals
// Every step is timed alone and the meshes of both forms are compared bit for bit.
// Usage: models_build_bench [--fast-only]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "models/mesh_algorithms.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "models/primitives.h"

using namespace models;
using Clock = std::chrono::steady_clock;

namespace {

// Both forms build into working mesh 0, so the fast chain's mesh is copied here before the plain
// chain overwrites it.
MeshSlot fastResult;

// Times a single call on the steady clock, which never jumps back; the call through std::function
// is included, the same for both forms.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resets record 1 before filling it, so a short parameter list keeps nothing from a longer one:
// the torus passes 5 values, the extrusion 12. The list must fit the record's params array, as the
// copy is not bounded.
void runRecord(int kind, std::vector<float> params) {
    primitiveRecords[1] = PrimitiveRecord{};
    primitiveRecords[1].kind = kind;
    primitiveRecords[1].n = static_cast<int>(params.size());
    std::copy(params.begin(), params.end(), primitiveRecords[1].params.begin());
    runPrimitive(kind, 1);
}

// A step of a chain in its two forms, both working on the mesh the step before left behind. The
// quadratic flag puts its times into the "quadratic steps" sums as well as the totals.
struct Step {
    const char* name;
    bool quadratic;
    std::function<void(MeshSlot&)> fast, literal;
};

// Compares bits, not values: 0.0 and -0.0 count as different, so a reordered sum that rounds
// otherwise shows up.
bool sameMesh(const MeshSlot& a, const MeshSlot& b) {
    // The counts must agree first, as a's counts set the number of elements read from both meshes
    // below.
    if (a.vertexCount != b.vertexCount || a.faceCount != b.faceCount) return false;
    auto same = [](const auto& p, const auto& q, int n) { return std::memcmp(p.data(), q.data(), sizeof(p[0]) * n) == 0; };
    // Normals and texture coordinates are held per face corner, not per vertex: 8190 faces have
    // 24570 of each.
    const int corners = 3 * a.faceCount;
    return same(a.x, b.x, a.vertexCount) && same(a.y, b.y, a.vertexCount) && same(a.z, b.z, a.vertexCount) &&
           same(a.a, b.a, a.faceCount) && same(a.b, b.b, a.faceCount) && same(a.c, b.c, a.faceCount) &&
           same(a.nx, b.nx, corners) && same(a.ny, b.ny, corners) && same(a.nz, b.nz, corners) &&
           same(a.u, b.u, corners) && same(a.v, b.v, corners);
}

// Runs the steps on working mesh 0, fast (best of `repeats`) and plain, and prints the table.
bool runChain(const char* title, const std::vector<Step>& steps, int repeats, bool literalToo) {
    MeshSlot& mesh = workMeshes[0];
    // 1e30 lets the first measured time win the minimum; the plain times start at 0 and stay there
    // when the plain chain is skipped.
    std::vector<double> fastTimes(steps.size(), 1e30), literalTimes(steps.size(), 0);
    for (int r = 0; r < repeats; ++r) {
        // Each repeat rebuilds the chain from the start, because every step changes the mesh in
        // place and could not be timed twice on the same input.
        clearWorkMeshes(1);
        for (size_t s = 0; s < steps.size(); ++s) {
            const double t = millisecondsOf([&] { steps[s].fast(mesh); });
            // The minimum is kept per step, so the fast total may mix repeats: times of 5 and 7
            // ms, then 6 and 4 ms, give 5 + 4 = 9 ms.
            fastTimes[s] = std::min(fastTimes[s], t);
        }
    }
    fastResult = mesh;
    // Stays true when only the fast chain runs, so --fast-only ends with exit status 0.
    bool same = true;
    if (literalToo) {
        clearWorkMeshes(1);
        // The plain chain runs just once, so each ratio sets a single plain time against the best
        // of the fast repeats.
        for (size_t s = 0; s < steps.size(); ++s) literalTimes[s] = millisecondsOf([&] { steps[s].literal(mesh); });
        same = sameMesh(fastResult, mesh);
    }
    // The counts come from the saved copy, since working mesh 0 may hold the plain result by now.
    std::printf("%s: %d vertices, %d faces\n", title, fastResult.vertexCount, fastResult.faceCount);
    std::printf("  %-28s %12s %12s %10s\n", "step", "fast ms", "plain ms", "ratio");
    double fastTotal = 0, literalTotal = 0, fastQuadratic = 0, literalQuadratic = 0;
    for (size_t s = 0; s < steps.size(); ++s) {
        fastTotal += fastTimes[s];
        literalTotal += literalTimes[s];
        if (steps[s].quadratic) {
            fastQuadratic += fastTimes[s];
            literalQuadratic += literalTimes[s];
        }
        if (literalToo)
            std::printf("  %-28s %12.3f %12.3f %9.1fx\n", steps[s].name, fastTimes[s], literalTimes[s],
                        literalTimes[s] / fastTimes[s]);
        else
            std::printf("  %-28s %12.3f\n", steps[s].name, fastTimes[s]);
    }
    if (literalToo) {
        std::printf("  %-28s %12.3f %12.3f %9.1fx\n", "quadratic steps", fastQuadratic, literalQuadratic,
                    literalQuadratic / fastQuadratic);
        std::printf("  %-28s %12.3f %12.3f %9.1fx\n", "whole build", fastTotal, literalTotal, literalTotal / fastTotal);
        std::printf("  meshes of both forms %s\n\n", same ? "identical" : "DIFFER");
    } else {
        std::printf("  %-28s %12.3f\n\n", "whole build", fastTotal);
    }
    return same;
}

// A generator record with the switch set for the form being timed (its closing weld follows it).
std::function<void(MeshSlot&)> generator(int kind, std::vector<float> params, bool literal) {
    // Captures by value, as the returned function outlives the arguments. The mesh parameter goes
    // unused because runRecord takes no mesh, and the switch goes back to false so that later
    // steps do not inherit the plain form.
    return [=](MeshSlot&) {
        setLiteralMeshAlgorithms(literal);
        runRecord(kind, params);
        setLiteralMeshAlgorithms(false);
    };
}

} // namespace

int main(int argc, char** argv) {
    // The option is recognised as the first argument only.
    const bool literalToo = !(argc > 1 && !std::strcmp(argv[1], "--fast-only"));
    const std::vector<float> sphere = {0, 1, 1, 1, 64, 63};
    const std::vector<Step> a = {
        {"sphere 64 x 63 (and its weld)", true, generator(4, sphere, false), generator(4, sphere, true)},
        {"subdivide", true, [](MeshSlot& m) { subdivide(m); }, [](MeshSlot& m) { subdivideLiteral(m); }},
        {"weld 0.01", true, [](MeshSlot& m) { weld(m, 0.01f); }, [](MeshSlot& m) { weldLiteral(m, 0.01f); }},
        {"relax 50", true, [](MeshSlot& m) { relax(m, 50); }, [](MeshSlot& m) { relaxLiteral(m, 50); }},
        {"smooth normals", true, computeSmoothNormalsFast, computeSmoothNormalsLiteral},
    };
    const std::vector<float> torus = {0, 24, 12, 2, 0.6f};
    const std::vector<float> extrude = {0, 1, 5, 2, 2, 5, 10, 15, 0.98f, 0.98f, 0.98f, 0.2f};
    // Two of the four steps here are marked quadratic, so that row covers the subdivision and the
    // normals while "whole build" covers all four.
    const std::vector<Step> c = {
        {"torus 24 x 12", false, generator(5, torus, false), generator(5, torus, true)},
        {"subdivide", true, [](MeshSlot& m) { subdivide(m); }, [](MeshSlot& m) { subdivideLiteral(m); }},
        {"extrude 3 rings, twist 2", false, generator(24, extrude, false), generator(24, extrude, true)},
        {"smooth normals", true, computeSmoothNormalsFast, computeSmoothNormalsLiteral},
    };
    bool same = runChain("(a) sphere, subdivide, weld, relax, normals", a, 5, literalToo);
    // runChain stands left of the && so that this chain still runs and prints when the first one
    // differed.
    same = runChain("(c) extrude over a subdivided torus", c, 5, literalToo) && same;
    return same ? 0 : 1;
}
