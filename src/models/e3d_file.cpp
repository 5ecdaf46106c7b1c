// models/e3d_file: reading, writing and loading E3D model files.
#include "models/e3d_file.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "models/primitives.h"

namespace models {

namespace {

// Sequential little-endian reader over the file's bytes.
struct ByteReader {
    // Held by reference, so the byte vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    size_t left() const { return bytes.size() - at; }
    // Counts in 4-byte values: 10 bytes left hold 2. Dividing what is left, rather than
    // multiplying the request, keeps a huge declared count from overflowing. The read methods do
    // no check of their own, so has must succeed before them.
    bool has(uint64_t values) const { return values <= left() / 4; }
    uint32_t u32() {
        // Built from shifts, so the result does not depend on the byte order of the machine.
        // Widening to unsigned first keeps the shift by 24 out of the sign bit of an int.
        const uint32_t v = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                           uint32_t{bytes[at + 3]} << 24;
        at += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        const uint32_t v = u32();
        float f;
        // Copies the bit pattern, so every stored float, NaN included, is taken over without a
        // numeric conversion.
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
};

struct ByteWriter {
    std::vector<uint8_t>& bytes;
    void u32(uint32_t v) {
        // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        u32(v);
    }
};

// Turns a declared count into a usable size: -5 becomes 0. The 64-bit result also lets callers
// multiply it by 9 without overflow.
uint64_t nonNegative(int32_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Longer text is cut to 511 characters and still ends in a null.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

} // namespace

// Every section is checked against the bytes left before its storage is allocated, so a false
// count ends in an error and not in a giant allocation. Declared counts are stored unchanged, even
// negative ones, while the vectors hold only what was read. Later steps compare the two to spot
// damage.
bool parseE3D(const std::vector<uint8_t>& bytes, E3DFile& file, std::string& error) {
    file = E3DFile{};
    ByteReader in{bytes};
    // The header is four floats and four integers, 8 values or 32 bytes.
    if (!in.has(8)) {
        error = format("file ends inside its header (%zu of 32 bytes)", bytes.size());
        return false;
    }
    for (float& c : file.colour) c = in.f32();
    file.normalMode = in.i32();
    file.recordCount = in.i32();
    file.reserved = in.i32();
    file.extraFlag = in.i32();

    // The stored count is one more than the number of records: a count of 3 reads two, and 1 or
    // less reads none. Messages number them from 0, hence j - 1.
    for (int64_t j = 1; j < file.recordCount; ++j) {
        if (!in.has(2)) {
            error = format("file ends early in record %lld of %d, built from the records before it",
                           static_cast<long long>(j - 1), file.recordCount - 1);
            return false;
        }
        E3DRecord record;
        record.kind = in.i32();
        record.n = in.i32();
        // A record that fails here is not appended, so the list holds whole records only.
        if (!in.has(nonNegative(record.n))) {
            error = format("file ends early in record %lld of %d (%d parameters declared), built from the records "
                           "before it",
                           static_cast<long long>(j - 1), file.recordCount - 1, record.n);
            return false;
        }
        record.params.resize(nonNegative(record.n));
        for (float& p : record.params) p = in.f32();
        file.records.push_back(std::move(record));
    }

    for (int m = 0; m < MeshCount; ++m) {
        E3DMesh& mesh = file.meshes[m];
        if (!in.has(2)) {
            error = format("file ends early at file mesh %d, it and the meshes after it are empty", m);
            return false;
        }
        mesh.vertexCount = in.i32();
        mesh.faceCount = in.i32();
        // A vertex takes 3 values and a face 9, three indices and six texture coordinates. With 4
        // vertices and 2 faces that is 12 + 18 = 30 values, or 120 bytes. On failure the mesh
        // keeps its declared counts with empty vectors, which describeE3D recognises as
        // incomplete.
        if (!in.has(3 * nonNegative(mesh.vertexCount) + 9 * nonNegative(mesh.faceCount))) {
            error = format("file ends early in file mesh %d (%d vertices, %d faces declared), it and the meshes "
                           "after it are empty",
                           m, mesh.vertexCount, mesh.faceCount);
            return false;
        }
        mesh.positions.resize(3 * nonNegative(mesh.vertexCount));
        for (float& p : mesh.positions) p = in.f32();
        mesh.faces.resize(nonNegative(mesh.faceCount));
        for (E3DFace& face : mesh.faces) {
            for (uint32_t& index : face.index) index = in.u32();
            for (float& t : face.uv) t = in.f32();
        }
    }

    // This section carries no counts of its own. It follows the parameter counts of the records
    // already read, in the same order.
    if (file.hasExtraValues()) {
        for (size_t j = 0; j < file.records.size(); ++j) {
            E3DRecord& record = file.records[j];
            if (!in.has(record.params.size())) {
                error = format("file ends early in the extra values of record %zu (they never change the model)",
                               j + 1);
                // The section is kept whole or not at all: values already read for earlier records
                // are removed too.
                for (E3DRecord& r : file.records) r.extraValues.clear();
                return false;
            }
            record.extraValues.resize(record.params.size());
            for (int32_t& v : record.extraValues) v = in.i32();
        }
    }
    // Set only when everything declared was read; after an early end it stays 0.
    file.trailingBytes = in.left();
    return true;
}

// The loops run over the declared counts, not the vector sizes. A vector that is too short is
// padded with zeros and one that is too long is cut, so the values that follow stay at the
// position a reader expects. recordCount is written as stored, so it must be one more than the
// number of records for the result to parse back.
std::vector<uint8_t> writeE3D(const E3DFile& file) {
    std::vector<uint8_t> bytes;
    ByteWriter out{bytes};
    for (const float c : file.colour) out.f32(c);
    out.i32(file.normalMode);
    out.i32(file.recordCount);
    out.i32(file.reserved);
    out.i32(file.extraFlag);
    for (const E3DRecord& record : file.records) {
        out.i32(record.kind);
        out.i32(record.n);
        for (uint64_t p = 0; p < nonNegative(record.n); ++p) out.f32(p < record.params.size() ? record.params[p] : 0);
    }
    for (const E3DMesh& mesh : file.meshes) {
        out.i32(mesh.vertexCount);
        out.i32(mesh.faceCount);
        for (uint64_t p = 0; p < 3 * nonNegative(mesh.vertexCount); ++p)
            out.f32(p < mesh.positions.size() ? mesh.positions[p] : 0);
        for (uint64_t f = 0; f < nonNegative(mesh.faceCount); ++f) {
            // A missing face is written as nine zeros, its indices included.
            const E3DFace face = f < mesh.faces.size() ? mesh.faces[f] : E3DFace{};
            for (const uint32_t index : face.index) out.u32(index);
            for (const float t : face.uv) out.f32(t);
        }
    }
    if (file.hasExtraValues())
        for (const E3DRecord& record : file.records)
            for (uint64_t p = 0; p < nonNegative(record.n); ++p)
                out.i32(p < record.extraValues.size() ? record.extraValues[p] : 0);
    return bytes;
}

bool readFileBytes(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    const platform::FileReadResult read = platform::readWholeFile(path, MaxModelFileBytes, bytes);
    // Tested before the general failure because it has its own wording, with the reason placed
    // inside the sentence.
    if (read.status == platform::FileReadStatus::TooLarge) {
        error = format("file is %s, more than any model can hold, not loaded", read.reason);
        return false;
    }
    if (!read.ok()) {
        error = format("%s, not loaded", read.reason);
        return false;
    }
    return true;
}

// The output is one run of floats without section marks, so a reader finds its place from the
// counts alone. Every count pushed here must match the number of values pushed after it.
void describeE3D(const E3DFile& file, const std::string& source, ModelDescription& description) {
    description.source = source;
    std::vector<float>& out = description.values;
    out.clear();
    const char* name = source.c_str();

    // Records that fit the table and its parameter slots; the others stay in
    // place with no parameters, so the builder skips them.
    size_t records = file.records.size();
    if (records > static_cast<size_t>(MaxRecords - 1)) {
        platform::reportProblem("models", name, "",
                                "%zu records declared, the table holds %d: records %d to %zu skipped", records,
                                MaxRecords - 1, MaxRecords, records);
        records = MaxRecords - 1;
    }
    // The declared count survives only if all its records were read and fit the table, which also
    // keeps a count of 0 or less as it was. Otherwise it is recomputed: 10 declared with 4 records
    // read gives 5.
    const int32_t recordCount =
        file.records.size() == (file.recordCount > 1 ? static_cast<uint64_t>(file.recordCount - 1) : 0) && records == file.records.size()
            ? file.recordCount
            : static_cast<int32_t>(records + 1);

    for (const float c : file.colour) out.push_back(c);
    out.push_back(static_cast<float>(file.normalMode));
    out.push_back(static_cast<float>(recordCount));
    out.push_back(static_cast<float>(file.reserved));
    out.push_back(static_cast<float>(file.extraFlag));

    // Remembers the parameter count that took effect for each record, so the extra values at the
    // end can follow the same choice.
    std::vector<int32_t> kept(records);
    for (size_t j = 0; j < records; ++j) {
        const E3DRecord& record = file.records[j];
        int32_t n = record.n;
        if (n > MaxRecordParameters) {
            platform::reportProblem("models", name, "", "record %zu (%s): %d parameters, more than %d, record skipped",
                                    j, primitiveKindName(record.kind), n, MaxRecordParameters);
            // Kind and count are still pushed below, so the records after this one keep their
            // numbers.
            n = 0;
        } else if (n < 0) {
            platform::reportProblem("models", name, "", "record %zu (%s): parameter count %d, record skipped", j,
                                    primitiveKindName(record.kind), n);
        }
        kept[j] = n;
        out.push_back(static_cast<float>(record.kind));
        out.push_back(static_cast<float>(n));
        for (int32_t p = 0; p < n; ++p) out.push_back(record.params[p]);
    }

    for (int m = 0; m < MeshCount; ++m) {
        const E3DMesh& mesh = file.meshes[m];
        // A mesh cut off by the end of the file fails this test and is emptied without a second
        // message, since parsing already gave one. A negative count passes, because it matches an
        // empty vector, and is reported just below.
        const bool complete = mesh.positions.size() == 3 * nonNegative(mesh.vertexCount) &&
                              mesh.faces.size() == nonNegative(mesh.faceCount);
        bool keep = complete && mesh.vertexCount >= 0 && mesh.faceCount >= 0;
        if (complete && !keep)
            platform::reportProblem("models", name, "",
                                    "file mesh %d: negative count (%d vertices, %d faces), mesh left empty", m,
                                    mesh.vertexCount, mesh.faceCount);
        if (keep && (mesh.vertexCount > MaxMeshVertices || mesh.faceCount > MaxMeshFaces)) {
            platform::reportProblem("models", name, "",
                                    "file mesh %d: %d vertices and %d faces, more than %d and %d, mesh left empty", m,
                                    mesh.vertexCount, mesh.faceCount, MaxMeshVertices, MaxMeshFaces);
            keep = false;
        }
        if (!keep) {
            // The two zero counts hold the place of the mesh, so the next one is still read at the
            // right position.
            out.push_back(0);
            out.push_back(0);
            continue;
        }
        out.push_back(static_cast<float>(mesh.vertexCount));
        out.push_back(static_cast<float>(mesh.faceCount));
        out.insert(out.end(), mesh.positions.begin(), mesh.positions.end());
        for (const E3DFace& face : mesh.faces) {
            // A float holds integers exactly up to 16777216, far above the vertex limit, so an
            // index that fits the mesh is not rounded. Indices are passed on without a range
            // check.
            for (const uint32_t index : face.index) out.push_back(static_cast<float>(index));
            for (const float t : face.uv) out.push_back(t);
        }
    }

    if (file.hasExtraValues())
        for (size_t j = 0; j < records; ++j) {
            const E3DRecord& record = file.records[j];
            // A record skipped above has kept at 0 and adds nothing here. The second bound covers
            // a file whose extra section was cut short and cleared.
            for (int32_t p = 0; p < kept[j] && static_cast<size_t>(p) < record.extraValues.size(); ++p)
                out.push_back(static_cast<float>(record.extraValues[p]));
        }
}

bool readModelDescription(const char* path, ModelDescription& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFileBytes(path, bytes, error)) {
        platform::reportProblem("models", path, "", "%s", error.c_str());
        return false;
    }
    E3DFile file;
    // Damage after the header is reported but not fatal: the part that was read is still
    // described.
    if (!parseE3D(bytes, file, error)) {
        platform::reportProblem("models", path, "", "%s", error.c_str());
        // Fewer than 32 bytes means that not even the header was read, so there is nothing to
        // build.
        if (bytes.size() < 32)
            return false;
    } else if (file.trailingBytes > 0) {
        platform::reportProblem("models", path, "", "%zu bytes after the end of the model ignored", file.trailingBytes);
    }
    describeE3D(file, path, description);
    return true;
}

void loadE3DModel(const char* path, int modelIndex) {
    // Checked before the file is opened, so a bad index costs no reading and never reaches
    // buildModel.
    if (modelIndex < 0 || modelIndex >= MaxModels) {
        platform::reportProblem("models", path, "", "model slot %d out of range 0..%d, not loaded", modelIndex,
                                MaxModels - 1);
        return;
    }
    ModelDescription description;
    // The slot is touched only by buildModel, so a failed read leaves the earlier model in place.
    if (readModelDescription(path, description)) buildModel(description, modelIndex);
}

} // namespace models
