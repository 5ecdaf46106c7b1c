// app/program: from the command line to the window passes.
#include "app/program.h"

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "app/overlay.h"
#include "app/source_session.h"
#include "app/startup_dialog.h"
#include "app/stop_signals.h"
#include "app/timeline_editor.h"
#include "app/video_export.h"
#include "app/watch.h"
#include "audio/music_stream.h"
#include "platform/cpu_cores.h"
#include "platform/display_modes.h"
#include "platform/window.h"
#include "render/frame_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef DEMOPLAY_VERSION
#define DEMOPLAY_VERSION "0"
#endif
// Where the sample lies relative to the binary's folder, installed and in the
// build tree. The build sets both from the install layout it is configured
// with (a games layout keeps the player in games/ and the sample in
// share/games/demoplay/production).
#ifndef DEMOPLAY_INSTALLED_PRODUCTION
#define DEMOPLAY_INSTALLED_PRODUCTION "../share/demoplay/production"
#endif
#ifndef DEMOPLAY_BUILD_PRODUCTION
#define DEMOPLAY_BUILD_PRODUCTION "../../production"
#endif

namespace app {

namespace {


bool hasDataFolder() {
    struct stat info {};
    return stat("data", &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A production root holds both files the loading sequence starts from.
bool holdsProduction(const std::string& root) {
    return isFile(root + "/data/demo.exp") && isFile(root + "/data/data.txt");
}

// Without --data: the current folder when it holds a production; else the
// installed sample, found relative to the binary so any prefix (and a staging
// root) works; else,
// for a binary in a build tree, that tree's sample. Says which on stderr.
void changeIntoProduction() {
    if (holdsProduction(".")) {
        std::fprintf(stderr, "demoplay: playing the production in the current folder\n");
        return;
    }
    char binary[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", binary, sizeof binary - 1);
    if (length > 0) {
        std::string folder(binary, static_cast<size_t>(length));
        folder.erase(folder.find_last_of('/') + 1);
        const struct {
            const char* relative;
            const char* what;
        } places[] = {{DEMOPLAY_INSTALLED_PRODUCTION, "the installed production"},
                      {DEMOPLAY_BUILD_PRODUCTION, "the build tree's production"}};
        for (const auto& place : places) {
            char root[PATH_MAX];
            if (!holdsProduction(folder + place.relative) || !realpath((folder + place.relative).c_str(), root))
                continue;
            if (chdir(root) != 0) continue;
            std::fprintf(stderr, "demoplay: playing %s in %s\n", place.what, root);
            return;
        }
    }
    if (hasDataFolder())
        std::fprintf(stderr, "demoplay: playing the production in the current folder\n");
    else
        std::fprintf(stderr, "demoplay: no data folder here: nothing will load, the picture stays black\n");
}

// Everything the player prints on standard output goes nowhere from here on.
void quietStandardOutput() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        std::fprintf(stderr, "demoplay: --quiet: cannot silence standard output: %s\n", std::strerror(errno));
    if (null >= 0) close(null);
}

// A path as the folder the player was started in sees it, absolute, so that
// --data changing folders does not move the outputs. Leading "./" dropped.
std::string fromStartingFolder(const char* path) {
    if (!path || path[0] == '/') return path ? path : "";
    while (path[0] == '.' && path[1] == '/') path += 2;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return path;
    std::string absolute(folder);
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}

#ifdef DEMOPLAY_SANITIZED
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

// A capture's file is written, closed and reported: the process ends here with
// the same status and both streams flushed, without tearing down the GL
// context, the scene tables and the rest (about 12 ms of a 2-core start-up).
// Sanitizer builds return as before, so their leak check sees the whole teardown.
void endCaptureProcess(int status) {
    if (SanitizedBuild) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

int runProgram(int argc, char** argv) {
    CommandLine options;
    char error[256];
    if (!parseCommandLine(argc, argv, options, error, sizeof error)) {
        std::fprintf(stderr, "demoplay: %s\n", error);
        return 2;
    }
    platform::shareCoreCountWithRasteriser();
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("demoplay %s\n", DEMOPLAY_VERSION);
        return 0;
    }
    if (options.quiet) quietStandardOutput();
    // Outputs are named from the starting folder; these outlive every use of the options.
    const std::string outPath = fromStartingFolder(options.outPath);
    const std::string exportPath = fromStartingFolder(options.exportPath);
    const std::string framesDir = fromStartingFolder(options.framesDir);
    if (options.outPath) options.outPath = outPath.c_str();
    if (options.exportPath) options.exportPath = exportPath.c_str();
    if (options.framesDir) options.framesDir = framesDir.c_str();
    if (options.sourcesDir) {
        std::string why;
        if (!checkSourcesOption(options.dataDir, options.sourcesDir, why)) {
            std::fprintf(stderr, "demoplay: %s\n", why.c_str());
            return 2;
        }
        openTimelineEditorSources();
    }
    // Screenshots go where the player was started, named after the production:
    // with --sources after its source folder (live's ROOT is a hidden SRC/.live).
    rememberScreenshotPlace(options.dataDir, options.sourcesDir);
    // Manifest and project paths are relative to the working directory.
    if (options.dataDir && chdir(options.dataDir) != 0) {
        std::fprintf(stderr, "demoplay: %s: cannot change into it: %s\n", options.dataDir, std::strerror(errno));
        return 1;
    }
    // Without a display a run on one ends here, before the production is looked
    // for: the no-display line is the first thing said. (On SDL's offscreen
    // fallback the dialog would wait, unseen, for ever.)
    if (options.run() == RunPlay && !platform::displayAvailable()) return -1;
    if (!options.dataDir)
        changeIntoProduction();
    else if (!hasDataFolder())
        std::fprintf(stderr, "demoplay: no data folder here: nothing will load, the picture stays black\n");
    if (options.audioOffsetGiven) audio::setAudioOffsetMs(options.audioOffsetMs);
    if (options.overlay) setOverlayShown(true);
    if (options.loopGiven) {
        playerLoop.state = LoopState::Active;
        playerLoop.fromMs = captureMs(options.loopFromSeconds);
        playerLoop.toMs = std::max(captureMs(options.loopToSeconds), playerLoop.fromMs + 1);
    }
    if (options.atGiven)
        playerStartMs = captureMs(options.atSeconds);
    else if (options.loopGiven)
        playerStartMs = playerLoop.fromMs;
    swapInterval = options.vsync ? 1 : 0;
    if (options.watch) startWatching();
    holdAtQuitClips = options.watch || options.sourcesDir;

    if (options.exports()) return runExportFromCommandLine(options);
    if (options.headless) {
        const int status = captureFrame(options.width > 0 ? options.width : DefaultHeadlessWidth,
                                        options.height > 0 ? options.height : DefaultHeadlessHeight,
                                        options.atSeconds, options.outPath,
                                        options.supersample > 0 ? options.supersample : 1);
        if (status == 0) std::fprintf(stderr, "demoplay: wrote %s\n", options.outPath);
        endCaptureProcess(status);
        return status;
    }

    hangUpAsTerminate();
    if (timelineEditorUnsavedPossible()) recordTerminateAndHangUp();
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
    } else {
        if (runStartupDialog() == 0) return 0;
    }
    return runPlayer(chosenFullscreen);
}

} // namespace app
