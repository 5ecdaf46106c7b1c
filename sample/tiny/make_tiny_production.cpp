// Writes a tiny production (about 13 seconds) into OUT/data: a project of
// clear-colour clips ending in a quit clip, a manifest without textures,
// models or shaders, a synthesised music file and a loading picture. ./play
// plays it until the real sample production takes its place.
#include "app/png_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds every output file in memory and then writes them all into one data folder. The project
// and the WAV are assembled byte by byte through the same little-endian helpers, so the field
// order in the code is the file layout. Clip times are given in milliseconds and divided down to
// timeline units on writing: 4000 ms becomes about 0.0222. The music's three chord sections line
// up with the three colour clips, and its last second is silent under the quit clip.
constexpr double MsPerTimelineUnit = 180000.0; // one timeline unit is 3 minutes of music
constexpr int SampleRate = 22050;
constexpr double LengthSeconds = 13.0;

struct ClipSpec {
    int32_t kind;
    int32_t layer;
    double startMs;
    double endMs;
    std::vector<float> params;
};

// Lowest byte first, whatever the host's byte order: 22050 is 0x5622 and becomes 22 56 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the float's bit pattern, not its rounded value: 1.0f is 0x3F800000 and becomes 00 00 80
// 3F.
void putFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    static_assert(sizeof v == sizeof f);
    __builtin_memcpy(&v, &f, sizeof v);
    put32(out, v);
}

bool writeBytes(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "tiny production: %s: cannot write\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // Buffered data may only reach the disk on closing, so a failed close counts as a failed
    // write. Closing comes first in the expression so that the file is closed even after a short
    // write.
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> project() {
    // Kind 5 clears: P0 = 1 (colour buffer only), P1..P3 the colour. Kind 3 quits.
    const ClipSpec clips[] = {
        {5, 0, 0, 4000, {1, 0.05f, 0.10f, 0.30f}},
        {5, 0, 4000, 8000, {1, 0.30f, 0.10f, 0.05f}},
        {5, 0, 8000, 12000, {1, 0.05f, 0.25f, 0.10f}},
        {3, 9, 12000, 13000, {}},
    };
    std::vector<uint8_t> out;
    put32(out, 0); // no scenes
    put32(out, static_cast<uint32_t>(std::size(clips)));
    for (const auto& c : clips) {
        // The parameter count leads each clip and tells how many floats follow its header. A clear
        // clip takes 20 + 4 * 4 = 36 bytes, the quit clip just 20.
        put32(out, static_cast<uint32_t>(c.params.size()));
        put32(out, static_cast<uint32_t>(c.kind));
        put32(out, static_cast<uint32_t>(c.layer));
        putFloat(out, static_cast<float>(c.startMs / MsPerTimelineUnit)); // start before end in the file
        putFloat(out, static_cast<float>(c.endMs / MsPerTimelineUnit));
        for (float p : c.params) putFloat(out, p);
    }
    return out;
}

// 16-bit mono WAV: one soft chord per 4-second section, each fading out.
std::vector<uint8_t> music() {
    const int frames = static_cast<int>(LengthSeconds * SampleRate);
    const double chords[3][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}};
    std::vector<uint8_t> out;
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. The 286650 two-byte frames add 573300.
    put32(out, static_cast<uint32_t>(36 + frames * 2));
    tag("WAVE");
    tag("fmt ");
    put32(out, 16);
    // Packs two 16-bit fields into one 32-bit write; the low half comes out first, giving 01 00 01
    // 00.
    put32(out, 1 | (1u << 16)); // PCM, one channel
    put32(out, SampleRate);
    put32(out, SampleRate * 2);
    put32(out, 2 | (16u << 16)); // block align 2, 16 bits
    tag("data");
    put32(out, static_cast<uint32_t>(frames * 2));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const int section = static_cast<int>(t / 4.0);
        double sample = 0.0;
        // From second 12 on the section is 3, past the end of the chord table, so the sample stays
        // 0.
        if (section < 3) {
            const double local = t - section * 4.0;
            // Rises from 0 to full over 0.05 s, which avoids a click at the start of a chord, and
            // decays to about 0.03 by the end of the 4 seconds.
            const double envelope = std::min(1.0, local * 20.0) * std::exp(-local * 0.9);
            for (double f : chords[section]) sample += std::sin(2.0 * M_PI * f * t) * envelope * 0.15;
        }
        // Three tones of at most 0.15 sum to 0.45, a peak near 14745, so the 16-bit value cannot
        // overflow.
        const auto v = static_cast<int16_t>(std::lround(sample * 32767.0));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
    return out;
}

std::vector<uint8_t> loadingPicture(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            // Pixels with equal x + y share a value, which gives diagonal bands 12 steps wide.
            const bool stripe = ((x + y) / 12) % 2 == 0;
            // The gradients stay within a byte: at 256 x 144, red runs from 40 to 159 and blue
            // from 120 to 219.
            p[0] = static_cast<uint8_t>(40 + x * 120 / w);
            p[1] = static_cast<uint8_t>(stripe ? 60 : 90);
            p[2] = static_cast<uint8_t>(120 + y * 100 / h);
        }
    return rgb;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tiny_production OUT\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string data = root + "/data";
    // The results are not checked, so folders that already exist are fine; if one could not be
    // made, the first write below fails and reports it. The parent has to be made before data.
    mkdir(root.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    const std::string manifest = "Textures: 0\nModels: 0\nShaders: 0\nMusic: data/music.wav\n";
    const auto demo = project();
    const auto wav = music();
    const auto picture = loadingPicture(256, 144);
    // Stops at the first file that fails, leaving those already written in place, and the exit
    // code becomes 1.
    const bool ok = writeBytes(data + "/data.txt", manifest.data(), manifest.size()) &&
                    writeBytes(data + "/demo.exp", demo.data(), demo.size()) &&
                    writeBytes(data + "/music.wav", wav.data(), wav.size()) &&
                    app::writePng((data + "/loading.png").c_str(), 256, 144, 3, picture.data());
    return ok ? 0 : 1;
}
