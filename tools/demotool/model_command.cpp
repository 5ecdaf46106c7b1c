// demotool model: the readable form of E3D model files and the export of built meshes.
//   model decompile FILE.e3d > FILE.json
//   model compile FILE.json -o FILE.e3d
//   model export A.e3d [B.h ...] --obj OUT.obj | --json OUT.json [--frame F] [--flat]
// Export runs the player's own builder on each E3D file in the order given, so
// the state that carries over between models (selection boxes, the voxel grid)
// carries over here too; a .H model is the frame the player draws at position
// F, with its flat or averaged normals. Every input is read before anything is
// written: a file that cannot be read stops the export with status 2.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "demotool/arguments.h"
#include "editor/model_json.h"
#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"

namespace demotool {

using editor::modelFromJson;
using editor::modelToJson;
using timeline::appendJsonFloat;

namespace {

const char* const modelUsage =
    "usage: demotool model decompile FILE.e3d > FILE.json\n"
    "       demotool model compile FILE.json -o FILE.e3d\n"
    "       demotool model export A.e3d [B.h ...] --obj OUT.obj | --json OUT.json [--frame F] [--flat]\n"
    "  export: the built meshes of E3D models, and of .H models the frame at position F\n"
    "  (fractional, default 0) with averaged normals, or one per face with --flat\n";

// Serves text and binary output alike: the length comes from the string's size, so zero bytes
// inside a compiled model are written too. An existing file is emptied as soon as the open
// succeeds, so callers finish building the text first.
bool writeText(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "demotool: %s: cannot write (%s)\n", path, std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close stands first in the condition so that it also runs after a short write.
    return std::fclose(f) == 0 && ok;
}

// Prints the JSON on standard output and messages on standard error, so a redirected file holds
// JSON alone.
int decompile(int argc, char** argv) {
    Arguments a;
    if (!parseArguments("model decompile", {}, argc, argv, a)) return 2;
    if (a.help) return showUsage(modelUsage, true);
    if (a.positional.size() != 1) return argumentError("model decompile", "expected one FILE.e3d (try --help)");
    const char* const input = a.positional[0];
    std::vector<uint8_t> bytes;
    std::string error;
    models::E3DFile file;
    if (!models::readFileBytes(input, bytes, error) || !models::parseE3D(bytes, file, error)) {
        std::fprintf(stderr, "demotool: %s: %s\n", input, error.c_str());
        return 1;
    }
    if (file.trailingBytes) {
        std::fprintf(stderr, "demotool: %s: %zu bytes after the end of the model, not kept in the JSON\n", input,
                     file.trailingBytes);
    }
    const std::string json = modelToJson(file);
    std::fwrite(json.data(), 1, json.size(), stdout);
    // Extra bytes after the model still give complete JSON, but the status is 1 because compiling
    // that JSON would not bring those bytes back.
    return file.trailingBytes ? 1 : 0;
}

// Reads the whole JSON and converts it in memory; the output is opened only after the conversion
// succeeded, so a bad source leaves an existing output file alone.
int compile(int argc, char** argv) {
    Arguments a;
    if (!parseArguments("model compile", {{"output", 'o', "FILE.e3d"}}, argc, argv, a)) return 2;
    if (a.help) return showUsage(modelUsage, true);
    if (a.positional.size() != 1 || !a.given(0))
        return argumentError("model compile", "expected FILE.json -o FILE.e3d (try --help)");
    const char* const output = a.value(0);
    const char* const input = a.positional[0];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demotool: %s: cannot open\n", input);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    models::E3DFile file;
    std::string error;
    if (!editor::modelFromSource(input, text.str(), file, error)) {
        std::fprintf(stderr, "demotool: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = models::writeE3D(file);
    // Building the string from the byte range keeps embedded zeros, which a conversion from a C
    // string would cut at.
    return writeText(output, std::string(bytes.begin(), bytes.end())) ? 0 : 1;
}

// Puts spaces between the values only; the caller adds the keyword before them and the line end
// after them.
void appendFloats(std::string& out, const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        appendJsonFloat(out, values[i]);
    }
}

// OBJ: one object per non-empty working mesh, a texture coordinate and a
// normal per corner, indices counted over the whole file.
void appendObj(std::string& out, const std::string& file, int normalMode, long& vertexBase, long& cornerBase) {
    // Reads the shared working meshes, so it must run after buildGeometry and computeMeshNormals
    // for this model and before the next model is built. The two bases count the vertices and
    // corners already written by earlier meshes and files.
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::MeshSlot& mesh = models::workMeshes[m];
        // A mesh with vertices but no faces is still written, and its vertices still count towards
        // vertexBase.
        if (mesh.faceCount == 0 && mesh.vertexCount == 0) continue;
        out += "o " + file + "#mesh" + std::to_string(m) + "\n";
        out += "# normalMode " + std::to_string(normalMode) + "\n";
        for (int i = 0; i < mesh.vertexCount; ++i) {
            const float p[3] = {mesh.x[i], mesh.y[i], mesh.z[i]};
            out += "v ";
            appendFloats(out, p, 3);
            out += '\n';
        }
        // Corner data is stored three entries per face: corner k of face f is at 3 * f + k, so
        // face 2 owns entries 6, 7 and 8.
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
                // OBJ indices start at 1 and run through the whole file. With vertexBase 8 and
                // corner index 2 the vertex is 11; with cornerBase 36, the first corner of face 1
                // is 36 + 3 + 0 + 1 = 40. One number serves both texture coordinate and normal
                // because they are written in pairs.
                const long v = vertexBase + corner[k] + 1, c = cornerBase + 3 * f + k + 1;
                out += ' ' + std::to_string(v) + '/' + std::to_string(c) + '/' + std::to_string(c);
            }
            out += '\n';
        }
        // Moved on only after the faces are written, as those still need the bases from before
        // this mesh.
        vertexBase += mesh.vertexCount;
        cornerBase += 3L * mesh.faceCount;
    }
}

