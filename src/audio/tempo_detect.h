// Tempo detection: the beats per minute and the first beat of a music file,
// found by listening to it. The file is decoded with the player's own music
// decoder (so whatever the player plays can be measured, tracker modules
// included), the beat tracker of libaubio marks the beats it hears, and
// tempoFromBeats fits one steady grid to them: the beats are split into
// stretches where the tracker lost the pulse, a first period is fitted by least
// squares over the steady stretches (each with its own phase, beats far off
// dropped), and one grid is then grown from the longest stretch over the whole
// music, taking every beat close to where it predicts; a tempo outside
// MinMusicalBpm..MaxMusicalBpm is halved or doubled into it (the tracker locks
// to eighths or half notes at times), and of that grid and the one half a beat
// later, the one on the stronger onsets wins (the tracker may follow the offbeat).
// A grid whose beats find no stronger onsets than the rest of the music is no
// tempo: the tracker marks a steady pulse even in a held chord.
// Runs on the caller's thread and keeps no state between calls; beside what
// decoding and the tracker need, it allocates nothing (the beats go into the
// caller's table, about 340 KB). No exception leaves the module.
#pragma once
#include <array>
#include <cstdint>

#include "audio/music_decoder.h"

namespace audio {

inline constexpr int32_t TempoWindowFrames = 1024; // analysis window of the tracker
inline constexpr int32_t TempoHopFrames = 512;     // step between windows: 11.6 ms at MusicSampleRate
inline constexpr int32_t MaxTempoBeats = 4096;     // beats kept; later ones are not heard
inline constexpr int64_t MaxTempoSeconds = 900;    // longer music: its first 15 minutes are heard
inline constexpr int32_t MinTempoBeats = 8;        // fewer beats on one steady grid: no tempo
inline constexpr double MinMusicalBpm = 70.0;
inline constexpr double MaxMusicalBpm = 180.0;
inline constexpr int32_t TempoReasonSize = 160;

inline constexpr int32_t MaxTempoHops = int32_t(MaxTempoSeconds * MusicSampleRate / TempoHopFrames);

// What was heard: the beat times the tracker marked, in seconds from the start
// of the music; per hop, the strength of onsets in it (spectral flux: how much
// the spectrum grew), from which the grid's phase is judged; where the music
// first rises above silence.
struct HeardBeats {
    std::array<double, MaxTempoBeats> seconds{};
    int32_t count = 0;
    std::array<float, MaxTempoHops> onset{};
    int32_t hopCount = 0;
    double soundStartSeconds = 0.0;
};

struct DetectedTempo {
    double beatsPerMinute = 0.0;
    // The first beat of the grid where the music begins (0 when the grid is
    // within a tenth of a beat of the very start), in seconds.
    double originSeconds = 0.0;
    int32_t beatsOnGrid = 0; // heard beats the fit rests on
    // On failure: why ("file not found", "no steady beat: ..."); empty on success.
    char reason[TempoReasonSize] = {};
};

// Decodes path and finds its tempo. False with tempo.reason when the file
// cannot be decoded or no steady beat is heard; beats holds what was heard.
bool detectTempo(const char* path, HeardBeats& beats, DetectedTempo& tempo) noexcept;

// The steady grid that fits the heard beats best (see the module comment).
// False with tempo.reason when fewer than MinTempoBeats beats (or too small a
// share of them) lie on one grid, or its beats fall on no onsets.
bool tempoFromBeats(const HeardBeats& beats, DetectedTempo& tempo) noexcept;

} // namespace audio
