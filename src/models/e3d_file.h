// models/e3d_file: the E3D model file, a little-endian recipe of primitive
// records and ten explicit meshes, its reader and writer, and the loader that
// turns a file into a ModelDescription for the mesh builder.
// A file that cannot be opened leaves its model slot as it was. A file that
// ends early or declares more than the tables hold is built from what could be
// read; each problem is one line on standard error naming the file.
// Depends on mesh building (capacities, buildModel).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "models/mesh_building.h"

namespace models {

// A flat sequence of floats mirroring the file value for value (integers
// converted to floats, floats copied bit for bit); `source` names the file in messages.
struct ModelDescription {
    std::vector<float> values;
    std::string source;
};

// The file as written, value for value, for the tools and the loader.
struct E3DRecord {
    int32_t kind = 0;
    int32_t n = 0;
    std::vector<float> params;       // max(n, 0) values as stored
    std::vector<int32_t> extraValues; // max(n, 0) values when the file has the extra section
};
struct E3DFace {
    uint32_t index[3] = {0, 0, 0};
    float uv[6] = {0, 0, 0, 0, 0, 0}; // u, v of corners a, b, c
};
struct E3DMesh {
    int32_t vertexCount = 0; // as declared (may be negative or beyond capacity in a bad file)
    int32_t faceCount = 0;
    std::vector<float> positions; // x, y, z per vertex read
    std::vector<E3DFace> faces;
};
struct E3DFile {
    float colour[4] = {0, 0, 0, 0};
    int32_t normalMode = 0;
    int32_t recordCount = 0; // records + 1; 0 or 1 (or less) means none
    int32_t reserved = 0;
    int32_t extraFlag = 0;
    std::vector<E3DRecord> records; // records 1 .. recordCount - 1
    std::array<E3DMesh, MeshCount> meshes;
    size_t trailingBytes = 0; // bytes after the last value the file declares
    bool hasExtraValues() const { return extraFlag > 0 && recordCount > 1; }
};

// Parses a whole file. Structural problems that stop reading (the file ends
// early) make it return false with `error` saying where; what was read before
// stays in `file`. Values beyond the tables are kept as read: the loader decides.
bool parseE3D(const std::vector<uint8_t>& bytes, E3DFile& file, std::string& error);
// The bytes of a file; parseE3D of the result gives the same file back.
std::vector<uint8_t> writeE3D(const E3DFile& file);
// Files above this size are refused unread: the largest model the tables can
// hold is about 20 MB.
inline constexpr size_t MaxModelFileBytes = size_t{64} << 20;

// Reads a whole file into bytes; false when it cannot be opened or read, or is
// larger than MaxModelFileBytes.
bool readFileBytes(const char* path, std::vector<uint8_t>& bytes, std::string& error);

// Turns a parsed file into a description the builder can run without leaving
// its tables: records beyond 79, records with more than 30 parameters, meshes
// beyond 65536 vertices or 32768 faces are dropped (records skipped, meshes
// empty), each with one line on standard error naming `source`.
void describeE3D(const E3DFile& file, const std::string& source, ModelDescription& description);

// Reads `path` and fills `description`; false (with one line on standard error)
// when the file cannot be opened, is too large, or ends inside its 32-byte
// header. A file damaged after the header still gives what could be read.
bool readModelDescription(const char* path, ModelDescription& description);

// Loads the E3D model at `path` (as written in the manifest) into model slot
// modelIndex (0..63) and builds it. A file that cannot be opened leaves the slot as it was.
void loadE3DModel(const char* path, int modelIndex);

} // namespace models