// Writes one flat JSON array; a count of 0 gives []. Integers go through to_string, floats through
// appendJsonFloat like the other numbers of the export.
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

// Writes one entry of the models array from the same shared working meshes as appendObj, under the
// same order of calls. Indices here start at 0 and belong to their own mesh, so no bases are
// needed. The flag first decides whether a comma goes ahead of the entry.
void appendJsonModel(std::string& out, const std::string& file, int normalMode, bool first) {
    std::string path;
    for (const char c : file) {
        if (c == '"' || c == '\\') path += '\\';
        path += c;
    }
    out += first ? "\n  {" : ",\n  {";
    out += "\"file\": \"" + path + "\", \"normalMode\": " + std::to_string(normalMode) + ", \"meshes\": [";
    // Places the commas between meshes, and at the end tells whether the array stayed empty.
    bool firstMesh = true;
    std::vector<float> positions;
    std::vector<int> faces;
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::MeshSlot& mesh = models::workMeshes[m];
        if (mesh.faceCount == 0 && mesh.vertexCount == 0) continue;
        out += firstMesh ? "\n    {" : ",\n    {";
        firstMesh = false;
        positions.clear();
        // Flattened to x, y, z per vertex, so vertex 2 starts at element 6.
        for (int i = 0; i < mesh.vertexCount; ++i) positions.insert(positions.end(), {mesh.x[i], mesh.y[i], mesh.z[i]});
        faces.clear();
        for (int f = 0; f < mesh.faceCount; ++f) faces.insert(faces.end(), {mesh.a[f], mesh.b[f], mesh.c[f]});
        std::vector<float> uv, normals;
        for (int k = 0; k < 3 * mesh.faceCount; ++k) {
            uv.insert(uv.end(), {mesh.u[k], mesh.v[k]});
            normals.insert(normals.end(), {mesh.nx[k], mesh.ny[k], mesh.nz[k]});
        }
        // The slot number is written out because empty slots are skipped: with only slots 0 and 3
        // filled, the second entry of the array has index 3.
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
    // With no mesh written the array closes on the same line, giving "meshes": [].
    out += firstMesh ? "]}" : "\n  ]}";
}

// A .H model by its name, as the manifest tells them apart.
bool isHModelPath(const char* path) {
    const size_t n = std::strlen(path);
    // The length test comes first so that path[n - 2] is never read before the start of a shorter
    // string. cube.h and cube.H match, cube.e3d does not.
    return n >= 2 && path[n - 2] == '.' && (path[n - 1] == 'h' || path[n - 1] == 'H');
}

// The .H slot demotool draws into; the tool loads nothing else.
constexpr int ExportHSlot = 0;

// Scales a vector to length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero vector
// stays zero instead of being divided by zero.
void normalised(const float* n, float out[3]) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) out[k] = length > 0.0f ? n[k] / length : 0.0f;
}

