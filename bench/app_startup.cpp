// Start-up and scale, each as a ratio measured in one run (a plain main):
//   - start-up, process start to the written frame (headless --at, 1280 x 720):
//     the sample and an empty production folder against gl_floor, a bare SDL
//     offscreen context with one clear and read-back;
//   - a project of the sample plus 100 000 clips of 16 parameters on layers
//     0..9, none active at the measured times, against the sample alone:
//     median frame time over the production and resident memory after it,
//     and the timeline's selection alone through its index against the
//     literal scan of every clip.
// Every figure is the median of several runs of its own process.
//
// usage: app_startup_bench [PRODUCTION_ROOT] [RUNS]
//        app_startup_bench --frames-of ROOT   (one child run: "frameMs rssKB")
//        app_startup_bench --generate FROM TO (writes the 100 000-clip project)
#include "app/headless.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1280, Height = 720;
constexpr int GeneratedClips = 100000, GeneratedParams = 16;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of one process run in dir, output thrown away; negative when it failed.
double runMs(const std::string& dir, const std::string& command) {
    const std::string line = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
    const auto start = Clock::now();
    const int status = std::system(line.c_str());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return status == 0 ? ms : -1.0;
}

struct Run {
    std::string dir, command;
    std::vector<double> times;
};

// Each run's median over `runs` rounds, the runs taken in turns within each
// round, so that a change in the machine's load falls on all of them alike
// (taken in blocks, the floor alone moved between 60 and 100 ms from one block
// to the next).
// False when a run failed.
bool medianRunsInTurns(std::vector<Run>& all, int runs, std::vector<double>& medians) {
    for (Run& r : all) runMs(r.dir, r.command); // warms the file cache and the shader cache
    for (int i = 0; i < runs; ++i)
        for (Run& r : all) {
            const double ms = runMs(r.dir, r.command);
            if (ms < 0) return false;
            r.times.push_back(ms);
        }
    medians.clear();
    for (const Run& r : all) medians.push_back(median(r.times));
    return true;
}

long residentKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (!std::strncmp(line, "VmRSS:", 6)) kb = std::atol(line + 6);
    std::fclose(status);
    return kb;
}

