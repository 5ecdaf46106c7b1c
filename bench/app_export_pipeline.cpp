// The export's pipeline against a render-only pass of the same frames, every
// figure a ratio measured in this run (a plain main):
//   - render-only: the frames drawn and read back one after the other, no
//     encoder; and the same with the export's read-back order (frame N read
//     back after frame N+1 is drawn);
//   - the serial export (each frame read back before the next is drawn) and
//     the pipelined one (read-back of frame N beside the drawing of N+1, the
//     encoder fed from a queue), music and join included;
//   - with --presets, one pipelined export per encoder preset: time and size.
// Each pass runs in a child process of its own, after its loading sequence;
// the passes of a round are taken in turns, and the median of the rounds is
// printed. Run under `taskset -c 0-7` (or any mask) to measure on fewer cores.
//
// usage: app_export_pipeline_bench [ROOT] [FRAMES] [WxH] [FPS] [ROUNDS] [--presets]
// Defaults: the build tree's sample, 600 frames, 1280x720, 60 fps, 3 rounds.
#include "app/command_line.h"
#include "app/downsample.h"
#include "app/headless.h"
#include "app/video_export.h"
#include "platform/cpu_cores.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Plan {
    int frames = 600;
    int width = 1280, height = 720;
    int fps = 60;
};

enum class Pass { RenderOnly, PipelinedRender, SerialExport, PipelinedExport };

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds of one pass in a child process, after its loading; negative when it failed.
double timedPass(const Plan& plan, Pass pass, const std::string& outPath, const char* preset) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(stdout); // or the child writes what is buffered a second time
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(1);
        if (!app::beginHeadless(plan.width, plan.height)) _exit(1);
        std::vector<uint8_t> rgb(static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height) * 3);
        app::renderHeadlessFrame(0, rgb.data(), rgb.size()); // the loading sequence, not timed
        double seconds = -1.0;
        const auto start = Clock::now();
        if (pass == Pass::RenderOnly) {
            for (int i = 0; i < plan.frames; ++i)
                app::renderHeadlessFrame(app::exportFrameMs(0.0, app::FrameRate{plan.fps, 1}, i), rgb.data(),
                                         rgb.size());
            seconds = secondsSince(start);
        } else if (pass == Pass::PipelinedRender) {
            // The export's read-back order without an encoder: frame i drawn before frame i-1 is read.
            for (int i = 0; i <= plan.frames; ++i) {
                if (i < plan.frames)
                    app::startHeadlessFrame(app::exportFrameMs(0.0, app::FrameRate{plan.fps, 1}, i),
                                            i % app::HeadlessReadSlots);
                if (i > 0) app::finishHeadlessFrame((i - 1) % app::HeadlessReadSlots, rgb.data(), rgb.size());
            }
            seconds = secondsSince(start);
        } else {
            app::ExportSettings s;
            s.outPath = outPath.c_str();
            s.width = plan.width;
            s.height = plan.height;
            s.fps = app::FrameRate{plan.fps, 1};
            s.toGiven = true;
            s.toSeconds = static_cast<double>(plan.frames) / plan.fps;
            s.progress = false;
            s.overwrite = true;
            s.pipelined = pass == Pass::PipelinedExport;
            if (preset) s.preset = preset;
            if (app::runExport(s) == app::ExportSucceeded) seconds = secondsSince(start);
        }
        if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double seconds = -1;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return seconds;
}