// The frame interpolateHModel left in the slot: positions per vertex, a
// texture coordinate and a normal per corner (the face's with flat normals,
// the vertex's averaged one otherwise), as drawHModel sends them, made unit length.
void appendHObj(std::string& out, const std::string& file, const models::HModel& m, bool flat, long& vertexBase,
                long& cornerBase) {
    out += "o " + file + "#frame\n";
    out += "# frame ";
    appendJsonFloat(out, m.framePosition);
    out += flat ? ", flat normals\n" : ", averaged normals\n";
    for (int i = 0; i < m.vertexCount; ++i) {
        out += "v ";
        appendFloats(out, &m.vertexPosition[3 * static_cast<size_t>(i)], 3);
        out += '\n';
    }
    for (size_t c = 0; c < 3 * static_cast<size_t>(m.faceCount); ++c) {
        const float t[2] = {m.cornerU[c], m.cornerV[c]};
        float n[3];
        // Dividing the corner by 3 gives its face: corner 7 belongs to face 2, whose normal starts
        // at element 6. Averaged normals are looked up through the corner's vertex instead, so
        // corners sharing a vertex get the same one.
        normalised(flat ? &m.faceNormal[3 * (c / 3)] : &m.vertexNormal[3 * static_cast<size_t>(m.cornerVertex[c])], n);
        out += "vt ";
        appendFloats(out, t, 2);
        out += "\nvn ";
        appendFloats(out, n, 3);
        out += '\n';
    }
    for (size_t f = 0; f < static_cast<size_t>(m.faceCount); ++f) {
        out += 'f';
        for (size_t k = 0; k < 3; ++k) {
            const size_t c = 3 * f + k;
            // Vertices go through cornerVertex, while texture coordinates and normals are numbered
            // by the corner itself: with cornerBase 0, corner 7 uses entry 8 of both.
            const long v = vertexBase + m.cornerVertex[c] + 1, t = cornerBase + static_cast<long>(c) + 1;
            out += ' ' + std::to_string(v) + '/' + std::to_string(t) + '/' + std::to_string(t);
        }
        out += '\n';
    }
    vertexBase += m.vertexCount;
    cornerBase += 3L * m.faceCount;
}

// The JSON counterpart of appendHObj, reading the same interpolated slot. A .H model always gives
// exactly one mesh, with index 0, so that its entry has the same mesh lists as an E3D model's.
void appendHJson(std::string& out, const std::string& file, const models::HModel& m, bool flat, bool first) {
    std::string path;
    for (const char c : file) {
        if (c == '"' || c == '\\') path += '\\';
        path += c;
    }
    out += first ? "\n  {" : ",\n  {";
    out += "\"file\": \"" + path + "\", \"frame\": ";
    appendJsonFloat(out, m.framePosition);
    out += std::string(", \"flatNormals\": ") + (flat ? "true" : "false") + ", \"meshes\": [\n    {\"index\": 0,";
    out += "\n     \"positions\": ";
    appendJsonList(out, m.vertexPosition.data(), 3 * m.vertexCount);
    out += ",\n     \"faces\": ";
    // cornerVertex already holds three vertex indices per face in corner order, which is the
    // layout of the faces list, so it is written as it stands.
    appendJsonList(out, m.cornerVertex.data(), 3 * m.faceCount);
    std::vector<float> uv, normals;
    for (size_t c = 0; c < 3 * static_cast<size_t>(m.faceCount); ++c) {
        float n[3];
        // Unlike positions, normals and texture coordinates are repeated for each corner: a model
        // with 12 faces gives 36 of each, whatever its vertex count.
        normalised(flat ? &m.faceNormal[3 * (c / 3)] : &m.vertexNormal[3 * static_cast<size_t>(m.cornerVertex[c])], n);
        uv.insert(uv.end(), {m.cornerU[c], m.cornerV[c]});
        normals.insert(normals.end(), {n[0], n[1], n[2]});
    }
    out += ",\n     \"uv\": ";
    appendJsonList(out, uv.data(), static_cast<int>(uv.size()));
    out += ",\n     \"normals\": ";
    appendJsonList(out, normals.data(), static_cast<int>(normals.size()));
    out += "}\n  ]}";
}

// An E3D file read strictly: what the player would build from a damaged file
// is not an export anyone asked for.
bool readE3DForExport(const char* path, models::ModelDescription& description) {
    // On false a message has been printed and description has not been filled, so the caller only
    // has to return.
    std::vector<uint8_t> bytes;
    std::string error;
    models::E3DFile file;
    if (!models::readFileBytes(path, bytes, error)) {
        std::fprintf(stderr, "demotool: model export: %s: %s; nothing written\n", path, error.c_str());
        return false;
    }
    if (!models::parseE3D(bytes, file, error)) {
        // The reader's words say what the player would still build; an export builds nothing from it.
        const size_t built = error.find(", built from the records");
        // The message is cut at that phrase, comma included; if the phrase is absent it is printed
        // unchanged.
        if (built != std::string::npos) error.resize(built);
        std::fprintf(stderr, "demotool: model export: %s: not an E3D model it can read (%s); nothing written\n", path,
                     error.c_str());
        return false;
    }
    if (file.trailingBytes)
        std::fprintf(stderr, "demotool: model export: %s: %zu bytes after the end of the model ignored\n", path,
                     file.trailingBytes);
    models::describeE3D(file, path, description);
    return true;
}

