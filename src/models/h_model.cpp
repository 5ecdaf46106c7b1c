/*
 * Turns comma-separated text into animated triangle models and draws them with OpenGL. Loading
 * reads the file, parses it into one flat list of floats, then checks that list and builds a slot
 * of the shared hModels table from it. The list holds three counts (faces, vertices, frames), then
 * nine values per face, then three per vertex for each frame. Setup also prepares what drawing
 * needs, such as the faces around each vertex and the face normals of every frame. Drawing blends
 * two neighbouring frames into buffers inside the slot and sends those, so each draw overwrites
 * the pose of the one before.
 */
#include "models/h_model.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include "models/mesh_building.h"
#include "render/numeric.h"

#include <GL/gl.h>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace models {

std::array<HModel, MaxHModels> hModels{};
int32_t hModelCount = 0;

namespace {

// A plus sign is not in the set and is skipped, so 1e+5 is gathered as 1e5 and keeps its value.
bool isNumberCharacter(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e'; }

// Frames kept for F faces and K frames: the normal tables hold at most MaxHNormalEntries.
int64_t framesWithinNormalCapacity(int64_t faces, int64_t frames) {
    // Without faces no normals are stored, so the table sets no limit, and the division by zero is
    // avoided. Otherwise whole frames count: room for 1000 entries and 300 faces allow 3 frames.
    if (faces <= 0) return frames;
    return std::min(frames, MaxHNormalEntries / faces);
}

// Values the first three counts promise, or 3 when they make no model.
int64_t valuesPromised(float f, float v, float k) {
    const int64_t faces = render::truncToInt32(f);
    const int64_t vertices = render::truncToInt32(v);
    const int64_t frames = render::truncToInt32(k);
    // The bounds are checked before the multiplication, which keeps the product small enough for
    // 64 bits. Answering 3 stops the parser right after the counts, and setupHModel then names the
    // one that is wrong.
    if (faces < 0 || faces > MaxHFaces || vertices < 0 || vertices > MaxHVertices || frames < 1) return 3;
    // With 2 faces, 4 vertices and 5 frames, all within capacity, this is 3 + 18 + 60 = 81 values.
    return 3 + 9 * faces + 3 * vertices * framesWithinNormalCapacity(faces, frames);
}

float lerp(float p, float q, float t) { return p + (q - p) * t; }

} // namespace

// A comma ends a number, so digits after the last comma give no value. Characters that cannot
// belong to a number are passed over without ending it: "1 2," reads as 12.
void parseHText(std::string_view text, const char* source, std::vector<float>& values) {
    values.clear();
    char gathered[MaxHNumberLength + 1];
    int length = 0;
    bool tooLong = false;
    float previous = 0.0f;
    int64_t limit = -1; // known once the three counts are read
    for (const char c : text) {
        if (c == ',') {
            gathered[length] = '\0';
            float value = previous;
            // An empty or unreadable field repeats the value before it, or 0 at the start: "5,,7,"
            // gives 5, 5, 7.
            if (length > 0 && std::sscanf(gathered, "%f", &value) != 1) value = previous;
            values.push_back(value);
            previous = value;
            length = 0;
            // Evaluated once, at the third value. The test below then applies at once, which ends
            // parsing here if the counts promise only 3.
            if (values.size() == 3) limit = valuesPromised(values[0], values[1], values[2]);
            // Nothing past what the counts promise is ever read: stop there.
            if (limit >= 0 && static_cast<int64_t>(values.size()) >= limit) break;
        } else if (isNumberCharacter(c)) {
            // Surplus characters are dropped while the scan goes on, so the number keeps its first
            // digits. The flag leads to a single message after the loop, however many numbers were
            // too long.
            if (length < MaxHNumberLength)
                gathered[length++] = c;
            else
                tooLong = true;
        }
    }
    if (tooLong)
        platform::reportProblem("models", source, "",
                                "a number is longer than %d characters, the rest of it was dropped", MaxHNumberLength);
}

void clearHModel(int slot) {
    // Only an assertion guards the index, so callers must check the range first, as loadHModel and
    // setupHModel do.
    assert(slot >= 0 && slot < MaxHModels && "an .H slot index is below 32");
    hModels[static_cast<size_t>(slot)] = HModel{};
}

bool setupHModel(int slot, std::span<const float> values, const char* source) {
    if (slot < 0 || slot >= MaxHModels) {
        platform::reportProblem("models", source, "", ".H slot %d is beyond the %d slots, model skipped", slot,
                                MaxHModels);
        return false;
    }
    // Emptied before the values are checked, so a rejected model leaves an empty slot and not the
    // previous model.
    clearHModel(slot);
    HModel& m = hModels[static_cast<size_t>(slot)];
    if (values.size() < 3) {
        platform::reportProblem("models", source, "", "%zu values, fewer than the three counts, model skipped",
                                values.size());
        return false;
    }
    const int32_t faces = render::truncToInt32(values[0]);
    const int32_t vertices = render::truncToInt32(values[1]);
    const int32_t frames = render::truncToInt32(values[2]);
    if (faces < 0 || faces > MaxHFaces) {
        platform::reportProblem("models", source, "", "face count %d outside 0..%d, model skipped", faces, MaxHFaces);
        return false;
    }
    if (vertices < 0 || vertices > MaxHVertices) {
        platform::reportProblem("models", source, "", "vertex count %d outside 0..%d, model skipped", vertices,
                                MaxHVertices);
        return false;
    }
    if (frames < 1) {
        platform::reportProblem("models", source, "", "frame count %d, no frame to draw, model skipped", frames);
        return false;
    }
    // Corner indices are clamped to 0..vertices - 1 further down, a range that does not exist
    // without vertices.
    if (faces > 0 && vertices == 0) {
        platform::reportProblem("models", source, "", "%d faces but no vertices, model skipped", faces);
        return false;
    }
    const int64_t faceValues = 3 + 9 * int64_t{faces};
    const int64_t count = static_cast<int64_t>(values.size());
    if (count < faceValues) {
        platform::reportProblem("models", source, "", "%lld values, the %d faces need %lld, model skipped",
                                static_cast<long long>(count), faces, static_cast<long long>(faceValues));
        return false;
    }
    const int64_t frameValues = 3 * int64_t{vertices};
    // The text is read only up to the frames the normal table can hold, so
    // frames past that cut are not missing values: each case says what it is.
    const int64_t withinCapacity = framesWithinNormalCapacity(faces, frames);
    // Only complete frames count. With 1 face and 4 vertices the faces end at value 12 and a frame
    // takes 12, so 40 values hold (40 - 12) / 12 = 2 frames. Without vertices a frame takes no
    // values, so all of them are present and the division is skipped.
    const int64_t present = frameValues > 0 ? std::min<int64_t>(frames, (count - faceValues) / frameValues) : frames;
    int64_t kept = std::min(present, withinCapacity);
    if (present < withinCapacity)
        platform::reportProblem("models", source, "", "values for %lld of %d frames, %s",
                                static_cast<long long>(present), frames,
                                present > 0 ? "the rest dropped" : "model skipped");
    else if (withinCapacity < frames)
        platform::reportProblem("models", source, "",
                                "%d frames of %d faces exceed the normal table, cut to %lld frames", frames, faces,
                                static_cast<long long>(withinCapacity));
    // Nothing has been stored yet, so the slot stays cleared.
    if (kept == 0) return false;

    m.faceCount = faces;
    m.vertexCount = vertices;
    m.frameCount = static_cast<int32_t>(kept);
    // Copies the counts, the faces and the kept frames only. The slot owns this copy, so the
    // caller's values may go away afterwards.
    m.values.assign(values.begin(), values.begin() + (faceValues + frameValues * kept));

    const size_t corners = 3 * static_cast<size_t>(faces);
    m.cornerVertex.resize(corners);
    m.cornerU.resize(corners);
    m.cornerV.resize(corners);
    int badIndices = 0;
    int32_t firstBad = 0;
    for (size_t c = 0; c < corners; ++c) {
        // Each corner is an index, u and v, starting after the three counts. Corner 4, the second
        // corner of the second face, reads values 15, 16 and 17.
        int32_t index = render::truncToInt32(m.values[3 + 3 * c]);
        if (index < 0 || index >= vertices) {
            // Remembers the index as it stood in the file, before clamping, for the message.
            if (badIndices++ == 0) firstBad = index;
            index = std::clamp(index, 0, vertices - 1);
        }
        m.cornerVertex[c] = index;
        m.cornerU[c] = m.values[4 + 3 * c];
        m.cornerV[c] = m.values[5 + 3 * c];
    }
    if (badIndices > 0)
        platform::reportProblem("models", source, "",
                                "%d vertex indices outside 0..%d (the first %d), clamped into range", badIndices,
                                vertices - 1, firstBad);

    // Face lists: walking the faces in order lists each vertex's faces in face order,
    // once per corner, as a scan of all faces per vertex would.
    std::vector<int32_t> listed(static_cast<size_t>(vertices), 0);
    int dropped = 0;
    for (size_t c = 0; c < corners; ++c) {
        int32_t& n = listed[static_cast<size_t>(m.cornerVertex[c])];
        if (n < MaxHFacesPerVertex)
            ++n;
        else
            ++dropped;
    }
    // One entry more than there are vertices, so the list of vertex i always runs from entry i to
    // entry i + 1. Counts of 2, 0 and 3 give 0, 2, 2, 5, and the last entry is the total size.
    m.vertexFaceStart.assign(static_cast<size_t>(vertices) + 1, 0);
    for (int32_t i = 0; i < vertices; ++i)
        m.vertexFaceStart[static_cast<size_t>(i) + 1] = m.vertexFaceStart[static_cast<size_t>(i)] + listed[static_cast<size_t>(i)];
    m.vertexFaces.resize(static_cast<size_t>(m.vertexFaceStart.back()));
    // Cleared to serve again, now as the fill position within each list.
    std::fill(listed.begin(), listed.end(), 0);
    for (size_t c = 0; c < corners; ++c) {
        const size_t vertex = static_cast<size_t>(m.cornerVertex[c]);
        // Uses the same cap as the counting pass. Without it the writes would run into the list of
        // the next vertex.
        if (listed[vertex] == MaxHFacesPerVertex) continue;
        m.vertexFaces[static_cast<size_t>(m.vertexFaceStart[vertex] + listed[vertex]++)] = static_cast<int32_t>(c / 3);
    }
    if (dropped > 0)
        platform::reportProblem("models", source, "",
                                "%d face uses beyond %d per vertex not counted in averaged normals", dropped,
                                MaxHFacesPerVertex);

    // Face normals of every frame, once, so drawing never takes a cross product.
    const size_t normalCount = static_cast<size_t>(faces) * static_cast<size_t>(kept);
    m.nx.resize(normalCount);
    m.ny.resize(normalCount);
    m.nz.resize(normalCount);
    // Without faces there is nothing per frame: a frame count of two billion costs nothing.
    for (int64_t k = 0; faces > 0 && k < kept; ++k) {
        const float* frame = m.values.data() + faceValues + frameValues * k;
        for (int32_t f = 0; f < faces; ++f) {
            render::Vec3 p[3];
            for (int j = 0; j < 3; ++j) {
                const float* q = frame + 3 * m.cornerVertex[3 * static_cast<size_t>(f) + static_cast<size_t>(j)];
                p[j] = {q[0], q[1], q[2]};
            }
            const render::Vec3 n = faceNormal(p[0], p[1], p[2]);
            // All frames of one face lie together: with 5 frames kept, face 2 in frame 3 is entry
            // 2 * 5 + 3 = 13. interpolateHModel computes the same index, so both must change
            // together.
            const size_t at = static_cast<size_t>(f) * static_cast<size_t>(kept) + static_cast<size_t>(k);
            m.nx[at] = n[0];
            m.ny[at] = n[1];
            m.nz[at] = n[2];
        }
    }
    // Sized once here, because interpolateHModel writes into these buffers without resizing them.
    m.vertexPosition.assign(3 * static_cast<size_t>(vertices), 0.0f);
    m.faceNormal.assign(3 * static_cast<size_t>(faces), 0.0f);
    m.vertexNormal.assign(3 * static_cast<size_t>(vertices), 0.0f);
    return true;
}

bool loadHModel(int slot, const char* path) {
    // Repeated from setupHModel because clearHModel below runs first and indexes the table
    // directly.
    if (slot < 0 || slot >= MaxHModels) {
        platform::reportProblem("models", path, "", ".H slot %d is beyond the %d slots, model skipped", slot,
                                MaxHModels);
        return false;
    }
    // Done before reading, so a file that cannot be read leaves the slot empty.
    clearHModel(slot);
    std::vector<uint8_t> bytes;
    const platform::FileReadResult read = platform::readWholeFile(path, MaxHFileBytes, bytes);
    if (!read.ok()) {
        platform::reportProblem("models", path, "", "%s, model skipped", read.reason);
        return false;
    }
    std::vector<float> values;
    // The view points into bytes without copying, so bytes must stay unchanged until parsing ends.
    parseHText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, values);
    return setupHModel(slot, values, path);
}

