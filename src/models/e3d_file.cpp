// models/e3d_file: reading, writing and loading E3D model files.
#include "models/e3d_file.h"

namespace models {

bool parseE3D(const std::vector<uint8_t>&, E3DFile&, std::string& error) { error = "not yet"; return false; }
std::vector<uint8_t> writeE3D(const E3DFile&) { return {}; }
bool readFileBytes(const char*, std::vector<uint8_t>&, std::string&) { return false; }
void describeE3D(const E3DFile&, const std::string& source, ModelDescription& description) { description.source = source; }
bool readModelDescription(const char*, ModelDescription&) { return false; }
void loadE3DModel(const char* path, int modelIndex) {
    ModelDescription description;
    if (readModelDescription(path, description)) buildModel(description, modelIndex);
}

} // namespace models
