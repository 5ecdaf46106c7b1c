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

    bool skipsDialog() const { return width > 0 || windowed || fullscreen || headless; }
};

// Parses argv[1..argc-1]. False with one line of explanation in `error` when
// the options are unknown, incomplete or contradict each other.
bool parseCommandLine(int argc, char** argv, CommandLine& options, char* error, size_t errorCapacity);

// "WIDTHxHEIGHT" with both sides in 1..MaxModeSide.
bool parseMode(const char* text, int& width, int& height);

extern const char* const usageText;

} // namespace app
