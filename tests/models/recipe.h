// Test support for model tests: recipes written as records, turned into
// descriptions through the real file writer and reader, and mesh comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "models/e3d_file.h"
#include "models/mesh_building.h"

namespace model_testing {

struct Rec {
    int kind;
    std::vector<float> params;
};

inline models::E3DFile recipeFile(const std::vector<Rec>& records, int normalMode = 0) {
    models::E3DFile file;
    file.colour[0] = 1.0f;
    file.colour[3] = 1.0f;
    file.normalMode = normalMode;
    file.recordCount = static_cast<int32_t>(records.size() + 1);
    for (const Rec& r : records) {
        models::E3DRecord record;
        record.kind = r.kind;
        record.n = static_cast<int32_t>(r.params.size());
        record.params = r.params;
        file.records.push_back(record);
    }
    return file;
}

// Through the byte form, so the test runs what a file on disk would give.
inline models::ModelDescription describe(const models::E3DFile& file, const std::string& source = "test.e3d") {
    models::E3DFile parsed;
    std::string error;
    EXPECT_TRUE(models::parseE3D(models::writeE3D(file), parsed, error)) << error;
    models::ModelDescription description;
    models::describeE3D(parsed, source, description);
    return description;
}

inline models::ModelDescription recipe(const std::vector<Rec>& records, int normalMode = 0) {
    return describe(recipeFile(records, normalMode));
}

// Builds the geometry of a recipe (no GL); returns the normal mode.
inline int build(const std::vector<Rec>& records, int normalMode = 0) {
    return models::buildGeometry(recipe(records, normalMode));
}

inline uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Exact equality of everything a build fills: counts, positions, faces,
// corner coordinates and (when asked) corner normals, to the bit.
inline ::testing::AssertionResult sameMesh(const models::MeshSlot& a, const models::MeshSlot& b, bool normals) {
    if (a.vertexCount != b.vertexCount || a.faceCount != b.faceCount)
        return ::testing::AssertionFailure() << "counts " << a.vertexCount << "/" << a.faceCount << " vs "
                                             << b.vertexCount << "/" << b.faceCount;
    for (int i = 0; i < a.vertexCount; ++i)
        if (bits(a.x[i]) != bits(b.x[i]) || bits(a.y[i]) != bits(b.y[i]) || bits(a.z[i]) != bits(b.z[i]))
            return ::testing::AssertionFailure() << "vertex " << i;
    for (int f = 0; f < a.faceCount; ++f) {
        if (a.a[f] != b.a[f] || a.b[f] != b.b[f] || a.c[f] != b.c[f])
            return ::testing::AssertionFailure() << "face " << f << " (" << a.a[f] << "," << a.b[f] << "," << a.c[f]
                                                 << ") vs (" << b.a[f] << "," << b.b[f] << "," << b.c[f] << ")";
        for (int k = 3 * f; k < 3 * f + 3; ++k) {
            if (bits(a.u[k]) != bits(b.u[k]) || bits(a.v[k]) != bits(b.v[k]))
                return ::testing::AssertionFailure() << "texture coordinate of corner " << k;
            if (normals && (bits(a.nx[k]) != bits(b.nx[k]) || bits(a.ny[k]) != bits(b.ny[k]) ||
                            bits(a.nz[k]) != bits(b.nz[k])))
                return ::testing::AssertionFailure() << "normal of corner " << k;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace model_testing
