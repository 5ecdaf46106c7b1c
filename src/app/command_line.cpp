// app/command_line: option parsing, no side effects.
#include "app/command_line.h"

#include "app/frame_size.h"
#include "app/video_export.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

const char* const usageText =
    "usage: demoplay [OPTIONS]\n"
    "Plays the production in the current folder (or the one --data names).\n"
    "Without options the start-up dialog asks for the display mode.\n"
    "\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "  --data DIR             the production root, the folder that holds data/\n"
    "  --mode WxH             display size, e.g. 1280x720 (skips the dialog)\n"
    "  --windowed             play in a window (skips the dialog)\n"
    "  --fullscreen           play full screen, switching the display mode (skips the dialog)\n"
    "  --headless             render without a display: needs --out\n"
    "  --at SECONDS           headless: music position of the frame (default 0)\n"
    "  --out FILE.png         headless: write the frame there\n"
    "  --audio-offset MS      the sound reaches you MS later than the device says\n"
    "  --export FILE          render to a video file with the music (needs ffmpeg), e.g. out.mp4\n"
    "  --frames DIR           render to DIR/000000.png ... and DIR/music.wav instead\n"
    "  --size WxH             export: picture size (default 1920x1080)\n"
    "  --fps N                export: frames per second (default 60)\n"
    "  --from S, --to S       export: music range in seconds (default: all of it)\n"
    "  --crf N                export: video quality, 0 (best) to 51 (default 18)\n"
    "\n"
    "Keys: Escape quits, Left/Right seek 500 ms, Space pauses, Alt+Enter toggles full screen.\n";

namespace {

bool parseInt(const char* text, long minimum, long maximum, long& value) {
    if (!text) return false;
    // Digits only (a sign for negative ranges): no spaces, no '+', no hex.
    const char* digits = (minimum < 0 && text[0] == '-') ? text + 1 : text;
    if (!std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= minimum && value <= maximum;
}

// Seconds of music, as --at takes them.
bool parseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = text ? std::strtod(text, &end) : 0.0;
    return text && *text && *end == '\0' && std::isfinite(seconds) && std::fabs(seconds) <= 2000000.0;
}

} // namespace

