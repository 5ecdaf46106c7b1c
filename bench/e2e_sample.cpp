// Sample production benchmark: load time (project, textures, every model built,
// shaders, music opened) and frame times over the whole production at 1280 x 720,
// headless, the virtual clock stepping 1/60 s, reported overall and per clip kind
// (a frame counts for every kind active in it). Frame times include reading the
// frame back, as a capture does.
//
// usage: e2e_sample_bench [--every N] [--size WxH] [PRODUCTION_DIR]
//   --every N  time every Nth frame only (default 1: all of them)
#include "bench_support.h"

#include "app/headless.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::millisecondsSince;
using bench::percentile;



} // namespace

int main(int argc, char** argv) {
    int every = 1, width = 1280, height = 720;
    std::string production = std::string(DEMOPLAY_BINARY_DIR) + "/production";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--every") && i + 1 < argc) every = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else production = argv[i];
    }
    if (chdir(production.c_str()) != 0) {
        std::fprintf(stderr, "e2e_sample_bench: %s: no such production folder\n", production.c_str());
        return 1;
    }
    if (!app::beginHeadless(width, height)) return 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);

    // The first frame runs the loading sequence; a second frame at the same
    // position tells the frame's own share.
    const Clock::time_point loadStart = Clock::now();
    app::renderHeadlessFrame(0, rgb.data(), rgb.size());
    const double firstFrame = millisecondsSince(loadStart);
    const Clock::time_point again = Clock::now();
    app::renderHeadlessFrame(0, rgb.data(), rgb.size());
    const double loadMs = firstFrame - millisecondsSince(again);

    // Stop before the first quit clip: it ends the process.
    constexpr double msPerUnit = 60.0 * timeline::timelineMinutes * 1000.0;
    double endMs = 0;
    for (const timeline::Clip& c : timeline::demoProject.clips) endMs = std::max(endMs, double(c.end) * msPerUnit);
    for (const timeline::Clip& c : timeline::demoProject.clips)
        if (c.clipKind == 3 && c.layer >= 0 && c.layer <= 9) endMs = std::min(endMs, double(c.start) * msPerUnit);

    std::vector<double> all;
    std::array<std::vector<double>, 10> perKind;
    const int frames = static_cast<int>(endMs / (1000.0 / 60.0));
    for (int f = 0; f < frames; f += every) {
        const int32_t ms = static_cast<int32_t>(f * 1000.0 / 60.0);
        const Clock::time_point start = Clock::now();
        app::renderHeadlessFrame(ms, rgb.data(), rgb.size());
        const double took = millisecondsSince(start);
        all.push_back(took);
        const float t = static_cast<float>(ms / msPerUnit);
        std::array<bool, 10> active{};
        for (const timeline::Clip& c : timeline::demoProject.clips)
            if (c.layer >= 0 && c.layer <= 9 && c.end >= t && t > c.start && c.clipKind >= 0 && c.clipKind <= 9)
                active[c.clipKind] = true;
        for (int k = 0; k < 10; ++k)
            if (active[k]) perKind[k].push_back(took);
    }
    app::endHeadless();

    std::printf("sample production at %dx%d, %zu frames timed (every %d of %d)\n", width, height, all.size(), every,
                frames);
    std::printf("load: %.1f ms (target: under 1000 ms on two cores)\n", loadMs);
    std::printf("%-16s %8s %10s %10s\n", "clip kind", "frames", "median ms", "p99 ms");
    std::printf("%-16s %8zu %10.2f %10.2f\n", "all", all.size(), percentile(all, 0.5), percentile(all, 0.99));
    for (int k = 0; k < 10; ++k) {
        if (perKind[k].empty()) continue;
        const char* name = timeline::clipKindName(k);
        std::printf("%-16s %8zu %10.2f %10.2f\n", name ? name : "?", perKind[k].size(), percentile(perKind[k], 0.5),
                    percentile(perKind[k], 0.99));
    }
    return 0;
}
