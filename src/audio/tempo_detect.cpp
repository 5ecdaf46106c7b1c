// Tempo detection over the music decoder and libaubio's beat tracker.
#include "audio/tempo_detect.h"

#include "audio/music_decoder.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cstdio>
#include <new>

namespace audio {

namespace {

// A beat may lie this share of a period off a whole number of steps from the
// one before and still continue the stretch; further off, a new stretch begins
// (the tracker lost the pulse or jumped phase).
constexpr double StepTolerance = 0.12;
// A longer gap without beats ends the stretch: the pulse may have changed phase in it.
constexpr int32_t MaxStepsBetweenBeats = 4;
// Shorter stretches are the tracker settling, not a pulse.
constexpr int32_t MinStretchBeats = 4;
// After the first fit a beat further than this share of a period off the grid is dropped.
constexpr double GridTolerance = 0.12;
constexpr int32_t FitRounds = 3;
// Growing the grid over the whole music, a beat this share of a period off it is still taken.
constexpr double GrowTolerance = 0.16;
// Fewer of the heard beats on the grid is no pulse: beats at random times put
// about a third of themselves on some grid, music the tracker follows mostly
// well over half.
constexpr double MinGridShare = 0.4;
// A grid beat this share of a period before the music starts is still taken as the start.
constexpr double StartTolerance = 0.1;
// Loudness (RMS of one hop, full scale 1) below which the music is taken as silent: -60 dB.
constexpr float SilenceLevel = 0.001f;
// The grid half a beat later replaces the tracker's when its beats are this
// much stronger on average (the tracker's phase is kept when it is unclear).
constexpr double OffbeatMargin = 1.1;
// The grid's beats must find onsets this much stronger than the music's mean;
// the tracker marks steady beats in music without any (a held chord), at no
// onsets in particular.
constexpr double MinOnsetContrast = 1.1;
// The tracker drops a beat that falls on a hop it takes as silent (below -90 dB
// by default), so sparse clicks lose most of their beats. It hears a faint
// Nyquist-rate hum instead (-120 dB, no onsets in it) and a lower threshold;
// silence is judged here, from the music's own level.
constexpr float TrackerHum = 1e-6f;
constexpr float TrackerSilenceDb = -130.0f;

void writeReason(DetectedTempo& tempo, const char* text) {
    std::snprintf(tempo.reason, sizeof tempo.reason, "%s", text);
}

// Per heard beat: its step on its stretch's grid (-1: dropped) and its stretch.
struct GridWork {
    std::array<int32_t, MaxTempoBeats> step;
    std::array<int32_t, MaxTempoBeats> stretch;
    std::array<double, MaxTempoBeats> scratch;
};

// The beats [first, end) of one stretch that are still on the grid: count and means.
struct StretchMeans {
    int32_t count = 0;
    double step = 0.0;
    double seconds = 0.0;
};

StretchMeans stretchMeans(const HeardBeats& beats, const GridWork& work, int32_t first, int32_t end) {
    StretchMeans means;
    for (int32_t i = first; i < end; ++i) {
        if (work.step[size_t(i)] < 0) continue;
        ++means.count;
        means.step += work.step[size_t(i)];
        means.seconds += beats.seconds[size_t(i)];
    }
    if (means.count > 0) {
        means.step /= means.count;
        means.seconds /= means.count;
    }
    return means;
}

// The end of the stretch that begins at first.
int32_t stretchEnd(const HeardBeats& beats, const GridWork& work, int32_t first) {
    int32_t end = first + 1;
    while (end < beats.count && work.stretch[size_t(end)] == work.stretch[size_t(first)]) ++end;
    return end;
}

struct GridFit {
    double period = 0.0;
    double phase = 0.0;     // a grid beat, from the stretch with the most beats on it
    int32_t beatsOnGrid = 0;
    int32_t longestFirst = 0; // that stretch: beats [longestFirst, longestEnd)
    int32_t longestEnd = 0;
};

// One period for every stretch long enough, each with its own phase: the
// least-squares slope of beat time over step, pooled over the stretches.
bool fitGrid(const HeardBeats& beats, const GridWork& work, GridFit& fit) {
    double covariance = 0.0;
    double variance = 0.0;
    int32_t onGrid = 0;
    int32_t longest = 0;
    StretchMeans longestMeans;
    for (int32_t first = 0; first < beats.count;) {
        const int32_t end = stretchEnd(beats, work, first);
        const StretchMeans means = stretchMeans(beats, work, first, end);
        if (means.count >= MinStretchBeats) {
            for (int32_t i = first; i < end; ++i) {
                if (work.step[size_t(i)] < 0) continue;
                const double k = work.step[size_t(i)] - means.step;
                covariance += k * (beats.seconds[size_t(i)] - means.seconds);
                variance += k * k;
            }
            onGrid += means.count;
            if (means.count > longest) {
                longest = means.count;
                longestMeans = means;
                fit.longestFirst = first;
                fit.longestEnd = end;
            }
        }
        first = end;
    }
    if (onGrid < MinTempoBeats || variance <= 0.0 || covariance <= 0.0) return false;
    fit.period = covariance / variance;
    fit.phase = longestMeans.seconds - fit.period * longestMeans.step;
    fit.beatsOnGrid = onGrid;
    return true;
}

// The least-squares line of beat time over grid step, kept as running sums.
struct LineSums {
    double count = 0.0, step = 0.0, seconds = 0.0, stepSquares = 0.0, stepSeconds = 0.0;
    void add(double k, double t) {
        count += 1.0;
        step += k;
        seconds += t;
        stepSquares += k * k;
        stepSeconds += k * t;
    }
    bool line(double& phase, double& period) const {
        const double variance = count * stepSquares - step * step;
        if (count < 2.0 || variance <= 0.0) return false;
        period = (count * stepSeconds - step * seconds) / variance;
        phase = (seconds - period * step) / count;
        return period > 0.0;
    }
};

// One grid through the whole music, grown from the longest stretch outwards:
// each further beat goes on the step the grid so far predicts and is taken
// when it lies close to it, so the period is measured over the whole span.
// The tracker, which runs on whole hops and corrects its phase in jumps, keeps
// coming back to the music's beats, and the stretches between its jumps would
// each see the period it runs at rather than the music's.
void growGrid(const HeardBeats& beats, const GridWork& work, GridFit& fit) {
    LineSums sums;
    int32_t lastStep = 0, firstStep = 0;
    for (int32_t i = fit.longestFirst; i < fit.longestEnd; ++i) {
        const int32_t step = work.step[size_t(i)];
        if (step < 0) continue;
        if (sums.count == 0.0) firstStep = step;
        sums.add(step, beats.seconds[size_t(i)]);
        lastStep = step;
    }
    double phase = fit.phase, period = fit.period;
    const auto take = [&](int32_t i, bool forward) {
        if (!sums.line(phase, period)) return;
        const double position = (beats.seconds[size_t(i)] - phase) / period;
        const double step = std::round(position);
        if (std::fabs(position - step) > GrowTolerance) return;
        if (forward ? step <= lastStep : step >= firstStep) return;
        sums.add(step, beats.seconds[size_t(i)]);
        (forward ? lastStep : firstStep) = static_cast<int32_t>(step);
    };
    for (int32_t i = fit.longestEnd; i < beats.count; ++i) take(i, true);
    for (int32_t i = fit.longestFirst - 1; i >= 0; --i) take(i, false);
    if (!sums.line(phase, period)) return;
    fit.phase = phase;
    fit.period = period;
    fit.beatsOnGrid = static_cast<int32_t>(sums.count);
}

// Drops the beats of long stretches that lie far off the fitted grid; true when any was dropped.
bool dropOffGrid(const HeardBeats& beats, GridWork& work, double period) {
    bool dropped = false;
    for (int32_t first = 0; first < beats.count;) {
        const int32_t end = stretchEnd(beats, work, first);
        const StretchMeans means = stretchMeans(beats, work, first, end);
        if (means.count >= MinStretchBeats) {
            const double origin = means.seconds - period * means.step;
            for (int32_t i = first; i < end; ++i) {
                if (work.step[size_t(i)] < 0) continue;
                const double error = beats.seconds[size_t(i)] - (origin + period * work.step[size_t(i)]);
                if (std::fabs(error) > GridTolerance * period) {
                    work.step[size_t(i)] = -1;
                    dropped = true;
                }
            }
        }
        first = end;
    }
    return dropped;
}

double heardSeconds(const HeardBeats& beats) { return double(beats.hopCount) * TempoHopFrames / MusicSampleRate; }

// The strongest onset within a hop of this one (onsets smear over hop edges).
float onsetNear(const HeardBeats& beats, int64_t hop) {
    float strongest = 0.0f;
    for (int64_t h = hop - 1; h <= hop + 1; ++h)
        if (h >= 0 && h < beats.hopCount) strongest = std::max(strongest, beats.onset[size_t(h)]);
    return strongest;
}

// The mean onset strength at the beats of a grid, from the music's start to its end.
double gridOnsets(const HeardBeats& beats, double phase, double period) {
    const double hopsPerSecond = double(MusicSampleRate) / TempoHopFrames;
    double total = 0.0;
    int32_t count = 0;
    const double first = phase + period * std::ceil((beats.soundStartSeconds - phase) / period);
    for (double t = first; t * hopsPerSecond < beats.hopCount; t += period) {
        total += onsetNear(beats, std::llround(t * hopsPerSecond));
        ++count;
    }
    return count > 0 ? total / count : 0.0;
}

// The same mean at every hop of the music: what a beat at random would find.
double meanOnset(const HeardBeats& beats) {
    const int64_t first = static_cast<int64_t>(beats.soundStartSeconds * MusicSampleRate / TempoHopFrames);
    double total = 0.0;
    for (int64_t h = first; h < beats.hopCount; ++h) total += onsetNear(beats, h);
    return beats.hopCount > first ? total / double(beats.hopCount - first) : 0.0;
}

bool findTempo(const HeardBeats& beats, DetectedTempo& tempo) {
    assert(beats.count >= 0 && beats.count <= MaxTempoBeats && "a beat table holds at most MaxTempoBeats beats");
    assert(beats.hopCount >= 0 && beats.hopCount <= MaxTempoHops && "an onset table holds at most MaxTempoHops hops");
    tempo.beatsPerMinute = 0.0;
    tempo.originSeconds = 0.0;
    tempo.beatsOnGrid = 0;
    tempo.reason[0] = '\0';
    if (beats.count <= MinTempoBeats) {
        std::snprintf(tempo.reason, sizeof tempo.reason, "no steady beat: %d beats heard in %.1f s of music",
                      beats.count, heardSeconds(beats));
        return false;
    }
    GridWork work;
    // The median gap between beats: the tracker's period, whatever it did at the edges.
    const int32_t gaps = beats.count - 1;
    for (int32_t i = 0; i < gaps; ++i)
        work.scratch[size_t(i)] = beats.seconds[size_t(i) + 1] - beats.seconds[size_t(i)];
    std::nth_element(work.scratch.begin(), work.scratch.begin() + gaps / 2, work.scratch.begin() + gaps);
    const double median = work.scratch[size_t(gaps / 2)];
    if (!(median > 0.0)) {
        writeReason(tempo, "no steady beat: the beats heard do not advance");
        return false;
    }
    // Stretches of beats a whole number of periods apart; an extra beat too
    // soon after the last one is dropped, anything else starts a new stretch.
    int32_t previous = 0;
    work.step[0] = 0;
    work.stretch[0] = 0;
    for (int32_t i = 1; i < beats.count; ++i) {
        const double ratio = (beats.seconds[size_t(i)] - beats.seconds[size_t(previous)]) / median;
        const double steps = std::round(ratio);
        work.stretch[size_t(i)] = work.stretch[size_t(previous)];
        if (steps >= 1.0 && steps <= MaxStepsBetweenBeats && std::fabs(ratio - steps) <= StepTolerance) {
            work.step[size_t(i)] = work.step[size_t(previous)] + static_cast<int32_t>(steps);
            previous = i;
        } else if (ratio < 1.0 - StepTolerance) {
            work.step[size_t(i)] = -1;
        } else {
            work.stretch[size_t(i)] = work.stretch[size_t(previous)] + 1;
            work.step[size_t(i)] = 0;
            previous = i;
        }
    }
    GridFit fit;
    bool fitted = fitGrid(beats, work, fit);
    for (int32_t round = 1; fitted && round < FitRounds && dropOffGrid(beats, work, fit.period); ++round)
        fitted = fitGrid(beats, work, fit);
    if (!fitted) {
        std::snprintf(tempo.reason, sizeof tempo.reason,
                      "no steady beat: of %d beats heard in %.1f s of music, fewer than %d keep one pulse",
                      beats.count, heardSeconds(beats), MinTempoBeats);
        return false;
    }
    growGrid(beats, work, fit);
    if (fit.beatsOnGrid < MinGridShare * beats.count) {
        std::snprintf(tempo.reason, sizeof tempo.reason,
                      "no steady beat: only %d of %d beats heard in %.1f s of music keep one pulse", fit.beatsOnGrid,
                      beats.count, heardSeconds(beats));
        return false;
    }
    // Into the musical range; then the beat, not the offbeat (halving the
    // tempo makes that a choice between every other beat of the tracker's).
    double period = fit.period;
    double phase = fit.phase;
    while (60.0 / period > MaxMusicalBpm) period *= 2.0;
    while (60.0 / period < MinMusicalBpm) period *= 0.5;
    if (gridOnsets(beats, phase + 0.5 * period, period) > OffbeatMargin * gridOnsets(beats, phase, period))
        phase += 0.5 * period;
    const double onBeats = gridOnsets(beats, phase, period);
    if (onBeats < MinOnsetContrast * meanOnset(beats)) {
        std::snprintf(tempo.reason, sizeof tempo.reason,
                      "no steady beat: the %d beats heard in %.1f s of music fall on no stronger onsets than the rest",
                      beats.count, heardSeconds(beats));
        return false;
    }
    // The first grid beat where the music begins.
    const double start = beats.soundStartSeconds;
    double origin = phase + period * std::ceil((start - phase) / period - StartTolerance);
    if (origin < 0.0) origin = origin > -StartTolerance * period ? 0.0 : origin + period;
    tempo.beatsPerMinute = 60.0 / period;
    tempo.originSeconds = origin;
    tempo.beatsOnGrid = fit.beatsOnGrid;
    return true;
}

// The tracker and the decoder, closed however the detection ends.
struct Listening {
    MusicDecoder decoder;
    bool decoderOpen = false;
    aubio_tempo_t* tracker = nullptr;
    fvec_t* hop = nullptr;
    fvec_t* beat = nullptr;
    aubio_pvoc_t* spectrum = nullptr;
    cvec_t* grain = nullptr;
    aubio_specdesc_t* flux = nullptr;
    fvec_t* onset = nullptr;
    ~Listening() {
        if (onset) del_fvec(onset);
        if (flux) del_aubio_specdesc(flux);
        if (grain) del_cvec(grain);
        if (spectrum) del_aubio_pvoc(spectrum);
        if (beat) del_fvec(beat);
        if (hop) del_fvec(hop);
        if (tracker) del_aubio_tempo(tracker);
        if (decoderOpen) closeMusicDecoder(decoder);
    }
};

bool listen(const char* path, HeardBeats& beats, DetectedTempo& tempo) {
    beats.count = 0;
    beats.hopCount = 0;
    beats.soundStartSeconds = 0.0;
    tempo = DetectedTempo{};
    Listening listening;
    if (!openMusicDecoder(listening.decoder, path, tempo.reason, sizeof tempo.reason)) return false;
    listening.decoderOpen = true;
    listening.tracker = new_aubio_tempo("default", TempoWindowFrames, TempoHopFrames, MusicSampleRate);
    listening.hop = new_fvec(TempoHopFrames);
    listening.beat = new_fvec(1);
    listening.spectrum = new_aubio_pvoc(TempoWindowFrames, TempoHopFrames);
    listening.grain = new_cvec(TempoWindowFrames);
    listening.flux = new_aubio_specdesc("specflux", TempoWindowFrames);
    listening.onset = new_fvec(1);
    if (!listening.tracker || !listening.hop || !listening.beat || !listening.spectrum || !listening.grain ||
        !listening.flux || !listening.onset) {
        writeReason(tempo, "the beat tracker could not start");
        return false;
    }
    aubio_tempo_set_silence(listening.tracker, TrackerSilenceDb);
    std::array<int16_t, 2 * TempoHopFrames> stereo{};
    bool sound = false;
    // Until the end, MaxTempoSeconds, or a full table of beats.
    while (beats.hopCount < MaxTempoHops && !listening.decoder.ended && beats.count < MaxTempoBeats) {
        const int32_t got = readMusicDecoder(listening.decoder, stereo.data(), TempoHopFrames);
        if (got <= 0) break;
        double energy = 0.0;
        for (int32_t k = 0; k < TempoHopFrames; ++k) {
            const float mono = k < got ? (float(stereo[size_t(2 * k)]) + float(stereo[size_t(2 * k + 1)])) / 65536.0f : 0.0f;
            listening.hop->data[k] = mono + (k % 2 ? TrackerHum : -TrackerHum);
            energy += double(mono) * mono;
        }
        const int32_t hop = beats.hopCount++;
        if (!sound && std::sqrt(energy / TempoHopFrames) > SilenceLevel) {
            sound = true;
            beats.soundStartSeconds = double(hop) * TempoHopFrames / MusicSampleRate;
        }
        aubio_pvoc_do(listening.spectrum, listening.hop, listening.grain);
        aubio_specdesc_do(listening.flux, listening.grain, listening.onset);
        beats.onset[size_t(hop)] = listening.onset->data[0];
        aubio_tempo_do(listening.tracker, listening.hop, listening.beat);
        if (listening.beat->data[0] == 0.0f) continue;
        // Beats before the music starts are the tracker guessing.
        const double at = aubio_tempo_get_last_s(listening.tracker);
        if (!sound || at < beats.soundStartSeconds - double(TempoHopFrames) / MusicSampleRate) continue;
        beats.seconds[size_t(beats.count++)] = at;
    }
    if (!sound) {
        std::snprintf(tempo.reason, sizeof tempo.reason, "no steady beat: the music is silent (%.1f s heard)",
                      heardSeconds(beats));
        return false;
    }
    return true;
}

} // namespace

bool tempoFromBeats(const HeardBeats& beats, DetectedTempo& tempo) noexcept {
    try {
        return findTempo(beats, tempo);
    } catch (...) {
        writeReason(tempo, "tempo detection failed");
        return false;
    }
}

bool detectTempo(const char* path, HeardBeats& beats, DetectedTempo& tempo) noexcept {
    try {
        if (!listen(path, beats, tempo)) return false;
        return findTempo(beats, tempo);
    } catch (const std::bad_alloc&) {
        writeReason(tempo, "out of memory while decoding");
    } catch (...) {
        writeReason(tempo, "tempo detection failed");
    }
    return false;
}

} // namespace audio
