// Export throughput: frames per second of a video export at 1280 x 720,
// next to the headless frame rate without encoding in the same run, and the
// ratio (what the encoder and the read-back pipe cost). A plain main.
//
// usage: app_export_bench [PRODUCTION_ROOT] [FRAMES]
// The root is the folder that holds data/ (default: the production of the
// build tree, where the sample is generated); 600 frames by default.
#include "app/headless.h"
#include "app/video_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool hasData(const std::string& root) {
    struct stat info {};
    return stat((root + "/data/demo.exp").c_str(), &info) == 0;
}

} // namespace

int main(int argc, char** argv) {
    constexpr int Width = 1280, Height = 720, Fps = 60;
    const std::string root = argc > 1 ? argv[1] : DEMOPLAY_BINARY_DIR "/production";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    if (!hasData(root) || frames < 1 || chdir(root.c_str()) != 0) {
        std::fprintf(stderr, "app_export_bench: %s: no production there (data/demo.exp)\n", root.c_str());
        return 1;
    }
    if (!app::beginHeadless(Width, Height)) return 1;
    std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
    app::renderHeadlessFrame(0, rgb.data(), rgb.size()); // the loading sequence, not timed
    using Clock = std::chrono::steady_clock;
    const auto headlessStart = Clock::now();
    for (int i = 0; i < frames; ++i)
        app::renderHeadlessFrame(app::exportFrameMs(0.0, app::FrameRate{Fps, 1}, i), rgb.data(), rgb.size());
    const double headlessSeconds = std::chrono::duration<double>(Clock::now() - headlessStart).count();

    const std::string out = "/tmp/app_export_bench_" + std::to_string(getpid()) + ".mp4";
    app::ExportSettings s;
    s.outPath = out.c_str();
    s.width = Width;
    s.height = Height;
    s.fps = app::FrameRate{Fps, 1};
    s.toGiven = true;
    s.toSeconds = static_cast<double>(frames) / Fps;
    s.progress = false;
    const auto exportStart = Clock::now();
    const int status = app::runExport(s);
    const double exportSeconds = std::chrono::duration<double>(Clock::now() - exportStart).count();
    std::remove(out.c_str());
    if (status != app::ExportSucceeded) return 1;

    const double headlessFps = frames / headlessSeconds, exportFps = frames / exportSeconds;
    std::printf("production            %s\n", root.c_str());
    std::printf("frames                %d at %dx%d\n", frames, Width, Height);
    std::printf("headless, no encoding %8.1f fps\n", headlessFps);
    std::printf("export (libx264, aac) %8.1f fps (music and mux included)\n", exportFps);
    std::printf("export / headless     %8.2f\n", exportFps / headlessFps);
    return 0;
}
