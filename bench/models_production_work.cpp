// The work all the models of one production may spend together, at its worst:
// 64 models that each weld (or sculpt voxels) as much as their own limits
// allow, built one after another as the manifest builds them (one production
// budget, a fresh model budget each). Models past the production's budget stop
// at that record and are not built; the time of the whole production is what
// it admits.
//
//   models_production_work_bench [--limit-seconds S] [--without-production-limit]
//
// Prints one line per case (time, models built, work spent); exit 1 when a
// case takes longer than the limit (default 15 s, a release build). With
// --without-production-limit the first case runs as before the budget (minutes).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "models/e3d_file.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"

namespace {

struct Record {
    int kind;
    std::vector<float> params;
};

// `first`, then `repeat` until the model's 79 records are full.
std::vector<Record> fill(std::vector<Record> records, const Record& repeat) {
    while (records.size() < size_t(models::MaxRecords - 1)) records.push_back(repeat);
    return records;
}

models::ModelDescription describe(const std::vector<Record>& records, int index) {
    models::E3DFile file;
    file.colour[0] = file.colour[3] = 1.0f;
    file.recordCount = int32_t(records.size() + 1);
    for (const Record& r : records) {
        models::E3DRecord record;
        record.kind = r.kind;
        record.n = int32_t(r.params.size());
        record.params = r.params;
        file.records.push_back(record);
    }
    models::E3DFile parsed;
    std::string error;
    models::parseE3D(models::writeE3D(file), parsed, error);
    models::ModelDescription description;
    models::describeE3D(parsed, "weld" + std::to_string(index) + ".e3d", description);
    return description;
}

// A weld at a distance that reaches everything: only the all-pairs form can do it.
const Record weldEverything = {11, {0, 1.0e30f}};

struct Case {
    const char* name;
    std::vector<Record> records;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    double limit = 15.0;
    bool withoutProductionLimit = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--limit-seconds") && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--without-production-limit")) withoutProductionLimit = true;
        else {
            std::fprintf(stderr, "usage: models_production_work_bench [--limit-seconds S] [--without-production-limit]\n");
            return 2;
        }
    }
    const std::vector<Case> cases = {
        // About 5000 faces: 78 welds of 1.1e8 comparisons each fit one model's limit.
        {"64 models: a small sphere welded 78 times", fill({{4, {0, 1, 1, 1, 64, 40}}}, weldEverything)},
        // 32580 faces: two welds of 4.8e9 comparisons fit one model's limit.
        {"64 models: a full mesh welded 78 times", fill({{4, {0, 1, 1, 1, 180, 90}}}, weldEverything)},
        // 256 blobs (the record's limit) over the whole grid, 79 times: 2.5e9 cells a model.
        {"64 models: voxel worms of 256 blobs, 79 times", fill({}, {39, {2.0e9f, 3, 50, 1, 0.5f}})},
        {"64 models: voxel fractals, 79 times", fill({}, {34, {0, 0, 1, 1, 1, 1, 0}})},
    };
    if (withoutProductionLimit) models::setProductionWorkLimit(INT64_MAX);
    int slow = 0;
    for (const Case& c : cases) {
        std::vector<models::ModelDescription> descriptions;
        for (int m = 0; m < models::MaxModels; ++m) descriptions.push_back(describe(c.records, m));
        std::fflush(stdout);
        std::fflush(stderr);
        const auto start = std::chrono::steady_clock::now();
        models::beginProductionWork();
        int built = 0;
        for (const models::ModelDescription& d : descriptions) {
            models::buildGeometry(d);
            if (models::modelStoppedByProductionWork()) continue;
            for (int m = 0; m < models::MeshCount; ++m) models::computeNormals(m, 0);
            ++built;
        }
        const double seconds = secondsSince(start);
        const bool tooSlow = seconds > limit;
        slow += tooSlow;
        std::fflush(stderr);
        std::printf("%-48s %8.2f s  %2d of 64 models built, %.3g units of work%s\n", c.name, seconds, built,
                    static_cast<double>(models::productionWorkSpent()), tooSlow ? "  TOO SLOW" : "");
        std::fflush(stdout);
        if (withoutProductionLimit) break;
    }
    return slow ? 1 : 0;
}
