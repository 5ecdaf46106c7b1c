// Timeline benchmarks: one 64-key track in each mode (target: 100 ns or less
// per evaluation) and loading projects of two sizes (time per byte about equal).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "timeline/project_file.h"
#include "tracks/track.h"

namespace {

// Times three operations with Google Benchmark: evaluating one full track, reading a project from
// memory and resetting the project. The helpers build the track and the project bytes before the
// timed loops start, so building them costs nothing in the results. The random generator has a
// fixed seed, which gives the same key values on every run and keeps runs comparable.
tracks::AnimTrack fullTrack(int32_t mode) {
    tracks::AnimTrack track;
    tracks::resetTrack(track);
    track.keyCount = tracks::MaxTrackKeys;
    track.trackMode = mode;
    track.repeat = 3;
    std::mt19937 random(5);
    for (int i = 0; i < tracks::MaxTrackKeys; ++i) {
        // Spreads the keys evenly in rising order: key 0 lands on 0.0 and key 63 on 1.0.
        track.keyTimes[i] = i / 63.0f;
        track.keyValues[i] = static_cast<float>(random() % 100);
    }
    return track;
}

void evaluate64Keys(benchmark::State& state) {
    const tracks::AnimTrack track = fullTrack(static_cast<int32_t>(state.range(0)));
    float position = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracks::evaluateTrack(track, position));
        // Keys lie 1/63, about 0.0159, apart, so some 21 evaluations fall between two neighbours
        // and a full pass takes about 1368. Subtracting 1 instead of restarting at 0 keeps the
        // remainder, so the next pass samples slightly different positions.
        position += 0.000731f;
        if (position > 1.0f) position -= 1.0f;
    }
}
BENCHMARK(evaluate64Keys)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

// A project of `scenes` scenes with 64 objects each, tracks of 4 keys.
std::vector<uint8_t> projectBytes(int scenes) {
    std::vector<uint8_t> bytes;
    tracks::ByteWriter w{bytes};
    w.writeInt32(scenes);
    // Each track takes 12 four-byte values, 48 bytes: the key count 4, three settings, then eight
    // floats for the four keys.
    auto track = [&] {
        w.writeInt32(4);
        w.writeInt32(0);
        w.writeFloat(1.0f);
        w.writeInt32(1);
        for (int i = 0; i < 8; ++i) w.writeFloat(i * 0.25f);
    };
    for (int s = 0; s < scenes; ++s) {
        w.writeInt32(64);
        w.writeInt32(4);
        for (int j = 0; j < 64; ++j) {
            for (int v = 0; v < 12; ++v) w.writeInt32(v == 6 ? 0 : 1);
            for (int k = 0; k < 25; ++k) track();
        }
        for (int c = 0; c < 4 * 18; ++c) track();
        w.writeInt32(2);
        for (int e = 0; e < 2; ++e) {
            for (int v = 0; v < 10; ++v) w.writeInt32(4);
            for (int k = 0; k < 22; ++k) track();
        }
        w.writeInt32(0);
    }
    w.writeInt32(100);
    // Every clip starts with its parameter count, which must match the 13 floats written after the
    // four header values. The clips add about 7 KB whatever the scene count, so the size grows
    // almost in line with the scenes.
    for (int j = 0; j < 100; ++j) {
        w.writeInt32(13);
        for (int v = 0; v < 4; ++v) w.writeInt32(0);
        for (int i = 0; i < 13; ++i) w.writeFloat(1.0f);
    }
    return bytes;
}

// Reading only: the fixed cost of resetting all 64 scene slots is measured apart.
void loadProject(benchmark::State& state) {
    const std::vector<uint8_t> bytes = projectBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(timeline::loadProjectBytes(bytes.data(), bytes.size(), "bench"));
    // Makes the report show bytes per second, which is what lets the two project sizes be
    // compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(loadProject)->Arg(8)->Arg(64)->ArgName("scenes")->Unit(benchmark::kMillisecond);

void resetProject(benchmark::State& state) {
    for (auto _ : state) timeline::resetProject();
}
BENCHMARK(resetProject)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
