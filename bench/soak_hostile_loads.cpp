// Hostile files through the loaders, timed: recipes of 79 records that each
// ask for the most work their kind can do, an .H model at its capacities,
// project files that declare more than they hold, and music files at the edge
// of the sample rates through the decoder. Every load must end within
// a few seconds; the work caps of the builders are what make it so.
//
//   soak_hostile_loads [--limit-seconds S] [CASE-NAME...]
//
// Prints one line per case (time, faces built); exit 1 when any case takes
// longer than the limit (default 10 s, a release build).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include "audio/music_decoder.h"
#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"
#include "timeline/project_file.h"

namespace {

struct Record {
    int kind;
    std::vector<float> params;
};

// A recipe: `setup` records first, then `repeat` filling the table up to 79 records.
std::vector<Record> recipe(std::vector<Record> setup, const std::vector<Record>& repeat) {
    while (setup.size() < size_t(models::MaxRecords - 1))
        for (const Record& r : repeat)
            if (setup.size() < size_t(models::MaxRecords - 1)) setup.push_back(r);
    return setup;
}

models::ModelDescription describe(const std::vector<Record>& records) {
    models::E3DFile file;
    file.colour[0] = file.colour[3] = 1.0f;
    file.recordCount = int32_t(records.size() + 1);
    for (const Record& r : records) {
        models::E3DRecord record;
        record.kind = r.kind;
        record.n = int32_t(r.params.size());
        record.params = r.params;
        file.records.push_back(record);
    }
    models::E3DFile parsed;
    std::string error;
    models::parseE3D(models::writeE3D(file), parsed, error);
    models::ModelDescription description;
    models::describeE3D(parsed, "hostile.e3d", description);
    return description;
}

const Record bigSphere = {4, {0, 1, 1, 1, 180, 90}};
const Record fractal = {34, {0, 0, 1, 1, 1, 1, 0}};

struct ModelCase {
    const char* name;
    std::vector<Record> records;
};

std::vector<ModelCase> modelCases() {
    return {
        {"79 spheres at the face limit", recipe({}, {bigSphere})},
        {"subdivide to the limit, 78 times",
         recipe({{4, {0, 1, 1, 1, 45, 22}}}, {{9, {0}}, {28, {1}}, {29, {0, 1}}, {9, {1}}})},
        {"weld everything, 78 times", recipe({bigSphere}, {{11, {0, 1.0e30f}}, {29, {0, 1}}, {11, {1, 0.5f}}})},
        {"relax and jitter a full mesh", recipe({bigSphere}, {{10, {0, 100}}, {13, {0, 1, 0.1f, 7}}})},
        {"arrays and mirror copies of two billion",
         recipe({bigSphere}, {{22, {0, 2.0e9f, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0}}, {19, {0, 0, 1, 0, 0}}})},
        {"instances of a full mesh at every point", recipe({bigSphere, {29, {0, 1}}}, {{27, {0, 1, 2, 1, 1}}})},
        {"extrude two billion long", recipe({bigSphere}, {{24, {0, 1, 3, 2.0e9f, 1, 5, 5, 5, 1, 1, 1, 1}}})},
        {"voxel blur of two billion passes", recipe({fractal}, {{33, {2.0e9f}}})},
        {"voxel fractal, 79 times", recipe({}, {fractal})},
        {"voxel worms, two billion each", recipe({}, {{39, {2.0e9f, 3, 50, 1, 0.5f}}})},
        {"voxel stamps of a full mesh, huge radius", recipe({bigSphere}, {{40, {0, 2.0e9f}}})},
        {"voxel surface of a checkered grid, 78 times",
         recipe({fractal}, {{38, {-1, -1, -1}}, {28, {0}}, {35, {0, 0, 0, 2.0e9f}}})},
    };
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool wanted(const char* name, int argc, char** argv, int first) {
    if (first >= argc) return true;
    for (int i = first; i < argc; ++i)
        if (std::strstr(name, argv[i])) return true;
    return false;
}

// The largest .H text the tables take: every face and vertex, frames up to the normal table.
std::string largestHText(int frames) {
    const int faces = models::MaxHFaces, vertices = models::MaxHVertices;
    std::string text;
    text.reserve(size_t(40) * (size_t(faces) * 9 + size_t(vertices) * 3 * size_t(frames)));
    text += std::to_string(faces) + "," + std::to_string(vertices) + "," + std::to_string(frames) + ",\n";
    for (int f = 0; f < faces; ++f)
        for (int j = 0; j < 3; ++j) text += std::to_string((f * 7 + j * 13) % vertices) + ",0.25,0.75,";
    for (int k = 0; k < frames; ++k)
        for (int i = 0; i < vertices; ++i) text += std::to_string(i % 97) + ".5,-1.25," + std::to_string(k) + ",\n";
    return text;
}

void quietReport(void*, const char*) {}

// A 16-bit stereo WAV of `frames` frames of a ramp, its header claiming `rate`.
std::string writeWav(const char* name, uint32_t rate, uint32_t frames) {
    const std::string path = std::string("/tmp/demoplay-soak-") + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) std::fputc(int(v >> (8 * k)) & 0xFF, f); };
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put32(1 | (2u << 16));
    put32(rate);
    put32(rate * 4);
    put32(4 | (16u << 16));
    std::fwrite("data", 1, 4, f);
    put32(frames * 4);
    std::vector<int16_t> block(2 * 65536);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(frames - done, 65536);
        for (uint32_t i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = int16_t((done + i) * 7);
        std::fwrite(block.data(), 4, n, f);
        done += n;
    }
    std::fclose(f);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    double limit = 10.0;
    int first = 1;
    if (argc > 2 && !std::strcmp(argv[1], "--limit-seconds")) {
        limit = std::atof(argv[2]);
        first = 3;
    }
    int slow = 0;
    auto finish = [&](const char* name, double seconds, const char* detail) {
        const bool tooSlow = seconds > limit;
        slow += tooSlow;
        std::fflush(stderr);
        std::printf("%-48s %8.3f s  %s%s\n", name, seconds, detail, tooSlow ? "  TOO SLOW" : "");
        std::fflush(stdout);
    };