bool parseMode(const char* text, int& width, int& height) {
    if (!text) return false;
    const char* x = std::strchr(text, 'x');
    if (!x || x == text) return false;
    char widthText[16];
    const size_t n = static_cast<size_t>(x - text);
    if (n >= sizeof widthText) return false;
    std::memcpy(widthText, text, n);
    widthText[n] = '\0';
    long w = 0, h = 0;
    if (!parseInt(widthText, 1, MaxModeSide, w) || !parseInt(x + 1, 1, MaxModeSide, h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool parseCommandLine(int argc, char** argv, CommandLine& options, char* error, size_t capacity) {
    options = CommandLine{};
    const char* modeText = nullptr; // as given, for the frame-size message
    const char* sizeText = nullptr;
    auto fail = [&](const char* format, const char* what) {
        std::snprintf(error, capacity, format, what);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            options.help = true;
        } else if (!std::strcmp(arg, "--version")) {
            options.version = true;
        } else if (!std::strcmp(arg, "--windowed")) {
            options.windowed = true;
        } else if (!std::strcmp(arg, "--fullscreen")) {
            options.fullscreen = true;
        } else if (!std::strcmp(arg, "--headless")) {
            options.headless = true;
        } else if (!std::strcmp(arg, "--data")) {
            options.dataDir = value();
            if (!options.dataDir || !*options.dataDir) return fail("%s needs a folder", arg);
        } else if (!std::strcmp(arg, "--mode")) {
            const char* text = value();
            if (!parseMode(text, options.width, options.height))
                return fail("--mode '%s': expected WIDTHxHEIGHT, e.g. 1280x720", text ? text : "");
            modeText = text;
        } else if (!std::strcmp(arg, "--at")) {
            const char* text = value();
            char* end = nullptr;
            options.atSeconds = text ? std::strtod(text, &end) : 0.0;
            if (!text || !*text || *end != '\0' || !std::isfinite(options.atSeconds) ||
                std::fabs(options.atSeconds) > 2000000.0)
                return fail("--at '%s': expected a number of seconds", text ? text : "");
            options.atGiven = true;
        } else if (!std::strcmp(arg, "--out")) {
            options.outPath = value();
            if (!options.outPath || !*options.outPath) return fail("%s needs a file name", arg);
        } else if (!std::strcmp(arg, "--audio-offset")) {
            const char* text = value();
            long ms = 0;
            if (!parseInt(text, -60000, 60000, ms))
                return fail("--audio-offset '%s': expected milliseconds between -60000 and 60000", text ? text : "");
            options.audioOffsetMs = static_cast<int32_t>(ms);
            options.audioOffsetGiven = true;
        } else if (!std::strcmp(arg, "--export") || !std::strcmp(arg, "--frames")) {
            const char*& path = arg[2] == 'e' ? options.exportPath : options.framesDir;
            path = value();
            if (!path || !*path) return fail("%s needs a file or folder name", arg);
        } else if (!std::strcmp(arg, "--size")) {
            const char* text = value();
            if (!parseMode(text, options.exportWidth, options.exportHeight))
                return fail("--size '%s': expected WIDTHxHEIGHT, e.g. 1920x1080", text ? text : "");
            sizeText = text;
        } else if (!std::strcmp(arg, "--fps")) {
            const char* text = value();
            long fps = 0;
            if (!parseInt(text, 1, 1000, fps)) return fail("--fps '%s': expected frames per second, 1 to 1000", text ? text : "");
            options.fps = static_cast<int>(fps);
        } else if (!std::strcmp(arg, "--from") || !std::strcmp(arg, "--to")) {
            const bool from = arg[2] == 'f';
            const char* text = value();
            if (!parseSeconds(text, from ? options.fromSeconds : options.toSeconds))
                return fail(from ? "--from '%s': expected a number of seconds" : "--to '%s': expected a number of seconds",
                            text ? text : "");
            (from ? options.fromGiven : options.toGiven) = true;
        } else if (!std::strcmp(arg, "--crf")) {
            const char* text = value();
            long crf = 0;
            if (!parseInt(text, 0, 51, crf)) return fail("--crf '%s': expected a quality from 0 to 51", text ? text : "");
            options.crf = static_cast<int>(crf);
        } else {
            return fail("unknown option '%s' (try --help)", arg);
        }
    }
    if (options.help || options.version) return true;
    if (options.windowed && options.fullscreen) return fail("%s", "--windowed and --fullscreen exclude each other");
    if (options.headless && options.fullscreen) return fail("%s", "--headless plays in no window: drop --fullscreen");
    if (options.headless && !options.outPath) return fail("%s", "--headless needs --out FILE.png");
    if (!options.headless && (options.outPath || options.atGiven))
        return fail("%s", "--at and --out go with --headless");
    if (options.exportPath && options.framesDir) return fail("%s", "--export and --frames exclude each other");
    if (options.exports() && (options.headless || options.windowed || options.fullscreen || options.width > 0))
        return fail("%s", "--export and --frames render offscreen: drop --headless, --windowed, --fullscreen and --mode (use --size)");
    if (!options.exports() && (options.exportWidth > 0 || options.fps > 0 || options.fromGiven || options.toGiven || options.crf >= 0))
        return fail("%s", "--size, --fps, --from, --to and --crf go with --export or --frames");
    if (options.framesDir && options.crf >= 0) return fail("%s", "--crf is the video's quality: it goes with --export");
    if (options.fromGiven && options.toGiven && options.toSeconds <= options.fromSeconds)
        return fail("%s", "--to must come after --from");
    // The size the player will render, refused here rather than part-way into rendering.
    FrameSizeRequest request;
    const char* option = "--mode";
    const char* given = modeText;
    if (options.exports()) {
        request.width = options.exportWidth > 0 ? options.exportWidth : DefaultExportWidth;
        request.height = options.exportWidth > 0 ? options.exportHeight : DefaultExportHeight;
        request.use = options.exportPath ? FrameUse::VideoExport : FrameUse::PngSequence;
        option = "--size";
        given = sizeText;
    } else if (options.width > 0) {
        request.width = options.width;
        request.height = options.height;
    }
    char why[200];
    if (request.width > 0 && !checkFrameSize(request, availableMemoryBytes(), why, sizeof why)) {
        char sizeName[32];
        std::snprintf(sizeName, sizeof sizeName, "%dx%d", request.width, request.height);
        std::snprintf(error, capacity, "%s '%s': %s", option, given ? given : sizeName, why);
        return false;
    }
    return true;
}

} // namespace app
