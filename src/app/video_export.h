// app/video_export: the production rendered offscreen, frame by frame, on the
// virtual music clock and encoded to a video file with its music, or written
// as a numbered PNG sequence. Frame i is drawn at from + i·den/num seconds of
// music through the player's own renderFrame, so what is exported is what
// plays. The encoder is the ffmpeg found on PATH, started as a child process
// with an argument vector: the frames go to it as raw RGB through a pipe, and
// our own decoded music goes, as the frames are written, raw through another
// pipe to a second ffmpeg that encodes it alone. Once the frames are done the
// music is fed exactly to their end and a third, copying run joins the two.
//
// Ends early, with a finished file: a Quit clip (the export stops before the
// frame the production ends on, and never goes past it), Escape (the player's
// key, or the Escape key typed on the terminal), Ctrl-C, SIGTERM, SIGHUP and
// SIGQUIT (app/stop_signals). No wait is for ever: after a stop signal an
// encoder that takes nothing for a few seconds is ended. ffmpeg's output is
// kept in memory. Killed outright, the export takes its encoders with it; the
// work folder it leaves is removed by the next export beside it.
//
// Depends on the headless session (app/headless) and the music layer's range
// renderer. Owns nothing past the call: its child processes, pipe and
// temporary folder are gone when runExport returns.
#pragma once
#include "app/command_line.h"

#include <cstddef>
#include <cstdint>

namespace timeline {
struct DemoProject;
}

namespace app {

inline constexpr int DefaultExportWidth = 1920;
inline constexpr int DefaultExportHeight = 1080;
inline constexpr int DefaultExportFps = 60;
inline constexpr int MaxExportFps = MaxFrameRate;
inline constexpr int DefaultExportCrf = 18;
inline constexpr int MaxExportCrf = 51;
// --from and --to lie within this many seconds of 0, as --at does.
inline constexpr double MaxExportSeconds = 2000000.0;
// productionEndMs when no Quit clip ever becomes active from 0 ms on.
inline constexpr int32_t NoProductionEnd = INT32_MAX;

// Exit statuses of runExport.
inline constexpr int ExportSucceeded = 0;   // finished, also when a Quit clip or Escape ended it
inline constexpr int ExportFailed = 1;      // nothing usable written (message on standard error)
// A stop signal: 128 + signal (130 for Ctrl-C); the file is finished and valid, but shorter.
inline constexpr int ExportInterrupted = 130;

struct ExportSettings {
    const char* outPath = nullptr;   // the video file (its extension picks the container)
    const char* framesDir = nullptr; // instead: DIR/000000.png ... and DIR/music.wav, no ffmpeg
    int width = DefaultExportWidth;
    int height = DefaultExportHeight;
    FrameRate fps{DefaultExportFps, 1}; // exact: 30000/1001 is the video's own rate
    double fromSeconds = 0.0;
    bool toGiven = false;            // else: the end of the last clip or of the music, the later
    double toSeconds = 0.0;
    int crf = DefaultExportCrf;      // quality of the default encoder
    const char* preset = DefaultEncoderPreset; // its speed/size trade-off, one of EncoderPresets
    // An ffmpeg encoder name; null is libx264 in yuv420p at `crf` (even sides only).
    const char* videoCodec = nullptr;
    bool progress = true;            // the progress bar on standard error
    bool overwrite = false;          // else an existing output stops the export before it renders
    int supersample = 1;             // frames drawn at this many times the size, filtered down
    // Frame N is read back while frame N+1 is drawn; false reads each frame
    // before the next is drawn (the same bytes, slower: the reference).
    bool pipelined = true;
};

// ---- The frame plan (pure) ----------------------------------------------------

// Frames i >= 0 with from + i·den/num < to (0 when to <= from). A product that
// lands a hair above a whole number, (1/3) * 30 say, is still that number.
int64_t exportFrameCount(double fromSeconds, double toSeconds, FrameRate fps);
// The music position of frame i (i = -1 is the warm-up frame before the first),
// from + i·den/num seconds rounded to the millisecond as a headless capture at
// the same time is.
int32_t exportFrameMs(double fromSeconds, FrameRate fps, int64_t frame);
// The first music position from 0 ms on at which a Quit clip (on a drawn
// layer) is active: the player never gets past it. NoProductionEnd when none.
int32_t productionEndMs(const timeline::DemoProject& project);
// The latest end of a clip on a drawn layer, in ms (0 without clips).
int32_t lastClipEndMs(const timeline::DemoProject& project);
// "[#####---------------]  15/60 frames  29.8 fps  ETA 0:00:02" into out.
void formatExportProgress(char* out, size_t capacity, int64_t done, int64_t total, double elapsedSeconds);

// ---- Running an export ------------------------------------------------------

// Renders and writes the whole export, from the loading sequence to the
// finished file. Returns one of the Export* statuses.
int runExport(const ExportSettings& settings);
// --export / --frames with their options (parsed and checked already).
int runExportFromCommandLine(const CommandLine& options);

} // namespace app
