// Music stream internals for its own sources and tests: the output capture, the
// resolved output, the latency model and the library version check.
#pragma once
#include "audio/music_stream.h"

#include <cstddef>
#include <cstdint>

namespace audio {

inline constexpr int32_t OutputBufferFrames = 1024;  // device and silent output, 23 ms
inline constexpr int32_t VersionLineSize = 160;

// Sees every buffer exactly as it goes to the output, on the output's thread, with
// the position of its first frame (NotPlayingFrame while stopped or paused).
inline constexpr int64_t NotPlayingFrame = INT64_MIN;
using OutputCapture = void (*)(void* user, const int16_t* stereo, int32_t frames, int64_t firstFrame);
void setOutputCapture(MusicStream& music, OutputCapture capture, void* user);

// Device, Silent or Virtual once initMusic has run.
MusicOutput activeMusicOutput(const MusicStream& music);
// Frames between handing a buffer to the output and hearing its first frame.
int32_t outputLatencyFrames(const MusicStream& music);
// The first frame a set to ms plays: the set time plus what the output and the
// listener still have to play, so sound and clock agree once it is heard.
int64_t landingFrame(int64_t ms, int32_t latencyFrames, int32_t offsetMs);
// Millisecond position to the frame at or before it (floor, also below 0).
int64_t msToFrame(int64_t ms);

struct LibraryVersion {
    const char* name;     // as printed, e.g. "libsndfile"
    int32_t actual[3];    // major, minor, patch of the linked library
    int32_t minimum[3];
};
// True when actual >= minimum; otherwise writes the start-up error line (no newline).
bool checkLibraryVersion(const LibraryVersion& version, char* line, size_t lineSize);
// The linked libraries with the minimums this program needs.
int32_t linkedLibraryVersions(LibraryVersion* versions, int32_t capacity);
// Prints the first failing version's line on standard output and exits with 1.
void requireLibraryVersions(const LibraryVersion* versions, int32_t count);

} // namespace audio
