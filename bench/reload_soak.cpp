// Reload soak and timing (a plain main): the player headless over a
// production with --watch on. Reports the cold load, the reload time against
// it over many reloads, resident memory and the GL objects in use after one
// load and after all reloads, and the time from saving a shader to the frame
// that shows the reload (the quiet time included).
//
// usage: reload_soak [--reloads N] [--saves N] [--size WxH] [PRODUCTION_DIR]
//   defaults: 200 reloads, 10 saves, 1280x720, the sample production
#include "bench_support.h"

#include "app/headless.h"
#include "app/reload_status.h"
#include "app/video_export.h"
#include "app/watch.h"
#include "assets/shader_programs.h"
#include "render/gl_api.h"
#include "timeline/project_file.h"

#include <unistd.h>

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::millisecondsSince;
using bench::percentile;



long residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Objects {
    int textures = 0, lists = 0, programs = 0;
};

Objects countObjects() {
    Objects o;
    for (GLuint n = 1; n < 8192; ++n) {
        o.textures += glIsTexture(n) ? 1 : 0;
        o.lists += glIsList(n) ? 1 : 0;
        o.programs += render::glIsProgram && render::glIsProgram(n) ? 1 : 0;
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    int reloads = 200, saves = 10, width = 1280, height = 720;
    std::string production = std::string(DEMOPLAY_BINARY_DIR) + "/production";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--reloads") && i + 1 < argc) reloads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--saves") && i + 1 < argc) saves = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else production = argv[i];
    }
    // Saves edit a shader, so the soak works on a copy.
    char pattern[] = "/tmp/reload-soak-XXXXXX";
    const std::string copy = mkdtemp(pattern);
    if (std::system(("cp -r '" + production + "/data' '" + copy + "/data'").c_str()) != 0 || chdir(copy.c_str()) != 0) {
        std::fprintf(stderr, "reload_soak: %s: no production folder to copy\n", production.c_str());
        return 1;
    }
    if (!app::startWatching() || !app::beginHeadless(width, height)) return 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const Clock::time_point loadStart = Clock::now();
    app::renderHeadlessFrame(0, rgb.data(), rgb.size());
    const double coldLoad = millisecondsSince(loadStart);
    // Positions stay before a Quit clip, which would end the process.
    const int32_t span = std::max(1000, std::min(70000, app::productionEndMs(timeline::demoProject) - 500));
    app::renderHeadlessFrame(span / 2, rgb.data(), rgb.size());

    app::reloadProduction({});
    app::renderHeadlessFrame(span / 3, rgb.data(), rgb.size());
    const Objects once = countObjects();
    const long residentOnce = residentKb();

    std::vector<double> times;
    for (int i = 0; i < reloads; ++i) {
        const Clock::time_point start = Clock::now();
        if (!app::reloadProduction({})) {
            std::fprintf(stderr, "reload_soak: reload %d refused\n", i);
            return 1;
        }
        times.push_back(millisecondsSince(start));
        app::renderHeadlessFrame(int32_t(997 * i % span), rgb.data(), rgb.size());
    }
    const Objects after = countObjects();
    const long residentAfter = residentKb();

    // Save to picture: a shader saved, frames drawn at 60 Hz pace until one shows the reload.
    std::vector<double> latencies;
    // The first shader pair's fragment source is the file saved.
    const std::string shader = assets::shaderPrograms[0].fragmentPath.data();
    if (shader.empty()) saves = 0;
    for (int s = 0; s < saves; ++s) {
        const int before = app::reloadStatus.reloads;
        {
            std::ofstream file(shader, std::ios::app);
            file << "\n// save " << s << "\n";
        }
        const Clock::time_point saved = Clock::now();
        while (app::reloadStatus.reloads == before && millisecondsSince(saved) < 10000) {
            app::renderHeadlessFrame(span / 2, rgb.data(), rgb.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        latencies.push_back(millisecondsSince(saved));
    }

    std::printf("production %s at %dx%d\n", production.c_str(), width, height);
    std::printf("cold load (first frame)       %8.1f ms\n", coldLoad);
    std::printf("reload x%-4d  median %8.1f ms   p95 %8.1f ms   max %8.1f ms   (%.0f %% of the cold load)\n", reloads,
                percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0),
                100.0 * percentile(times, 0.5) / coldLoad);
    std::printf("resident      after one reload %ld KiB, after %d more %ld KiB (%+ld KiB)\n", residentOnce, reloads,
                residentAfter, residentAfter - residentOnce);
    std::printf("GL objects    textures %d -> %d, display lists %d -> %d, programs %d -> %d\n", once.textures,
                after.textures, once.lists, after.lists, once.programs, after.programs);
    if (!latencies.empty())
        std::printf("save to picture x%-3d median %8.1f ms   max %8.1f ms (quiet time of 150 ms included)\n", saves,
                    percentile(latencies, 0.5), percentile(latencies, 1.0));
    app::endHeadless();
    std::system(("rm -rf '" + copy + "'").c_str());
    const bool steady = once.textures == after.textures && once.lists == after.lists &&
                        once.programs == after.programs && residentAfter - residentOnce < 64 * 1024;
    return steady ? 0 : 1;
}
