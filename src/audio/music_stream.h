// Music stream: the one streamed music file whose play position, in milliseconds,
// is the production's clock. Owns the output (a sound device through SDL, our own
// silent output when no device opens, or a virtual clock with no output at all),
// the decoder of the music file and the clock. Created by GL start-up through
// initMusic and never destroyed during playback.
//
// Positions outside the file are played, not refused: before 0 the output is
// silence and the clock runs up through 0 into the music; past the end it is
// silence and the clock keeps running. A music file that cannot be opened leaves
// a null stream that behaves the same way: silence and a clock that advances.
//
// Threads: every operation is called from the window thread; the output runs on
// its own thread (the device callback or the silent output) and shares the
// position and the clock with it under two short locks.
#pragma once
#include <cstdint>
#include <vector>

namespace audio {

struct MusicEngine;

struct MusicStream {
    void* stream = nullptr;        // the open music (null until openMusic succeeds)
    int32_t channel = -1;          // 0 once playing with music open, -1 otherwise
    MusicEngine* engine = nullptr; // output, decoder and clock; made by initMusic
};

extern MusicStream* musicStream;  // the one stream, created by GL start-up

enum class MusicOutput { Automatic = 0, Device = 1, Silent = 2, Virtual = 3 };

// Automatic: a real sound device when one opens, else the silent output.
// Device: the SDL device whatever its driver; failing to open it ends the program.
// Silent: our own output thread, consuming the music in real time, no sound.
// Virtual: no output; the position moves only when set (headless frames, export).
void selectMusicOutput(MusicOutput output);
// Sound reaches the listener ms later than the device says (positive) or earlier
// (negative); the picture follows the listener. Applies to Device and Silent.
void setAudioOffsetMs(int32_t ms);

// Checks the libraries' versions and starts the output. Does not return on
// failure: one line on standard output, exit code 1. Says on standard error
// which output is in use.
void initMusic(MusicStream& music);
// Opens the music file. Null on failure, with one line on standard error naming
// the file and the reason; playback then goes on silent with a running clock.
void* openMusic(MusicStream& music, const char* path);
void stopMusic(MusicStream& music);
// Plays from 0 ms whatever the stream did before; returns the channel.
int32_t playMusicFromStart(MusicStream& music);
// The position heard now, in ms; never reads backwards except across a set.
int32_t musicTimeMs(MusicStream& music);
// Unclamped: a negative position plays silence and runs up through 0; past the
// end plays silence while the clock keeps running. The next read returns ms.
void setMusicTimeMs(MusicStream& music, int32_t ms);
const char* soundErrorText(int code);

// Pause holds the clock and the position and plays silence; resume continues
// from the same frame. Ignored while stopped.
void toggleMusicPause(MusicStream& music);
bool musicPaused(const MusicStream& music);
// Length of the open music in ms; -1 when unknown or when no music is open.
int32_t musicDurationMs(const MusicStream& music);

// The frame loop's seek keys: each held key sleeps 16 ms, then moves the music
// by 500 ms (Left back, then Right forward), unclamped.
void seekMusicByKeys(MusicStream& music, bool leftDown, bool rightDown);

// Our own decoded music for [fromMs, toMs) as interleaved 16-bit stereo at 44100 Hz,
// exactly what the player plays (silence before 0 and past the end). False when
// no music is open (the range is still filled with silence) or toMs < fromMs.
bool renderMusicRange(MusicStream& music, int32_t fromMs, int32_t toMs, std::vector<int16_t>& interleavedStereo);

// Stops the output and releases the stream (tests and tools; the player never closes it).
void closeMusic(MusicStream& music);

} // namespace audio