// In one child: blocks of frames read back serially and in the pipeline's
// order, alternated, so the machine's changing load falls on both alike.
// Milliseconds a frame, serial and pipelined, into out.
bool interleavedReadBack(const Plan& plan, double out[2]) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(1);
        if (!app::beginHeadless(plan.width, plan.height)) _exit(1);
        std::vector<uint8_t> rgb(static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height) * 3);
        app::renderHeadlessFrame(0, rgb.data(), rgb.size());
        constexpr int Block = 10;
        double ms[2] = {0.0, 0.0};
        int frame = 0;
        for (int block = 0; frame < plan.frames; ++block) {
            const int way = block % 2;
            const auto start = Clock::now();
            for (int k = 0; k < Block; ++k) {
                const int32_t at = app::exportFrameMs(0.0, app::FrameRate{plan.fps, 1}, frame + k);
                if (way == 0) {
                    app::renderHeadlessFrame(at, rgb.data(), rgb.size());
                } else {
                    app::startHeadlessFrame(at, k % app::HeadlessReadSlots);
                    if (k > 0) app::finishHeadlessFrame((k - 1) % app::HeadlessReadSlots, rgb.data(), rgb.size());
                }
            }
            if (way == 1) app::finishHeadlessFrame((Block - 1) % app::HeadlessReadSlots, rgb.data(), rgb.size());
            ms[way] += secondsSince(start) * 1000.0;
            if (way == 1) frame += Block; // both ways draw the same block of frames
        }
        const int blocks = (plan.frames + Block - 1) / Block;
        ms[0] /= blocks * Block;
        ms[1] /= blocks * Block;
        if (write(fds[1], ms, sizeof ms) != sizeof ms) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    const bool ok = read(fds[0], out, 2 * sizeof(double)) == 2 * sizeof(double);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    bool presets = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--presets"))
            presets = true;
        else
            args.push_back(argv[k]);
    }
    const std::string root = args.size() > 0 ? args[0] : DEMOPLAY_BINARY_DIR "/production";
    Plan plan;
    if (args.size() > 1) plan.frames = std::atoi(args[1]);
    if (args.size() > 2 && std::sscanf(args[2], "%dx%d", &plan.width, &plan.height) != 2) plan.width = 0;
    if (args.size() > 3) plan.fps = std::atoi(args[3]);
    const int rounds = args.size() > 4 ? std::max(1, std::atoi(args[4])) : 3;
    struct stat info {};
    if (stat((root + "/data/demo.exp").c_str(), &info) != 0 || plan.frames < 1 || plan.width < 2 || plan.fps < 1 ||
        chdir(root.c_str()) != 0) {
        std::fprintf(stderr, "app_export_pipeline_bench: %s: no production there, or a bad size\n", root.c_str());
        return 1;
    }
    const std::string work = "/tmp/app_export_pipeline_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(work);
    const std::string out = work + "/take.mp4";

    std::vector<double> times[4];
    for (int r = 0; r < rounds; ++r) {
        // In turns, the order rotated, so a change in the machine's load falls on all passes alike.
        for (int k = 0; k < 4; ++k) {
            const Pass pass = static_cast<Pass>((k + r) % 4);
            const double s = timedPass(plan, pass, out, nullptr);
            if (s < 0) {
                std::fprintf(stderr, "app_export_pipeline_bench: a pass failed\n");
                std::filesystem::remove_all(work);
                return 1;
            }
            times[static_cast<int>(pass)].push_back(s);
        }
    }
    const double renderS = median(times[0]), pipedRenderS = median(times[1]), serialS = median(times[2]),
                 pipedS = median(times[3]);
    std::printf("production            %s\n", root.c_str());
    std::printf("frames                %d at %dx%d, %d fps; %d usable cores; median of %d rounds\n", plan.frames,
                plan.width, plan.height, plan.fps, platform::usableCores(), rounds);
    std::printf("render-only           %8.2f s  %6.1f fps\n", renderS, plan.frames / renderS);
    std::printf("render, pipelined     %8.2f s  %6.1f fps  %.3fx render-only (read-back beside the drawing)\n",
                pipedRenderS, plan.frames / pipedRenderS, pipedRenderS / renderS);
    std::printf("export, serial        %8.2f s  %6.1f fps  %.3fx render-only\n", serialS, plan.frames / serialS,
                serialS / renderS);
    std::printf("export, pipelined     %8.2f s  %6.1f fps  %.3fx render-only (target <= 1.10)\n", pipedS,
                plan.frames / pipedS, pipedS / renderS);
    double perFrame[2];
    if (interleavedReadBack(plan, perFrame))
        std::printf("read-back, alternated  %.2f ms a frame serial, %.2f ms in the pipeline's order (%.3fx)\n",
                    perFrame[0], perFrame[1], perFrame[1] / perFrame[0]);
    {
        // What --supersample 2 adds to a frame's finishing, which the pipeline
        // does on the encoder's writer thread rather than the render thread.
        std::vector<uint8_t> drawn(static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height) * 12);
        for (size_t k = 0; k < drawn.size(); ++k) drawn[k] = static_cast<uint8_t>(k * 2654435761u >> 24);
        std::vector<uint8_t> frame(drawn.size() / 4);
        std::vector<double> ms;
        for (int k = 0; k < 9; ++k) {
            const auto start = Clock::now();
            app::downFilter(drawn.data(), plan.width, plan.height, 2, frame.data());
            ms.push_back(secondsSince(start) * 1000.0);
        }
        std::printf("--supersample 2 filter %.2f ms a frame (off the render thread in the pipeline)\n", median(ms));
    }
    if (presets) {
        std::printf("preset      time       x render-only   file bytes\n");
        for (const char* preset : app::EncoderPresets) {
            const double s = timedPass(plan, Pass::PipelinedExport, out, preset);
            const auto bytes = s >= 0 ? static_cast<long long>(std::filesystem::file_size(out)) : -1LL;
            std::printf("%-10s %7.2f s  %8.3f      %12lld\n", preset, s, s / renderS, bytes);
        }
    }
    std::filesystem::remove_all(work);
    return 0;
}
