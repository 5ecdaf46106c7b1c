// Soak run: the player headless on the virtual clock, stepping through a
// production pass after pass with random seeks (negative, past the end, far
// outside the int range's middle) and a new window of a random small size
// before every pass, the way a full-screen toggle re-creates the window.
// Fails (exit 1) on any GL error after a frame, and when resident memory
// after any later pass is above what it was after the first.
//
//   soak_player [--production DIR] [--passes N] [--step-ms MS] [--seed S]
//               [--max-growth-kb K] [--keep-window]
//
// Frames at positions inside a quit clip are skipped: that clip ends the
// process at once, which is the production's own business, not a failure.
#include <GL/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "app/headless.h"
#include "audio/music_stream.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

namespace {

struct Options {
    const char* production = DEMOPLAY_PRODUCTION_DIR;
    int passes = 20;
    int stepMs = 250; // between the frames of a pass's walk
    uint32_t seed = 1;
    long maxGrowthKb = 2048;
    bool keepWindow = false; // one window for every pass (tells window growth from frame growth)
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--production") && more)
            o.production = argv[++i];
        else if (!std::strcmp(argv[i], "--passes") && more)
            o.passes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--step-ms") && more)
            o.stepMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && more)
            o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--keep-window"))
            o.keepWindow = true;
        else if (!std::strcmp(argv[i], "--max-growth-kb") && more)
            o.maxGrowthKb = std::atol(argv[++i]);
        else
            return false;
    }
    return o.passes >= 1 && o.stepMs >= 1;
}

// Resident size once the allocator has handed back what it holds unused, so
// that freed window buffers do not read as growth.
long residentKb() {
    malloc_trim(0);
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const bool ok = std::fscanf(f, "%ld %ld", &size, &resident) == 2;
    std::fclose(f);
    return ok ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Whether a quit clip is active at the position the music clock reports for ms.
bool insideQuitClip(int32_t ms) {
    if (!audio::musicStream) return false;
    audio::setMusicTimeMs(*audio::musicStream, ms);
    const float t = timeline::timelineTime(audio::musicTimeMs(*audio::musicStream));
    bool quit = false;
    timeline::forEachActiveClip(timeline::demoProject, t, [&](int32_t clip, float) {
        if (timeline::demoProject.clips[size_t(clip)].clipKind == int32_t(timeline::ClipKind::Quit)) quit = true;
    });
    return quit;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: soak_player [--production DIR] [--passes N] [--step-ms MS] [--seed S] [--max-growth-kb K] [--keep-window]\n");
        return 2;
    }
    if (chdir(o.production) != 0) {
        std::fprintf(stderr, "soak: %s: cannot enter the production folder\n", o.production);
        return 1;
    }
    // The player's own generator is left alone: the production depends on its sequence.
    std::mt19937 random(o.seed);
    auto uniform = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };

    // The largest window comes first: no later pass needs larger buffers than the first.
    std::vector<std::pair<int, int>> sizes;
    for (int pass = 0; pass < o.passes; ++pass) sizes.push_back({int(uniform(16, 200)), int(uniform(12, 150))});
    std::iter_swap(sizes.begin(), std::max_element(sizes.begin(), sizes.end(), [](auto a, auto b) {
                       return a.first * a.second < b.first * b.second;
                   }));

    std::vector<uint8_t> rgb;
    long firstPassKb = -1, worstGrowthKb = 0;
    long glErrors = 0;
    int32_t durationMs = -1;
    for (int pass = 0; pass < o.passes; ++pass) {
        const auto [width, height] = sizes[o.keepWindow ? 0 : size_t(pass)];
        if (pass > 0 && !o.keepWindow) app::endHeadless();
        if (!app::beginHeadless(width, height)) return 1;
        rgb.resize(size_t(width) * size_t(height) * 3);

        if (durationMs < 0) {
            // The first frame loads the production; its length sets the walk.
            if (!app::renderHeadlessFrame(0, rgb.data(), rgb.size())) return 1;
            durationMs = audio::musicStream ? audio::musicDurationMs(*audio::musicStream) : -1;
            if (durationMs <= 0) durationMs = 60000;
            while (glGetError() != GL_NO_ERROR) ++glErrors;
        }
        int seeks = 0, skipped = 0;
        // Every pass walks the whole production from before its start to past its end,
        // so the first one touches everything the later ones can.
        const int64_t from = -2000, to = int64_t(durationMs) + 2000;
        const int frames = int((to - from) / o.stepMs) + 1;
        for (int frame = 0; frame < frames; ++frame) {
            int64_t ms = from + int64_t(frame) * o.stepMs;
            const int64_t roll = uniform(0, 99);
            if (roll < 15) { // the walk goes on afterwards where it was
                ms = uniform(-int64_t(durationMs), 2 * int64_t(durationMs));
                ++seeks;
            } else if (roll < 17) {
                ms = roll == 15 ? INT32_MIN + uniform(0, 1000) : INT32_MAX - uniform(0, 1000);
                ++seeks;
            }
            if (insideQuitClip(int32_t(ms))) {
                ++skipped;
                continue;
            }
            if (!app::renderHeadlessFrame(int32_t(ms), rgb.data(), rgb.size())) return 1;
            for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
                if (glErrors < 10)
                    std::fprintf(stderr, "soak: pass %d, frame at %lld ms: GL error 0x%04x\n", pass,
                                 static_cast<long long>(ms), unsigned(e));
                ++glErrors;
            }
        }
        // Measured after one frame before the production starts, so what the pass's
        // last frame happened to hold does not count.
        if (!app::renderHeadlessFrame(-1000, rgb.data(), rgb.size())) return 1;
        while (glGetError() != GL_NO_ERROR) ++glErrors;
        const long kb = residentKb();
        if (pass == 0) firstPassKb = kb;
        const long growth = kb - firstPassKb;
        worstGrowthKb = std::max(worstGrowthKb, growth);
        std::fflush(stdout);
        std::fprintf(stderr, "soak: pass %d: %dx%d, %d frames, %d seeks, %d in a quit clip, resident %ld kB (%+ld)\n",
                     pass + 1, width, height, frames - skipped, seeks, skipped, kb, growth);
    }
    app::endHeadless();
    const bool grew = worstGrowthKb > o.maxGrowthKb;
    std::fprintf(stderr, "soak: %d passes of %d ms of music: %ld GL errors, resident growth after the first pass %ld kB%s\n",
                 o.passes, durationMs, glErrors, worstGrowthKb, grew ? " (too much)" : "");
    return glErrors == 0 && !grew ? 0 : 1;
}
