// Harness: the model JSON compiler; what it accepts must write an E3D file
// that reads back to the same JSON, and build without leaving the tables.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/model_json.h"
#include "models/e3d_file.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    models::E3DFile file;
    std::string error;
    if (!editor::modelFromJson(text, file, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> bytes = models::writeE3D(file);
    models::E3DFile again;
    if (!models::parseE3D(bytes, again, error)) std::abort();
    const std::string json = editor::modelToJson(again);
    if (json != editor::modelToJson(file)) std::abort();
    models::E3DFile third;
    if (!editor::modelFromJson(json, third, error) || models::writeE3D(third) != bytes) std::abort();

    models::ModelDescription description;
    models::describeE3D(again, "fuzz.json", description);
    models::setProductionWorkLimit(fuzzing::HarnessModelWork);
    models::beginProductionWork();
    models::buildGeometry(description);
    models::endProductionWork();
    return 0;
}
