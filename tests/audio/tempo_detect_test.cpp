// Tempo detection: real music against the tempo it was made at, the grid fit
// against beat lists with the tracker's known faults, and files with no tempo.
#include "audio/tempo_detect.h"

#include "audio/audio_fixtures.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double BpmTolerance = 0.005; // half and double tempo lie far outside
constexpr double OriginTolerance = 0.03;

// How far the detected origin lies from the nearest beat of the reference grid.
double offGrid(double origin, double referenceOrigin, double bpm) {
    const double period = 60.0 / bpm;
    const double position = (origin - referenceOrigin) / period;
    return std::fabs(position - std::round(position)) * period;
}

// What the tracker of a tracker module counts as the tempo at its first row.
double moduleBpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    if (!module) return 0.0;
    openmpt_module_set_position_order_row(module, 0, 0);
    const double bpm = openmpt_module_get_current_estimated_bpm(module);
    openmpt_module_destroy(module);
    return bpm;
}

struct MusicCase {
    const char* name;
    std::string path;
    bool installedByBuild; // the sample's music: missing means the build is incomplete
};

class RealMusic : public testing::TestWithParam<MusicCase> {};

// Both pieces start on a beat at 0 s.
TEST_P(RealMusic, TempoAndFirstBeatMatchTheirMaking) {
    const MusicCase& c = GetParam();
    if (!audio_fixtures::fileExists(c.path)) {
        if (c.installedByBuild) FAIL() << c.path << ": build the sample_production target first";
        GTEST_SKIP() << c.path << " is not installed";
    }
    // The sample's score says "tempo 133.333333"; a module's reference is its tracker's own estimate.
    const double reference = c.installedByBuild ? 400.0 / 3.0 : moduleBpm(c.path);
    ASSERT_GT(reference, 0.0) << c.path;
    auto beats = std::make_unique<audio::HeardBeats>();
    audio::DetectedTempo tempo;
    ASSERT_TRUE(audio::detectTempo(c.path.c_str(), *beats, tempo)) << c.path << ": " << tempo.reason;
    EXPECT_NEAR(tempo.beatsPerMinute / reference, 1.0, BpmTolerance)
        << c.path << ": " << tempo.beatsPerMinute << " bpm, made at " << reference;
    EXPECT_LT(offGrid(tempo.originSeconds, 0.0, reference), OriginTolerance) << "first beat at " << tempo.originSeconds;
    EXPECT_GE(tempo.beatsOnGrid, beats->count / 2) << "most heard beats lie on the grid";
    EXPECT_EQ(tempo.reason[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Pieces, RealMusic,
                         testing::Values(MusicCase{"sample_ogg", DEMOPLAY_BINARY_DIR "/production/data/music.ogg", true},
                                         MusicCase{"tracker_module",
                                                   "/usr/share/games/tecnoballz/musics/area1-game.mod", false}),
                         [](const testing::TestParamInfo<MusicCase>& info) { return std::string(info.param.name); });

// ---- The grid fit, on beat lists as a tracker gives them ----------------------

// Beats of a steady pulse, each with an onset of strength 1 at it, or 3 on
// every other beat from the second when accented.
struct Pulse {
    double bpm;
    double first;      // seconds of the first beat
    int count;
    bool accentOdd = false; // the stronger beats are the 2nd, 4th, ...
};

// A beat at seconds, and the onset strength of the hop it lies in.
void addBeat(audio::HeardBeats& beats, double seconds, float onset = 1.0f) {
    beats.seconds[size_t(beats.count++)] = seconds;
    const int32_t hop = int32_t(seconds * audio::MusicSampleRate / audio::TempoHopFrames);
    beats.onset[size_t(hop)] = onset;
    beats.hopCount = std::max(beats.hopCount, hop + 1);
}

void addPulse(audio::HeardBeats& beats, const Pulse& pulse) {
    const double period = 60.0 / pulse.bpm;
    for (int i = 0; i < pulse.count; ++i) {
        // A fixed, uneven jitter of a few milliseconds (the tracker's hop is 11.6 ms).
        const double wobble = 0.004 * std::sin(i * 2.399);
        addBeat(beats, pulse.first + i * period + wobble, pulse.accentOdd && (i % 2 == 1) ? 3.0f : 1.0f);
    }
}

struct FitCase {
    const char* name;
    void (*make)(audio::HeardBeats&);
    double bpm;    // 0: no tempo expected
    double origin;
};

const FitCase fitCases[] = {
    {"steady", [](audio::HeardBeats& b) { addPulse(b, {120.0, 0.25, 200}); }, 120.0, 0.25},
    {"settling_tracker",
     [](audio::HeardBeats& b) {
         for (double t : {0.31, 0.93, 1.37, 2.2, 2.61}) addBeat(b, t);
         addPulse(b, {100.0, 3.0, 150});
     },
     100.0, 0.0},
    {"missed_and_extra_beats",
     [](audio::HeardBeats& b) {
         addPulse(b, {140.0, 0.1, 40});
         addBeat(b, b.seconds[size_t(b.count - 1)] + 0.19); // an offbeat heard as a beat
         addPulse(b, {140.0, 0.1 + 41 * 60.0 / 140.0, 40}); // the 41st beat missed
         addPulse(b, {140.0, 0.1 + 84 * 60.0 / 140.0, 40}); // two more missed
     },
     140.0, 0.1},
    {"phase_jump_after_a_break",
     [](audio::HeardBeats& b) {
         addPulse(b, {90.0, 0.2, 30});
         addPulse(b, {90.0, 0.2 + 30.5 * 60.0 / 90.0, 90}); // half a beat later, the longer stretch
     },
     90.0, 0.2 + 0.5 * 60.0 / 90.0},
    {"tracker_on_whole_hops_pulled_back",
     [](audio::HeardBeats& b) {
         // 175 bpm heard as 30 hops a beat (0.348 s, too slow: the median gap
         // says 172 bpm), the phase pulled back 30 ms whenever it lags 15 ms.
         const double period = 60.0 / 175.0, heard = 30.0 * audio::TempoHopFrames / audio::MusicSampleRate;
         double lag = 0.0;
         for (int i = 0; i < 170; ++i) {
             addBeat(b, 0.1 + i * period + lag);
             lag += heard - period;
             if (lag > 0.015) lag -= 0.03;
         }
     },
     175.0, 0.1},
    {"eighths_halved_to_the_accented_beat",
     [](audio::HeardBeats& b) { addPulse(b, {266.667, 0.0, 300, true}); }, 133.333, 60.0 / 266.667},
    {"half_notes_doubled", [](audio::HeardBeats& b) { addPulse(b, {62.5, 0.48, 60}); }, 125.0, 0.0},
    {"lead_in_silence",
     [](audio::HeardBeats& b) {
         b.soundStartSeconds = 2.0;
         addPulse(b, {120.0, 2.1, 100});
     },
     120.0, 2.1},
    {"grid_just_before_the_sound",
     [](audio::HeardBeats& b) {
         b.soundStartSeconds = 2.0;
         addPulse(b, {120.0, 1.97, 100});
     },
     120.0, 1.97},
    {"grid_just_before_the_start", [](audio::HeardBeats& b) { addPulse(b, {120.0, 0.49, 100}); }, 120.0, 0.0},
    {"too_few_beats", [](audio::HeardBeats& b) { addPulse(b, {120.0, 0.0, audio::MinTempoBeats}); }, 0.0, 0.0},
    {"no_pulse",
     [](audio::HeardBeats& b) {
         // Gaps of 0.3 to 0.9 s at random (a fixed generator, the same everywhere).
         uint32_t state = 12345;
         double t = 0.0;
         for (int i = 0; i < 150; ++i) {
             state = state * 1664525u + 1013904223u;
             addBeat(b, t += 0.3 + 0.6 * (state >> 8) / double(1u << 24));
         }
     },
     0.0, 0.0},
};

class GridFit : public testing::TestWithParam<FitCase> {};

TEST_P(GridFit, FindsTheGridOrSaysWhyNot) {
    const FitCase& c = GetParam();
    auto beats = std::make_unique<audio::HeardBeats>();
    c.make(*beats);
    beats->hopCount += audio::MusicSampleRate / audio::TempoHopFrames; // a second of music after the last beat
    audio::DetectedTempo tempo;
    const bool found = audio::tempoFromBeats(*beats, tempo);
    if (c.bpm == 0.0) {
        EXPECT_FALSE(found) << tempo.beatsPerMinute << " bpm";
        EXPECT_NE(std::string(tempo.reason).find("no steady beat"), std::string::npos) << tempo.reason;
        return;
    }
    ASSERT_TRUE(found) << tempo.reason;
    EXPECT_NEAR(tempo.beatsPerMinute / c.bpm, 1.0, 0.001) << tempo.beatsPerMinute;
    EXPECT_NEAR(tempo.originSeconds, c.origin, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Beats, GridFit, testing::ValuesIn(fitCases),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// ---- Files with no tempo, and a click track through the decoder --------------

struct FileCase {
    const char* name;
    std::string (*make)();
    const char* reason; // part of the failure reason
};

std::string writeText() {
    const std::string path = audio_fixtures::tempPath("notes.txt");
    std::ofstream(path) << "these are notes, not music\n";
    return path;
}

std::string writeSilence() {
    const std::string path = audio_fixtures::tempPath("silence.wav");
    std::vector<int16_t> frames(size_t(audio::MusicSampleRate) * 2 * 4, 0);
    audio_fixtures::writeShorts(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, audio::MusicSampleRate, 2, frames);
    return path;
}

// A held, slowly swelling chord: the tracker still marks a steady pulse in it.
std::string writeChord() {
    const std::string path = audio_fixtures::tempPath("chord.wav");
    const int rate = audio::MusicSampleRate;
    std::vector<float> samples(size_t(rate) * 20);
    for (size_t k = 0; k < samples.size(); ++k) {
        const double t = double(k) / rate;
        const double chord = 0.2 * std::sin(2 * M_PI * 220.0 * t) + 0.15 * std::sin(2 * M_PI * 277.2 * t) +
                             0.1 * std::sin(2 * M_PI * (330.0 + 20.0 * std::sin(0.3 * t)) * t);
        samples[k] = float(chord * (0.6 + 0.4 * std::sin(2 * M_PI * 0.13 * t)));
    }
    EXPECT_TRUE(audio_fixtures::writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples));
    return path;
}

const FileCase fileCases[] = {
    {"missing", [] { return audio_fixtures::tempPath("no-such-music.ogg"); }, "file not found"},
    {"not_music", writeText, "unknown file format"},
    {"silence", writeSilence, "silent"},
    {"no_beat", writeChord, "no steady beat"},
};

class NoTempo : public testing::TestWithParam<FileCase> {};

TEST_P(NoTempo, SaysWhy) {
    const FileCase& c = GetParam();
    const std::string path = c.make();
    auto beats = std::make_unique<audio::HeardBeats>();
    audio::DetectedTempo tempo;
    EXPECT_FALSE(audio::detectTempo(path.c_str(), *beats, tempo));
    EXPECT_NE(std::string(tempo.reason).find(c.reason), std::string::npos) << tempo.reason;
    EXPECT_EQ(tempo.beatsPerMinute, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Files, NoTempo, testing::ValuesIn(fileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A click every 0.6 s (100 bpm) after 1.5 s of silence, at 48 kHz: the decoder
// resamples, the tracker hears the clicks, the origin is the first click.
TEST(TempoDetect, ClickTrackAfterSilence) {
    const int rate = 48000;
    const double seconds = 30.0;
    std::vector<float> samples(size_t(rate * seconds), 0.0f);
    for (double click = 1.5; click < seconds - 0.1; click += 0.6) {
        const size_t first = size_t(click * rate);
        for (size_t k = 0; k < size_t(rate / 50); ++k)
            samples[first + k] = float(0.8 * std::exp(-double(k) / (rate / 400.0)) * std::sin(2 * M_PI * 1000.0 * k / rate));
    }
    const std::string path = audio_fixtures::tempPath("clicks.wav");
    ASSERT_TRUE(audio_fixtures::writeFloats(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples));
    auto beats = std::make_unique<audio::HeardBeats>();
    audio::DetectedTempo tempo;
    ASSERT_TRUE(audio::detectTempo(path.c_str(), *beats, tempo)) << tempo.reason;
    EXPECT_NEAR(tempo.beatsPerMinute, 100.0, 0.5);
    EXPECT_NEAR(tempo.originSeconds, 1.5, OriginTolerance);
    EXPECT_NEAR(beats->soundStartSeconds, 1.5, 0.02);
}

} // namespace
