// app/command_line: the player's options. Without any, the player starts as
// it always did, with the start-up dialog; --mode, --windowed, --fullscreen
// and --headless skip the dialog.
#pragma once
#include <cstddef>
#include <cstdint>

namespace app {

inline constexpr int MaxModeSide = 16384;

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
    int fps = 0;                   // 0 when --fps was not given
    double fromSeconds = 0.0;
    bool fromGiven = false;
    double toSeconds = 0.0;
    bool toGiven = false;
    int crf = -1;                  // -1 when --crf was not given
    int supersample = 0;           // --supersample N: frames drawn at N x the size, filtered down; 0 when not given

    bool exports() const { return exportPath || framesDir; }
    bool skipsDialog() const { return width > 0 || windowed || fullscreen || headless || exports(); }
};

// Parses argv[1..argc-1]. False with one line of explanation in `error` when
// the options are unknown, incomplete or contradict each other.
bool parseCommandLine(int argc, char** argv, CommandLine& options, char* error, size_t errorCapacity);

// "WIDTHxHEIGHT" with both sides in 1..MaxModeSide.
bool parseMode(const char* text, int& width, int& height);

extern const char* const usageText;

} // namespace app