// Gives the two frames to blend and the weight of the second. With 4 frames, 2.25 gives frames 2
// and 3 with weight 0.25. At 3.5 both are frame 3, so the last pose holds, and 9 is first cut to
// position 4, which again gives frame 3 twice.
HFramePair hFramePair(int32_t frameCount, float framePosition) {
    const int32_t k = std::max(frameCount, 1);
    float x = framePosition;
    // Positions past the int range truncate to the indefinite value; they are still above K.
    if (x >= 2147483648.0f) x = static_cast<float>(k);
    if (render::truncToInt32(x) > k) x = static_cast<float>(k);
    // A position between -1 and 0 truncates to 0 and passes unchanged. Its weight is negative, but
    // both frames are then frame 0, so the blend still gives that frame.
    if (render::truncToInt32(x) < 0) x = 0.0f;
    const int32_t a = render::truncToInt32(x);
    const int32_t b = render::truncToInt32(x + 1.0f);
    const float t = x - static_cast<float>(a);
    // Frames from K on are not in the file: the last frame repeats.
    return {x, std::min(a, k - 1), std::min(b, k - 1), t};
}

void interpolateHModel(HModel& m, float framePosition, int32_t flatNormals) {
    const HFramePair pair = hFramePair(m.frameCount, framePosition);
    m.framePosition = pair.position;
    // An empty slot has no values to point into. Its position was still recorded above.
    if (m.frameCount < 1) return;
    const size_t faceValues = 3 + 9 * static_cast<size_t>(m.faceCount);
    const size_t frameValues = 3 * static_cast<size_t>(m.vertexCount);
    const float* a = m.values.data() + faceValues + frameValues * static_cast<size_t>(pair.frameA);
    const float* b = m.values.data() + faceValues + frameValues * static_cast<size_t>(pair.frameB);
    for (size_t c = 0; c < frameValues; ++c) m.vertexPosition[c] = lerp(a[c], b[c], pair.t);

    const size_t frames = static_cast<size_t>(m.frameCount);
    for (size_t f = 0; f < static_cast<size_t>(m.faceCount); ++f) {
        const size_t na = f * frames + static_cast<size_t>(pair.frameA);
        const size_t nb = f * frames + static_cast<size_t>(pair.frameB);
        // Blended component by component and not brought back to unit length.
        m.faceNormal[3 * f] = lerp(m.nx[na], m.nx[nb], pair.t);
        m.faceNormal[3 * f + 1] = lerp(m.ny[na], m.ny[nb], pair.t);
        m.faceNormal[3 * f + 2] = lerp(m.nz[na], m.nz[nb], pair.t);
    }
    // Flat drawing never reads vertex normals, so they are left from an earlier call. The buffers
    // must therefore be drawn with the same flatNormals they were computed for.
    if (flatNormals == 1) return;
    for (size_t i = 0; i < static_cast<size_t>(m.vertexCount); ++i) {
        const int32_t begin = m.vertexFaceStart[i], end = m.vertexFaceStart[i + 1];
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        for (int32_t e = begin; e < end; ++e) {
            const size_t f = static_cast<size_t>(m.vertexFaces[static_cast<size_t>(e)]);
            // A face that uses the vertex at two corners is listed twice and weighs double in the
            // average.
            sx += m.faceNormal[3 * f];
            sy += m.faceNormal[3 * f + 1];
            sz += m.faceNormal[3 * f + 2];
        }
        const float n = static_cast<float>(end - begin);
        // A vertex without faces keeps a zero normal instead of dividing by zero.
        if (end > begin) {
            sx /= n;
            sy /= n;
            sz /= n;
        }
        m.vertexNormal[3 * i] = sx;
        m.vertexNormal[3 * i + 1] = sy;
        m.vertexNormal[3 * i + 2] = sz;
    }
}

