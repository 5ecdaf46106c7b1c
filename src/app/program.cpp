// app/program: from the command line to the window passes.
#include "app/program.h"

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "app/startup_dialog.h"
#include "app/video_export.h"
#include "app/watch.h"
#include "audio/music_stream.h"
#include "platform/display_modes.h"
#include "render/frame_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef DEMOPLAY_VERSION
#define DEMOPLAY_VERSION "0"
#endif

namespace app {

namespace {

inline constexpr int DefaultHeadlessWidth = 1280;
inline constexpr int DefaultHeadlessHeight = 720;

bool hasDataFolder() {
    struct stat info {};
    return stat("data", &info) == 0 && S_ISDIR(info.st_mode);
}

// Everything the player prints on standard output goes nowhere from here on.
void quietStandardOutput() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        std::fprintf(stderr, "demoplay: --quiet: cannot silence standard output: %s\n", std::strerror(errno));
    if (null >= 0) close(null);
}

} // namespace

int runProgram(int argc, char** argv) {
    CommandLine options;
    char error[256];
    if (!parseCommandLine(argc, argv, options, error, sizeof error)) {
        std::fprintf(stderr, "demoplay: %s\n", error);
        return 2;
    }
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("demoplay %s\n", DEMOPLAY_VERSION);
        return 0;
    }
    if (options.quiet) quietStandardOutput();
    // Manifest and project paths are relative to the working directory.
    if (options.dataDir && chdir(options.dataDir) != 0) {
        std::fprintf(stderr, "demoplay: %s: cannot change into it: %s\n", options.dataDir, std::strerror(errno));
        return 1;
    }
    if (!hasDataFolder())
        std::fprintf(stderr, "demoplay: no data folder here: nothing will load, the picture stays black\n");
    if (options.audioOffsetGiven) audio::setAudioOffsetMs(options.audioOffsetMs);
    if (options.watch) startWatching();

    if (options.exports()) return runExportFromCommandLine(options);
    if (options.headless)
        return captureFrame(options.width > 0 ? options.width : DefaultHeadlessWidth,
                            options.height > 0 ? options.height : DefaultHeadlessHeight, options.atSeconds,
                            options.outPath);

    if (options.skipsDialog()) {
        int width = options.width, height = options.height;
        platform::DisplayMode desktop;
        if (width <= 0 && platform::desktopDisplayMode(desktop)) {
            width = desktop.width;
            height = desktop.height;
        }
        if (width <= 0) {
            width = DefaultHeadlessWidth;
            height = DefaultHeadlessHeight;
        }
        render::screenWidth = static_cast<uint32_t>(width);
        render::screenHeight = static_cast<uint32_t>(height);
        chosenFullscreen = options.fullscreen ? 1 : 0;
    } else if (runStartupDialog() == 0) {
        return 0;
    }
    return runPlayer(chosenFullscreen);
}

} // namespace app
