// models/h_model: meshes exported as .H text files (a face list with texture
// coordinates and any number of animation frames of vertex positions).
// Owns the 32 HModel slots; loadHModel fills one slot at load time (the only
// place that allocates its arrays), drawHModel draws it every frame in
// immediate mode, interpolating between the two frames around the position.
// Depends on render (numeric helpers) and on mesh building's faceNormal.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace models {

inline constexpr int MaxHModels = 32;
inline constexpr int MaxHFaces = 65536;
inline constexpr int MaxHVertices = 65536;
inline constexpr int MaxHFacesPerVertex = 256;
// Longest number text gathered; further characters of the same number are dropped.
inline constexpr int MaxHNumberLength = 63;
// Face normals are kept for every frame (frames x faces entries each for x, y, z);
// longer animations are cut to this many entries.
inline constexpr int64_t MaxHNormalEntries = int64_t{1} << 22;
// Largest .H file read; a larger one is not read at all.
inline constexpr size_t MaxHFileBytes = size_t{256} << 20;

// One .H model. Filled once at load; drawing only writes framePosition and the scratch arrays.
struct HModel {
    std::vector<float> values; // the value sequence as read, F, V and K first
    int32_t faceCount = 0;     // F
    int32_t vertexCount = 0;   // V, per frame
    int32_t frameCount = 0;    // K
    // Per face f, corner j: entry 3f + j.
    std::vector<int32_t> cornerVertex;
    std::vector<float> cornerU;
    std::vector<float> cornerV;
    // Faces using vertex i: vertexFaces[vertexFaceStart[i] .. vertexFaceStart[i + 1]),
    // a face listed once per corner that uses the vertex, in face order.
    std::vector<int32_t> vertexFaceStart;
    std::vector<int32_t> vertexFaces;
    // Unnormalised face normal of face f at frame k at index f * K + k.
    std::vector<float> nx, ny, nz;
    float framePosition = 0.0f; // of the last draw
    // Interpolated frame of the last draw (x, y, z per entry), sized at load so drawing never allocates.
    std::vector<float> vertexPosition; // per vertex
    std::vector<float> faceNormal;     // per face
    std::vector<float> vertexNormal;   // per vertex: mean of its listed faces' normals
};

extern std::array<HModel, MaxHModels> hModels;
// Slots in use; the manifest loader increments it after each loadHModel.
extern int32_t hModelCount;

// Gathers the numbers of .H text: digits, '-', '.' and 'e' build a number, every
// other byte is skipped, and each ',' stores the number gathered since the last one.
// A gathering that does not read as a float repeats the previous value (0 at first).
// `source` names the text in the one-line report of an over-long number.
void parseHText(std::string_view text, const char* source, std::vector<float>& values);

// Reads and sets up slot `slot` from the file; a file that cannot be read, or whose
// values do not make a model, leaves the slot empty (draws nothing) with one line
// on standard error. Returns whether the slot holds a model.
bool loadHModel(int slot, const char* path);

// Builds slot `slot` from a value sequence: counts, corners, per-vertex face lists
// and the face normals of every frame. Counts beyond the capacities or beyond what
// the values hold are clamped or the slot is left empty, reported naming `source`.
bool setupHModel(int slot, std::span<const float> values, const char* source);

// Empties a slot (frees its arrays).
void clearHModel(int slot);

// The two frames and the weight drawn at a frame position; both frames are
// within the file (positions from K - 1 upward repeat the last frame).
struct HFramePair {
    float position; // after clamping to [0, K]
    int32_t frameA;
    int32_t frameB;
    float t;
};
HFramePair hFramePair(int32_t frameCount, float framePosition);

// Fills the slot's interpolated positions and normals for a frame position;
// flatNormals 1 fills faceNormal only, any other value vertexNormal too.
void interpolateHModel(HModel& model, float framePosition, int32_t flatNormals);

// Draws slot `slot` as GL_TRIANGLES at a frame position, with one normal per face
// (flatNormals 1) or averaged normals. An empty or out-of-range slot draws nothing.
void drawHModel(int slot, float framePosition, int32_t flatNormals);

} // namespace models