// Needs a current OpenGL context on the calling thread. A slot outside the table is ignored
// without a message, and so is a model without faces.
void drawHModel(int slot, float framePosition, int32_t flatNormals) {
    if (slot < 0 || slot >= MaxHModels) return;
    HModel& m = hModels[static_cast<size_t>(slot)];
    interpolateHModel(m, framePosition, flatNormals);
    if (m.faceCount == 0) return;
    const bool flat = flatNormals == 1;
    glBegin(GL_TRIANGLES);
    for (size_t f = 0; f < static_cast<size_t>(m.faceCount); ++f) {
        // OpenGL keeps the current normal until it is set again, so one call serves all three
        // corners.
        if (flat) glNormal3fv(&m.faceNormal[3 * f]);
        for (size_t j = 0; j < 3; ++j) {
            const size_t c = 3 * f + j;
            const size_t vertex = 3 * static_cast<size_t>(m.cornerVertex[c]);
            glTexCoord2f(m.cornerU[c], m.cornerV[c]);
            if (!flat) glNormal3fv(&m.vertexNormal[vertex]);
            // Must come last for each corner: glVertex emits the vertex with the texture
            // coordinate and normal set before it.
            glVertex3fv(&m.vertexPosition[vertex]);
        }
    }
    glEnd();
}

} // namespace models
