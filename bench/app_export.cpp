// Export throughput at 1280 x 720, every figure a ratio measured in this run
// (a plain main):
//   - a video export against headless frames without encoding (what the
//     encoder and the read-back pipe cost);
//   - a PNG sequence (--frames) against the video export of the same range;
//   - one PNG write of a rendered frame, the fast setting against libpng's defaults.
// The two exports run in child processes of their own, each after its loading.
//
// usage: app_export_bench [PRODUCTION_ROOT] [FRAMES]
// The root is the folder that holds data/ (default: the production of the
// build tree, where the sample is generated); 600 frames by default.
#include "app/headless.h"
#include "app/png_file.h"
#include "app/video_export.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1280, Height = 720, Fps = 60;

bool hasData(const std::string& root) {
    struct stat info {};
    return stat((root + "/data/demo.exp").c_str(), &info) == 0;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds of one export (video to outPath, or PNGs into framesDir) in a child
// process, after its loading sequence; negative when it failed.
double timedExport(const char* outPath, const char* framesDir, int frames) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(pipeFds[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
        if (!app::beginHeadless(Width, Height)) _exit(1);
        std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
        app::renderHeadlessFrame(0, rgb.data(), rgb.size()); // the loading sequence, not timed
        app::ExportSettings s;
        s.outPath = outPath;
        s.framesDir = framesDir;
        s.width = Width;
        s.height = Height;
        s.fps = app::FrameRate{Fps, 1};
        s.toGiven = true;
        s.toSeconds = static_cast<double>(frames) / Fps;
        s.progress = false;
        const auto start = Clock::now();
        const int status = app::runExport(s);
        const double seconds = status == app::ExportSucceeded ? secondsSince(start) : -1.0;
        if (write(pipeFds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    double seconds = -1;
    if (read(pipeFds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : DEMOPLAY_BINARY_DIR "/production";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    if (!hasData(root) || frames < 1 || chdir(root.c_str()) != 0) {
        std::fprintf(stderr, "app_export_bench: %s: no production there (data/demo.exp)\n", root.c_str());
        return 1;
    }
    const std::string work = "/tmp/app_export_bench_" + std::to_string(getpid());
    const std::string out = work + "/take.mp4", framesDir = work + "/frames";
    std::filesystem::create_directories(work);
    // The exports first: they fork, and a child must not inherit this process's GL session.
    const double videoSeconds = timedExport(out.c_str(), nullptr, frames);
    const double framesSeconds = timedExport(nullptr, framesDir.c_str(), frames);

    if (!app::beginHeadless(Width, Height)) return 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
    app::renderHeadlessFrame(0, rgb.data(), rgb.size()); // the loading sequence, not timed
    const auto headlessStart = Clock::now();
    for (int i = 0; i < frames; ++i)
        app::renderHeadlessFrame(app::exportFrameMs(0.0, app::FrameRate{Fps, 1}, i), rgb.data(), rgb.size());
    const double headlessSeconds = secondsSince(headlessStart);

    // One frame from the middle of the range, written both ways a few times.
    app::renderHeadlessFrame(app::exportFrameMs(0.0, app::FrameRate{Fps, 1}, frames / 2), rgb.data(), rgb.size());
    const std::string png = work + "/one.png";
    constexpr int Writes = 5;
    std::vector<double> fastMs, defaultMs;
    long fastBytes = 0, defaultBytes = 0;
    for (int i = 0; i < Writes; ++i) {
        auto start = Clock::now();
        app::writePng(png.c_str(), Width, Height, 3, rgb.data());
        fastMs.push_back(secondsSince(start) * 1000.0);
        fastBytes = static_cast<long>(std::filesystem::file_size(png));
        start = Clock::now();
        app::writePngDefault(png.c_str(), Width, Height, 3, rgb.data());
        defaultMs.push_back(secondsSince(start) * 1000.0);
        defaultBytes = static_cast<long>(std::filesystem::file_size(png));
    }
    std::sort(fastMs.begin(), fastMs.end());
    std::sort(defaultMs.begin(), defaultMs.end());
    std::filesystem::remove_all(work);
    if (videoSeconds < 0 || framesSeconds < 0) {
        std::fprintf(stderr, "app_export_bench: an export failed\n");
        return 1;
    }

    const double headlessFps = frames / headlessSeconds, videoFps = frames / videoSeconds,
                 framesFps = frames / framesSeconds;
    std::printf("production              %s\n", root.c_str());
    std::printf("frames                  %d at %dx%d\n", frames, Width, Height);
    std::printf("headless, no encoding   %8.1f fps\n", headlessFps);
    std::printf("export (libx264, aac)   %8.1f fps (music and mux included)\n", videoFps);
    std::printf("export / headless       %8.2f\n", videoFps / headlessFps);
    std::printf("--frames (PNG, %d writers) %5.1f fps (music included)\n", app::defaultPngWriterThreads(), framesFps);
    std::printf("--frames time / export  %8.2f (target <= 1.3)\n", framesSeconds / videoSeconds);
    std::printf("one PNG write, fast     %8.1f ms, %ld bytes\n", fastMs[Writes / 2], fastBytes);
    std::printf("one PNG write, default  %8.1f ms, %ld bytes (%.1fx the time, %.2fx the size of the fast one)\n",
                defaultMs[Writes / 2], defaultBytes, defaultMs[Writes / 2] / fastMs[Writes / 2],
                static_cast<double>(defaultBytes) / fastBytes);
    return 0;
}