    for (const ModelCase& c : modelCases()) {
        if (!wanted(c.name, argc, argv, first)) continue;
        const models::ModelDescription description = describe(c.records);
        const auto start = std::chrono::steady_clock::now();
        models::buildGeometry(description);
        for (int m = 0; m < models::MeshCount; ++m) models::computeNormals(m, 0);
        const double seconds = secondsSince(start);
        int faces = 0;
        for (const models::MeshSlot& mesh : models::workMeshes) faces += mesh.faceCount;
        finish(c.name, seconds, (std::to_string(faces) + " faces").c_str());
    }

    if (wanted("largest .H model", argc, argv, first)) {
        const int frames = int(models::MaxHNormalEntries / models::MaxHFaces);
        const std::string text = largestHText(frames);
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> values;
        models::parseHText(text, "hostile.h", values);
        models::setupHModel(0, values, "hostile.h");
        models::interpolateHModel(models::hModels[0], 1.5f, 0);
        const double seconds = secondsSince(start);
        finish("largest .H model", seconds,
               (std::to_string(text.size() >> 20) + " MB of text, " + std::to_string(frames) + " frames").c_str());
        models::clearHModel(0);
    }

    if (wanted("project declaring two billion clips", argc, argv, first)) {
        // Scene count 64 with every count at its largest, then a clip count of two billion and one clip.
        timeline::resetProject();
        scene::sceneCount = 1;
        timeline::demoProject.clipCount = 1;
        timeline::demoProject.clips.resize(1);
        timeline::demoProject.clips[0] = timeline::Clip{};
        timeline::demoProject.clips[0].paramCount = timeline::MaxClipParams;
        std::vector<uint8_t> bytes = timeline::writeProject();
        // The clip count sits right before the last clip: 20 header bytes and 512 parameters.
        const size_t clipBytes = timeline::ClipHeaderBytes + 4 * size_t(timeline::MaxClipParams);
        const uint32_t huge = 2000000000u;
        std::memcpy(bytes.data() + bytes.size() - clipBytes - 4, &huge, 4);
        const auto start = std::chrono::steady_clock::now();
        timeline::loadProjectBytes(bytes.data(), bytes.size(), "hostile.exp", {quietReport, nullptr});
        const double seconds = secondsSince(start);
        finish("project declaring two billion clips", seconds,
               (std::to_string(timeline::demoProject.clipCount) + " clips kept").c_str());
    }
    // Music: the fastest source rate a file may have, resampled for its length,
    // and a header claiming 50 MHz (it once made the resampler spin for ever).
    const struct { const char* name; uint32_t rate; uint32_t frames; } musicCases[] = {
        {"music at 768 kHz, 10 s resampled", 768000, 768000 * 10},
        {"music WAV claiming 50 MHz", 50000000, 4000000},
    };
    for (const auto& c : musicCases) {
        if (!wanted(c.name, argc, argv, first)) continue;
        const std::string path = writeWav("music.wav", c.rate, c.frames);
        const auto start = std::chrono::steady_clock::now();
        audio::MusicDecoder decoder;
        char reason[256] = "";
        int64_t decoded = 0;
        if (audio::openMusicDecoder(decoder, path.c_str(), reason, sizeof reason)) {
            std::vector<int16_t> out(2 * audio::DecodeChunkFrames);
            while (!decoder.ended) decoded += audio::readMusicDecoder(decoder, out.data(), audio::DecodeChunkFrames);
            audio::closeMusicDecoder(decoder);
        }
        const double seconds = secondsSince(start);
        std::remove(path.c_str());
        finish(c.name, seconds, decoded ? (std::to_string(decoded) + " frames at 44100 Hz").c_str() : reason);
    }
    return slow ? 1 : 0;
}
