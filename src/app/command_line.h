// app/command_line: the player's options and keys, each described once in a
// table (playerOptions, playerKeys) from which --help is written and against
// which the README's tables are checked. Without options the player starts as
// it always did, with the start-up dialog; --mode, --windowed, --fullscreen,
// --headless, --export and --frames skip the dialog.
//
// Adding an option is adding one row to the table in command_line.cpp (its
// names, argument, one line of help, the runs it applies to, and a handler
// that stores its value here) plus the field it fills.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace app {

// A headless frame without --mode.
inline constexpr int DefaultHeadlessWidth = 1280;
inline constexpr int DefaultHeadlessHeight = 720;
// --at, --from and --to lie within this many seconds of 0.
inline constexpr double MaxOptionSeconds = 2000000.0;
inline constexpr int32_t MinAudioOffsetMs = -60000;
inline constexpr int32_t MaxAudioOffsetMs = 60000;
inline constexpr int32_t MaxFrameRate = 1000; // frames per second
inline constexpr int32_t MaxCrf = 51;
// The video encoder's speed/size trade-off (libx264's presets, fastest and
// largest first); --preset takes exactly these names.
inline constexpr const char* EncoderPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                 "medium",    "slow",      "slower",   "veryslow", "placebo"};
inline constexpr const char* DefaultEncoderPreset = "medium"; // the files the export has always made
// A frame rate given as a decimal has at most this many digits after the point.
inline constexpr int MaxRateDecimals = 6;
// Room for an option's error line, value included.
inline constexpr size_t OptionErrorCapacity = 256;

// Frames per second as an exact ratio (30000/1001 is not 29.97); num 0 when not given.
struct FrameRate {
    int32_t num = 0;
    int32_t den = 1;
};

// The kinds of run an option applies to (bits of OptionSpec::runs).
enum RunKind : uint8_t {
    RunPlay = 1,     // playing on a display, with or without the dialog
    RunHeadless = 2, // --headless: one frame to a PNG
    RunVideo = 4,    // --export FILE
    RunFrames = 8,   // --frames DIR
};
inline constexpr uint8_t RunAny = RunPlay | RunHeadless | RunVideo | RunFrames;
inline constexpr uint8_t RunExport = RunVideo | RunFrames;

struct CommandLine {
    bool help = false;
    bool version = false;
    const char* dataDir = nullptr; // the production root: the folder that holds data/
    int width = 0;                 // 0 when --mode was not given
    int height = 0;
    bool windowed = false;
    bool fullscreen = false;
    bool headless = false;
    double atSeconds = 0.0;        // headless: the music position of the captured frame
    bool atGiven = false;
    const char* outPath = nullptr; // headless: the PNG to write
    bool audioOffsetGiven = false;
    int32_t audioOffsetMs = 0;
    // --export FILE / --frames DIR: the production rendered to a video or PNGs.
    const char* exportPath = nullptr;
    const char* framesDir = nullptr;
    int exportWidth = 0;           // 0 when --size was not given
    int exportHeight = 0;
    FrameRate fps;                 // num 0 when --fps was not given
    double fromSeconds = 0.0;
    bool fromGiven = false;
    double toSeconds = 0.0;
    bool toGiven = false;
    int crf = -1;                  // -1 when --crf was not given
    const char* preset = nullptr;  // --preset NAME, one of EncoderPresets; null when not given
    bool overwrite = false;        // an existing output file may be replaced
    bool quiet = false;            // nothing on standard output
    bool overlay = false;          // the overlay shown from the start
    bool loopGiven = false;        // --loop FROM:TO
    double loopFromSeconds = 0.0;
    double loopToSeconds = 0.0;
    int supersample = 0;           // --supersample N: frames drawn at N x the size, filtered down; 0 when not given
    bool vsync = true;             // the window's swap interval waits for the refresh
    bool watch = false;            // reload the production when its files are saved
    const char* sourcesDir = nullptr; // --sources SRC: the JSON sources the editor edits and saves

    bool exports() const { return exportPath || framesDir; }
    bool skipsDialog() const { return width > 0 || windowed || fullscreen || headless || exports(); }
    // The kind of run these options ask for (one RunKind bit).
    uint8_t run() const;
};

// Stores an option's value (null for a flag). False with the reason (without
// the option's name: "at most 16384 on a side") written to `reason`.
using OptionHandler = bool (*)(CommandLine& options, const char* value, char* reason, size_t capacity);

struct OptionSpec {
    const char* longName;    // without the dashes: "mode"
    char shortName;          // 'h', or 0 for none
    const char* argument;    // "WxH", or null for a flag
    const char* description; // one line for --help
    uint8_t runs;            // RunKind bits: where the option applies
    OptionHandler apply;
};

struct KeySpec {
    const char* key;    // as written in the help and the README: "Alt+Enter"
    const char* action; // one line
};

std::span<const OptionSpec> playerOptions();
std::span<const KeySpec> playerKeys();
// "play", "headless", "export" or "frames" for one RunKind bit.
const char* runName(uint8_t run);

// Parses argv[1..argc-1]. False with one line of explanation in `error` when
// the options are unknown, incomplete, out of range or contradict each other.
bool parseCommandLine(int argc, char** argv, CommandLine& options, char* error, size_t errorCapacity);

// "WIDTHxHEIGHT" with both sides in 1..MaxFrameSide (app/frame_size).
bool parseMode(const char* text, int& width, int& height);
// "60", "29.97" or "30000/1001", reduced; any positive rate (the range is the caller's).
bool parseFrameRate(const char* text, FrameRate& rate);

// The --help text, written from the tables.
void printUsage(FILE* out);

} // namespace app