// Works in two passes over the inputs. The first reads each one and stops at the first failure;
// the second builds the models in order and appends each to one string, which is written at the
// end.
int exportModels(int argc, char** argv) {
    const char* const command = "model export";
    Arguments a;
    if (!parseArguments(command, {{"obj", 0, "OUT.obj"}, {"json", 0, "OUT.json"}, {"frame", 0, "F"}, {"flat", 0, nullptr}},
                        argc, argv, a))
        return 2;
    if (a.help) return showUsage(modelUsage, true);
    // Option numbers follow the list given to parseArguments: 0 is obj, 1 json, 2 frame, 3 flat.
    // An output option that was not given yields null, which the next check relies on.
    const char* objPath = a.value(0);
    const char* jsonPath = a.value(1);
    // The two null tests are equal when both outputs are given or neither is, so this demands
    // exactly one.
    if (a.positional.empty() || (objPath == nullptr) == (jsonPath == nullptr))
        return argumentError(command, "expected models and one of --obj OUT.obj or --json OUT.json (try --help)");
    float framePosition = 0.0f;
    if (a.given(2) && !floatArgument(command, "frame", a.value(2), framePosition)) return 2;
    const bool flat = a.given(3);
    bool anyH = false;
    for (const char* input : a.positional) anyH = anyH || isHModelPath(input);
    // One .H model among the inputs is enough; E3D models beside it are built without regard to
    // either option.
    if ((a.given(2) || flat) && !anyH) return argumentError(command, "--frame and --flat go with .H models");

    // Every input must read before anything is built or written.
    std::vector<models::ModelDescription> descriptions(a.positional.size());
    // Entry k of descriptions belongs to input k. Entries of .H models stay unused, but keep the
    // two lists in step.
    for (size_t k = 0; k < a.positional.size(); ++k) {
        const char* input = a.positional[k];
        if (isHModelPath(input)) {
            if (!models::loadHModel(ExportHSlot, input)) {
                std::fprintf(stderr, "demotool: model export: %s: not a .H model it can read; nothing written\n", input);
                return 2;
            }
            // Loaded only to see that it can be read. All .H models share this one slot, so it is
            // emptied and each is loaded again when its turn to be drawn comes.
            models::clearHModel(ExportHSlot);
        } else if (!readE3DForExport(input, descriptions[k])) {
            return 2;
        }
    }

    std::string out = objPath ? "# demotool model export\n" : "{\"models\": [";
    // The bases run across all inputs, which keeps OBJ indices unique in the file; faces is the
    // total that decides whether there is anything to write.
    long vertexBase = 0, cornerBase = 0, faces = 0;
    bool first = true;
    for (size_t k = 0; k < a.positional.size(); ++k) {
        const char* input = a.positional[k];
        if (isHModelPath(input)) {
            models::loadHModel(ExportHSlot, input);
            models::HModel& m = models::hModels[ExportHSlot];
            // Must come before the append calls, which read the frame position, vertices and
            // normals from the slot. The flat choice passed here has to match the one they get.
            models::interpolateHModel(m, framePosition, flat ? 1 : 0);
            if (objPath)
                appendHObj(out, input, m, flat, vertexBase, cornerBase);
            else
                appendHJson(out, input, m, flat, first);
            faces += m.faceCount;
            models::clearHModel(ExportHSlot);
        } else {
            // Fills the working meshes and returns the normal mode that computeMeshNormals needs.
            // The result is appended in this same round because the next E3D model is built into
            // the same meshes.
            const int normalMode = models::buildGeometry(descriptions[k]);
            for (models::MeshSlot& mesh : models::workMeshes) {
                models::computeMeshNormals(mesh, normalMode);
                faces += mesh.faceCount;
            }
            if (objPath)
                appendObj(out, input, normalMode, vertexBase, cornerBase);
            else
                appendJsonModel(out, input, normalMode, first);
        }
        first = false;
    }
    // Counts over all models, so one without triangles is accepted beside another that has some.
    // The test stands before writeText so that an empty result does not wipe an existing output
    // file.
    if (faces == 0) {
        std::fprintf(stderr, "demotool: model export: the models build no triangles; nothing written\n");
        return 1;
    }
    // Closes the models array and the object opened before the loop; OBJ needs no ending.
    if (jsonPath) out += "\n]}\n";
    return writeText(objPath ? objPath : jsonPath, out) ? 0 : 1;
}

} // namespace

// Expects the subcommand in argv[0], so the count is tested before anything is read. Each
// subcommand gets only the arguments after its own name.
int modelCommand(int argc, char** argv) {
    if (argc < 1) return showUsage(modelUsage, false);
    if (!std::strcmp(argv[0], "decompile")) return decompile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "compile")) return compile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "export")) return exportModels(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h") || !std::strcmp(argv[0], "help"))
        return showUsage(modelUsage, true);
    return argumentError("model", "unknown subcommand '%s' (try --help)", argv[0]);
}

} // namespace demotool