// The frames of the production up to its first quit clip, every thirtieth one.
int framesOf(const std::string& root) {
    // The loading lines go to standard output; the one result line must be alone there.
    std::fflush(stdout);
    const int result = dup(STDOUT_FILENO);
    if (result < 0 || !std::freopen("/dev/null", "w", stdout)) return 1;
    if (chdir(root.c_str()) != 0 || !app::beginHeadless(Width, Height)) return 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
    app::renderHeadlessFrame(0, rgb.data(), rgb.size()); // the loading sequence
    constexpr double msPerUnit = 60.0 * timeline::timelineMinutes * 1000.0;
    double endMs = 80000;
    for (const timeline::Clip& c : timeline::demoProject.clips)
        if (c.clipKind == 3 && c.layer >= 0 && c.layer <= 9) endMs = std::min(endMs, double(c.start) * msPerUnit);
    std::vector<double> times;
    for (double ms = 0; ms < endMs; ms += 30 * 1000.0 / 60.0) {
        const auto start = Clock::now();
        app::renderHeadlessFrame(static_cast<int32_t>(ms), rgb.data(), rgb.size());
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The timeline's selection alone at the same times: through the index, and the literal scan.
    auto selection = [&](bool indexed) {
        const auto start = Clock::now();
        int64_t visited = 0;
        int rounds = 0;
        for (double ms = 0; ms < endMs; ms += 30 * 1000.0 / 60.0, ++rounds) {
            const float t = timeline::timelineTime(static_cast<int32_t>(ms));
            auto count = [&](int32_t, float) { ++visited; };
            if (indexed)
                timeline::forEachActiveClip(timeline::demoProject, t, count);
            else
                timeline::forEachActiveClipByScan(timeline::demoProject, t, count);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / std::max(rounds, 1) +
               0.0 * static_cast<double>(visited);
    };
    const double indexedMs = selection(true), scanMs = selection(false);
    std::fflush(stdout);
    dprintf(result, "%.3f %ld %.4f %.4f\n", median(times), residentKb(), indexedMs, scanMs);
    std::_Exit(0); // a quit clip's exit handlers are not wanted here
}

// The sample's project plus GeneratedClips clips over layers 0..9: half ended
// before the music starts, half starting after the production ends.
int generate(const std::string& from, const std::string& to) {
    timeline::loadProject(from.c_str());
    timeline::DemoProject& p = timeline::demoProject;
    for (int j = 0; j < GeneratedClips; ++j) {
        timeline::Clip clip{};
        clip.clipKind = static_cast<int32_t>(timeline::ClipKind::SceneView);
        clip.layer = j % timeline::TimelineLayerCount;
        const float at = j % 2 ? -2.0f + j * 1e-6f : 10.0f + j * 1e-6f;
        clip.start = at;
        clip.end = at + 0.5f;
        clip.paramCount = GeneratedParams;
        for (int i = 0; i < GeneratedParams; ++i) clip.params[i] = static_cast<float>(i);
        p.clips.push_back(clip);
    }
    p.clipCount = static_cast<int32_t>(p.clips.size());
    return timeline::writeProjectFile(to.c_str()) ? 0 : 1;
}

struct FrameFigures {
    std::vector<double> ms, mb, indexedMs, scanMs;
};

// One child run over root's frames; false when it failed.
bool measureFrames(const std::string& self, const std::string& root, FrameFigures& figures) {
    const std::string command = "'" + self + "' --frames-of '" + root + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    double ms = 0, indexedMs = 0, scanMs = 0;
    long kb = 0;
    const bool read = std::fscanf(out, "%lf %ld %lf %lf", &ms, &kb, &indexedMs, &scanMs) == 4;
    pclose(out);
    if (!read) return false;
    figures.ms.push_back(ms);
    figures.mb.push_back(kb / 1024.0);
    figures.indexedMs.push_back(indexedMs);
    figures.scanMs.push_back(scanMs);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--frames-of")) return framesOf(argv[2]);
    if (argc == 4 && !std::strcmp(argv[1], "--generate")) return generate(argv[2], argv[3]);
    namespace fs = std::filesystem;
    const std::string root = argc > 1 ? argv[1] : DEMOPLAY_BINARY_DIR "/production";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string self = fs::absolute(argv[0]).string();
    if (!fs::exists(root + "/data/demo.exp")) {
        std::fprintf(stderr, "app_startup_bench: %s: no production there (data/demo.exp)\n", root.c_str());
        return 1;
    }
    const std::string work = "/tmp/app_startup_bench_" + std::to_string(getpid());
    fs::create_directories(work + "/empty/data");
    fs::create_directories(work + "/many/data");
    for (const auto& entry : fs::directory_iterator(root + "/data"))
        if (entry.path().filename() != "demo.exp")
            fs::create_symlink(fs::absolute(entry.path()), work + "/many/data/" + entry.path().filename().string());
    if (generate(root + "/data/demo.exp", work + "/many/data/demo.exp") != 0) return 1;

    const std::string capture = std::string("'") + DEMOPLAY_PLAYER + "' --headless --mode 1280x720 --at 10 --out " + work + "/f.png";
    // The empty folder is named with --data: otherwise the player goes to the build tree's sample.
    std::vector<Run> startups = {{work, std::string("'") + DEMOPLAY_GL_FLOOR + "'", {}},
                                 {root, capture, {}},
                                 {work + "/empty", capture + " --data '" + work + "/empty'", {}}};
    std::vector<double> medians;
    const bool startupsOk = medianRunsInTurns(startups, runs, medians);
    const double floorMs = startupsOk ? medians[0] : -1.0, sampleMs = startupsOk ? medians[1] : -1.0,
                 emptyMs = startupsOk ? medians[2] : -1.0;
    // Taken in turns, so a change in the machine's load falls on both alike.
    FrameFigures sample, many;
    bool framesOk = true;
    for (int i = 0; i < std::min(runs, 3) && framesOk; ++i)
        framesOk = measureFrames(self, root, sample) && measureFrames(self, work + "/many", many);
    const double sampleFrame = median(sample.ms), sampleRss = median(sample.mb), manyFrame = median(many.ms),
                 manyRss = median(many.mb);
    fs::remove_all(work);
    if (floorMs < 0 || sampleMs < 0 || emptyMs < 0 || !framesOk) {
        std::fprintf(stderr, "app_startup_bench: a run failed\n");
        return 1;
    }
    std::printf("start-up to the written frame, headless 1280x720, median of %d runs taken in turns\n", runs);
    std::printf("  bare SDL offscreen context, clear, read-back %8.1f ms\n", floorMs);
    std::printf("  empty production folder                      %8.1f ms  %5.2fx the floor (target <= 3x)\n", emptyMs,
                emptyMs / floorMs);
    std::printf("  sample production                            %8.1f ms  %5.2fx the floor (target <= 6x)\n",
                sampleMs, sampleMs / floorMs);
    std::printf("frames of the production (every thirtieth), median frame time and resident memory after them\n");
    std::printf("  sample                         %7.2f ms %8.1f MB\n", sampleFrame, sampleRss);
    std::printf("  sample + %d clips of %d params %7.2f ms %8.1f MB\n", GeneratedClips, GeneratedParams, manyFrame,
                manyRss);
    std::printf("  difference                     %+7.2f ms %+8.1f MB (targets: within 2 ms and 30 MB)\n",
                manyFrame - sampleFrame, manyRss - sampleRss);
    std::printf("the timeline's selection alone per frame, indexed against the literal scan of every clip\n");
    std::printf("  sample                         %8.4f ms, scan %8.4f ms\n", median(sample.indexedMs),
                median(sample.scanMs));
    std::printf("  sample + %d clips          %8.4f ms, scan %8.4f ms (%.0fx)\n", GeneratedClips,
                median(many.indexedMs), median(many.scanMs), median(many.scanMs) / median(many.indexedMs));
    return 0;
}
