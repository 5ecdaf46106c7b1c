// Harness: the E3D reader and the whole geometry build of what it read
// (records, normals in every mode, the particles' triangle list), then the
// writer, which must give back the bytes it parsed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "models/e3d_file.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    models::E3DFile file;
    std::string error;
    const bool whole = models::parseE3D(bytes, file, error);
    // A refused input must carry a message, but it does not end the run: whatever the reader left
    // in file still goes through the build below.
    if (!whole && error.empty()) std::abort();
    if (whole && file.trailingBytes == 0 && models::writeE3D(file) != bytes) std::abort();

    // Captures stderr from here until return, when the destructor checks each line for this name,
    // so describeE3D must be given the same one.
    fuzzing::StderrCheck lines("fuzz.e3d");
    models::ModelDescription description;
    models::describeE3D(file, "fuzz.e3d", description);
    // Set again for each input, so one input's work does not eat into the next one's budget.
    models::setProductionWorkLimit(fuzzing::HarnessModelWork);
    models::beginProductionWork();
    const int normalMode = models::buildGeometry(description);
    models::endProductionWork();
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::MeshSlot& mesh = models::workMeshes[size_t(m)];
        // Counts are checked first because the loop below uses faceCount to index the corner
        // arrays.
        if (mesh.vertexCount < 0 || mesh.vertexCount > models::MaxMeshVertices) std::abort();
        if (mesh.faceCount < 0 || mesh.faceCount > models::MaxMeshFaces) std::abort();
        for (int f = 0; f < mesh.faceCount; ++f) {
            const int32_t corners[3] = {mesh.a[size_t(f)], mesh.b[size_t(f)], mesh.c[size_t(f)]};
            // With 3 vertices the valid corners are 0 to 2; a mesh with no vertices may have no
            // faces.
            for (int32_t corner : corners)
                if (corner < 0 || corner >= mesh.vertexCount) {
                    std::fprintf(stderr, "fuzz: mesh %d face %d names vertex %d of %d\n", m, f, corner,
                                 mesh.vertexCount);
                    std::abort();
                }
        }
        models::computeNormals(m, normalMode);
    }
    models::TriangleSoup soup;
    models::buildTriangleSoup(soup);
    return 0;
}
