// demotool model: the readable form of E3D model files and the export of built meshes.
//   model decompile FILE.e3d > FILE.json
//   model compile FILE.json -o FILE.e3d
//   model export A.e3d [B.e3d ...] --obj OUT.obj | --json OUT.json
// Export runs the player's own builder on each file in the order given, so the
// state that carries over between models (selection boxes, the voxel grid)
// carries over here too.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "demotool/model_json.h"
#include "models/e3d_file.h"
#include "models/mesh_building.h"

namespace demotool {

namespace {

void printModelUsage(FILE* out) {
    std::fprintf(out,
                 "usage: demotool model decompile FILE.e3d > FILE.json\n"
                 "       demotool model compile FILE.json -o FILE.e3d\n"
                 "       demotool model export A.e3d [B.e3d ...] --obj OUT.obj | --json OUT.json\n");
}

bool writeText(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "demotool: %s: cannot write (%s)\n", path, std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int decompile(int argc, char** argv) {
    if (argc != 1) {
        printModelUsage(stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    models::E3DFile file;
    if (!models::readFileBytes(argv[0], bytes, error) || !models::parseE3D(bytes, file, error)) {
        std::fprintf(stderr, "demotool: %s: %s\n", argv[0], error.c_str());
        return 1;
    }
    if (file.trailingBytes) {
        std::fprintf(stderr, "demotool: %s: %zu bytes after the end of the model, not kept in the JSON\n", argv[0],
                     file.trailingBytes);
    }
    const std::string json = modelToJson(file);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return file.trailingBytes ? 1 : 0;
}

int compile(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-o") != 0) {
        printModelUsage(stderr);
        return 2;
    }
    std::ifstream in(argv[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demotool: %s: cannot open\n", argv[0]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    models::E3DFile file;
    std::string error;
    if (!modelFromJson(text.str(), file, error)) {
        std::fprintf(stderr, "demotool: %s: %s\n", argv[0], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = models::writeE3D(file);
    return writeText(argv[2], std::string(bytes.begin(), bytes.end())) ? 0 : 1;
}

void appendFloats(std::string& out, const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        appendJsonFloat(out, values[i]);
    }
}

// OBJ: one object per non-empty working mesh, a texture coordinate and a
// normal per corner, indices counted over the whole file.
void appendObj(std::string& out, const std::string& file, int normalMode, long& vertexBase, long& cornerBase) {
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::MeshSlot& mesh = models::workMeshes[m];
        if (mesh.faceCount == 0 && mesh.vertexCount == 0) continue;
        out += "o " + file + "#mesh" + std::to_string(m) + "\n";
        out += "# normalMode " + std::to_string(normalMode) + "\n";
        for (int i = 0; i < mesh.vertexCount; ++i) {
            const float p[3] = {mesh.x[i], mesh.y[i], mesh.z[i]};
            out += "v ";
            appendFloats(out, p, 3);
            out += '\n';
        }
        for (int k = 0; k < 3 * mesh.faceCount; ++k) {
            const float t[2] = {mesh.u[k], mesh.v[k]};
            const float n[3] = {mesh.nx[k], mesh.ny[k], mesh.nz[k]};
            out += "vt ";
            appendFloats(out, t, 2);
            out += "\nvn ";
            appendFloats(out, n, 3);
            out += '\n';
        }
        for (int f = 0; f < mesh.faceCount; ++f) {
            out += 'f';
            const int corner[3] = {mesh.a[f], mesh.b[f], mesh.c[f]};
            for (int k = 0; k < 3; ++k) {
                const long v = vertexBase + corner[k] + 1, c = cornerBase + 3 * f + k + 1;
                out += ' ' + std::to_string(v) + '/' + std::to_string(c) + '/' + std::to_string(c);
            }
            out += '\n';
        }
        vertexBase += mesh.vertexCount;
        cornerBase += 3L * mesh.faceCount;
    }
}

template <typename T>
void appendJsonList(std::string& out, const T* values, int count) {
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        if constexpr (std::is_same_v<T, float>)
            appendJsonFloat(out, values[i]);
        else
            out += std::to_string(values[i]);
    }
    out += ']';
}

void appendJsonModel(std::string& out, const std::string& file, int normalMode, bool first) {
    std::string path;
    for (const char c : file) {
        if (c == '"' || c == '\\') path += '\\';
        path += c;
    }
    out += first ? "\n  {" : ",\n  {";
    out += "\"file\": \"" + path + "\", \"normalMode\": " + std::to_string(normalMode) + ", \"meshes\": [";
    bool firstMesh = true;
    std::vector<float> positions;
    std::vector<int> faces;
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::MeshSlot& mesh = models::workMeshes[m];
        if (mesh.faceCount == 0 && mesh.vertexCount == 0) continue;
        out += firstMesh ? "\n    {" : ",\n    {";
        firstMesh = false;
        positions.clear();
        for (int i = 0; i < mesh.vertexCount; ++i) positions.insert(positions.end(), {mesh.x[i], mesh.y[i], mesh.z[i]});
        faces.clear();
        for (int f = 0; f < mesh.faceCount; ++f) faces.insert(faces.end(), {mesh.a[f], mesh.b[f], mesh.c[f]});
        std::vector<float> uv, normals;
        for (int k = 0; k < 3 * mesh.faceCount; ++k) {
            uv.insert(uv.end(), {mesh.u[k], mesh.v[k]});
            normals.insert(normals.end(), {mesh.nx[k], mesh.ny[k], mesh.nz[k]});
        }
        out += "\"index\": " + std::to_string(m) + ",\n     \"positions\": ";
        appendJsonList(out, positions.data(), static_cast<int>(positions.size()));
        out += ",\n     \"faces\": ";
        appendJsonList(out, faces.data(), static_cast<int>(faces.size()));
        out += ",\n     \"uv\": ";
        appendJsonList(out, uv.data(), static_cast<int>(uv.size()));
        out += ",\n     \"normals\": ";
        appendJsonList(out, normals.data(), static_cast<int>(normals.size()));
        out += '}';
    }
    out += firstMesh ? "]}" : "\n  ]}";
}

int exportModels(int argc, char** argv) {
    std::vector<const char*> inputs;
    const char* objPath = nullptr;
    const char* jsonPath = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--obj") && i + 1 < argc)
            objPath = argv[++i];
        else if (!std::strcmp(argv[i], "--json") && i + 1 < argc)
            jsonPath = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] == '-') {
            printModelUsage(stderr);
            return 2;
        } else
            inputs.push_back(argv[i]);
    }
    if (inputs.empty() || (objPath == nullptr) == (jsonPath == nullptr)) {
        printModelUsage(stderr);
        return 2;
    }
    std::string out = objPath ? "# demotool model export\n" : "{\"models\": [";
    long vertexBase = 0, cornerBase = 0;
    bool allRead = true, first = true;
    for (const char* input : inputs) {
        models::ModelDescription description;
        if (!models::readModelDescription(input, description)) {
            allRead = false;
            continue;
        }
        const int normalMode = models::buildGeometry(description);
        for (models::MeshSlot& mesh : models::workMeshes) models::computeMeshNormals(mesh, normalMode);
        if (objPath)
            appendObj(out, input, normalMode, vertexBase, cornerBase);
        else
            appendJsonModel(out, input, normalMode, first);
        first = false;
    }
    if (jsonPath) out += first ? "]}\n" : "\n]}\n";
    if (!writeText(objPath ? objPath : jsonPath, out)) return 1;
    return allRead ? 0 : 1;
}

} // namespace

int modelCommand(int argc, char** argv) {
    if (argc < 1) {
        printModelUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[0], "decompile")) return decompile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "compile")) return compile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "export")) return exportModels(argc - 1, argv + 1);
    printModelUsage(stderr);
    return 2;
}

} // namespace demotool
