// synth: renders a production's soundtrack from a text score to Ogg Vorbis
// (or FLAC when the output name ends in .flac).
//
//   demotool synth SCORE.txt OUT.ogg
//
// The score is a step sequencer: patterns of one bar, each a line of steps per
// instrument, strung together by the song list. Everything is computed with a
// fixed noise generator, so the same score always gives the same samples.
//
// Score grammar (one statement per line, '#' starts a comment):
//   tempo BPM                 beats per minute (four beats to a bar)
//   steps N                   steps per bar (every pattern line has N steps)
//   tail SECONDS              silence-and-echo time after the last bar
//   instrument NAME VOICE GAIN [PAN]   VOICE: pad bass lead pluck kick snare hat
//   pattern NAME ... end      lines "INSTRUMENT step step ..."
//   song NAME NAME ... end    patterns in playing order (may span lines)
// A step is a note (C4, F#2, Bb3), a chord of notes joined by '+', 'x' (a hit
// at the instrument's own pitch), '-' (hold the previous step) or '.' (rest).
// A song lasts at most MaxScoreSeconds; it is rendered and encoded in blocks.
#include "demotool/arguments.h"

#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Renders a text score into stereo samples in memory, then writes them as one audio file.
// synthMain runs the stages in order: readScore fills a Score, renderSong gets timed events from
// scheduleNotes, has renderEvent add each to a dry and an echo buffer and applies the effects, and
// one of two writers encodes the result. Sample buffers are interleaved, left at 2*i and right at
// 2*i+1. Events point into the Score's instrument map, so the Score must outlive them. One Noise
// runs through the whole song, so the order of events affects the drum sounds.
constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;

// The longest music a score may describe, bars and tail: an hour, far beyond a
// production. Rendering takes time in proportion, memory does not grow with it.
constexpr double MaxScoreSeconds = 3600;
// A bar lasts at least 0.6 s (four beats at 400 per minute): a song list
// longer than this passes the limit at any tempo, and is refused as it is read.
constexpr size_t MaxSongBars = static_cast<size_t>(MaxScoreSeconds / 0.6);

// A new voice needs a word in parseVoice's table, a release or tail in renderEvent's first switch,
// a sound in its second, and a place in the percussive test if it ignores the held length.
enum class Voice { Pad, Bass, Lead, Pluck, Kick, Snare, Hat };

struct Instrument {
    Voice voice = Voice::Pad;
    double gain = 0.5;
    double pan = 0.0; // -1 left .. 1 right
    // Share of the panned signal that renderEvent also adds to the echo buffer; at 0 the
    // instrument has no echo.
    double echoSend = 0.0;
};

struct Step {
    enum Kind { Rest, Hold, Notes } kind = Rest;
    std::vector<double> frequencies; // for a hit: empty
};

struct PatternLine {
    std::string instrument;
    std::vector<Step> steps;
};

struct Score {
    double tempo = 120.0;
    int steps = 16;
    double tail = 2.0;
    std::map<std::string, Instrument> instruments;
    std::map<std::string, std::vector<PatternLine>> patterns;
    std::vector<std::string> song;
};

struct NoteEvent {
    // Points into Score::instruments. Map nodes do not move, and rendering takes the Score as
    // const, so the pointer holds while the Score lives.
    const Instrument* instrument;
    std::vector<double> frequencies;
    double start;  // seconds
    double length; // seconds the note is held
};

// A small fixed noise source: the same score gives the same file everywhere.
struct Noise {
    uint32_t state = 22222u;
    // A linear congruential step that relies on unsigned wrap-around. The low 8 bits are dropped
    // because they are the least random; the remaining 24 bits, divided by 2^23 and shifted by 1,
    // give values from -1 up to just below 1. The first value is about 0.697.
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Reads a letter, an optional accidental and exactly one octave digit, and leaves frequency alone
// on failure. Bb3 gives 11 - 1 = 10, then midi 12 * 4 + 10 = 58 and about 233.1 Hz; A4 gives midi
// 69 and 440 Hz.
bool parseNote(const std::string& text, double& frequency) {
    static const int semitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (text.size() < 2) return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return false;
    int n = semitone[letter - 'A'];
    size_t i = 1;
    if (text[i] == '#') { ++n; ++i; }
    else if (text[i] == 'b') { --n; ++i; }
    // When the text ends after the accidental, i + 1 exceeds the size, so the first test rejects
    // it before the digit is looked at. The same test refuses anything after the digit.
    if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    const int octave = text[i] - '0';
    const int midi = 12 * (octave + 1) + n;
    frequency = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

bool parseVoice(const std::string& word, Voice& voice) {
    static const std::pair<const char*, Voice> names[] = {
        {"pad", Voice::Pad},     {"bass", Voice::Bass},   {"lead", Voice::Lead}, {"pluck", Voice::Pluck},
        {"kick", Voice::Kick},   {"snare", Voice::Snare}, {"hat", Voice::Hat},
    };
    for (const auto& [name, v] : names)
        if (word == name) { voice = v; return true; }
    return false;
}

bool fail(const std::string& path, int line, const std::string& what) {
    std::fprintf(stderr, "synth: %s: line %d: %s\n", path.c_str(), line, what.c_str());
    return false;
}

std::string tooManyBars() {
    return "the song passes " + std::to_string(MaxSongBars) + " bars, more than the " +
           std::to_string(static_cast<int>(MaxScoreSeconds)) + " s a score may last can hold at any tempo";
}

// Seconds of music a score describes: its bars and its tail.
double songSeconds(const Score& score) {
    const double stepSeconds = 60.0 / score.tempo * 4.0 / score.steps;
    return score.song.size() * score.steps * stepSeconds + score.tail;
}

bool readScore(const std::string& path, Score& score) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "synth: %s: cannot open the score\n", path.c_str());
        return false;
    }
    std::string line;
    int lineNumber = 0;
    std::string openPattern;
    bool inSong = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (inSong) {
            if (first == "end") { inSong = false; continue; }
            for (std::string name = first;; ) {
                if (!score.patterns.count(name)) return fail(path, lineNumber, "unknown pattern '" + name + "'");
                if (score.song.size() == MaxSongBars) return fail(path, lineNumber, tooManyBars());
                score.song.push_back(name);
                if (!(words >> name)) break;
                if (name == "end") { inSong = false; break; }
            }
            continue;
        }
        if (!openPattern.empty()) {
            if (first == "end") { openPattern.clear(); continue; }
            if (!score.instruments.count(first)) return fail(path, lineNumber, "unknown instrument '" + first + "'");
            PatternLine pl{first, {}};
            for (std::string token; words >> token;) {
                Step s;
                if (token == ".") s.kind = Step::Rest;
                else if (token == "-") s.kind = Step::Hold;
                else if (token == "x") s.kind = Step::Notes;
                else {
                    s.kind = Step::Notes;
                    std::stringstream chord(token);
                    for (std::string note; std::getline(chord, note, '+');) {
                        double f;
                        if (!parseNote(note, f)) return fail(path, lineNumber, "not a note: '" + note + "'");
                        s.frequencies.push_back(f);
                    }
                }
                pl.steps.push_back(s);
            }
            if (static_cast<int>(pl.steps.size()) != score.steps)
                return fail(path, lineNumber, "pattern line has " + std::to_string(pl.steps.size()) + " steps, not " +
                                                  std::to_string(score.steps));
            score.patterns[openPattern].push_back(pl);
            continue;
        }
        if (first == "tempo") {
            if (!(words >> score.tempo) || score.tempo < 20 || score.tempo > 400)
                return fail(path, lineNumber, "tempo must be 20..400");
        } else if (first == "steps") {
            if (!(words >> score.steps) || score.steps < 1 || score.steps > 64)
                return fail(path, lineNumber, "steps must be 1..64");
        } else if (first == "tail") {
            if (!(words >> score.tail) || score.tail < 0 || score.tail > 30)
                return fail(path, lineNumber, "tail must be 0..30 seconds");
        } else if (first == "instrument") {
            std::string name, voice;
            Instrument ins;
            if (!(words >> name >> voice >> ins.gain) || !parseVoice(voice, ins.voice))
                return fail(path, lineNumber, "expected: instrument NAME VOICE GAIN [PAN] [ECHO]");
            words >> ins.pan >> ins.echoSend;
            score.instruments[name] = ins;
        } else if (first == "pattern") {
            if (!(words >> openPattern)) return fail(path, lineNumber, "pattern needs a name");
            score.patterns[openPattern];
        } else if (first == "song") {
            inSong = true;
            for (std::string name; words >> name;) {
                if (name == "end") { inSong = false; break; }
                if (!score.patterns.count(name)) return fail(path, lineNumber, "unknown pattern '" + name + "'");
                if (score.song.size() == MaxSongBars) return fail(path, lineNumber, tooManyBars());
                score.song.push_back(name);
            }
        } else {
            return fail(path, lineNumber, "unknown statement '" + first + "'");
        }
    }
    if (!openPattern.empty() || inSong) return fail(path, lineNumber, "missing 'end'");
    if (score.song.empty()) return fail(path, lineNumber, "the song lists no pattern");
    if (const double seconds = songSeconds(score); seconds > MaxScoreSeconds) {
        std::fprintf(stderr, "synth: %s: the song lasts %.0f s (%zu bars at %g beats per minute, %g s of tail), longer than the %.0f s a score may last\n",
                     path.c_str(), seconds, score.song.size(), score.tempo, score.tail, MaxScoreSeconds);
        return false;
    }
    return true;
}

// One-pole low-pass, enough for the warm voices. The coefficient follows the
// cutoff every 32 samples (0.7 ms): the sweeps are slow, exp() is not cheap.
struct LowPass {
    double y = 0;
    double a = 0;
    int untilUpdate = 0;
    double run(double x, double cutoffHz) {
        // The counter starts at 0, so the first sample computes the coefficient; the next 31 calls
        // count down and ignore cutoffHz. At a cutoff of 1800 Hz the coefficient is about 0.226.
        if (untilUpdate-- <= 0) {
            a = 1.0 - std::exp(-2.0 * Pi * cutoffHz / SampleRate);
            untilUpdate = 31;
        }
        y += a * (x - y);
        return y;
    }
};

// Phase is counted in cycles, not radians, and may grow without limit, since the whole part is
// removed here.
double saw(double phase) { return 2.0 * (phase - std::floor(phase)) - 1.0; }
double square(double phase, double width) { return (phase - std::floor(phase)) < width ? 1.0 : -1.0; }

// Attack-hold-release envelope over a note held `length` seconds.
double envelope(double t, double length, double attack, double release) {
    if (t < 0) return 0;
    double a = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    if (t > length) a *= std::max(0.0, 1.0 - (t - length) / release);
    return a;
}

// A note being rendered: its event and everything its samples carry from one
// to the next, so that it can be rendered a block at a time.
struct SoundingNote {
    NoteEvent ev;
    double release = 0.05;
    size_t first = 0;    // its first frame
    size_t count = 0;    // frames it sounds, cut at the end of the song
    size_t done = 0;     // frames rendered so far
    double left = 0, right = 0;
    std::vector<double> phases;
    LowPass lp, hp;
    double kickPhase = 0;
    Noise noise; // where the one noise sequence stands when this note starts
};

bool usesNoise(Voice v) { return v == Voice::Kick || v == Voice::Snare || v == Voice::Hat; }

SoundingNote startNote(const NoteEvent& ev, size_t songFrames) {
    SoundingNote n;
    n.ev = ev;
    const Instrument& ins = *ev.instrument;
    double tailAfter = 0.0;
    switch (ins.voice) {
    case Voice::Pad: n.release = 0.9; break;
    case Voice::Bass: n.release = 0.06; break;
    case Voice::Lead: n.release = 0.25; break;
    case Voice::Pluck: n.release = 0.05; tailAfter = 0.9; break;
    case Voice::Kick: tailAfter = 0.45; break;
    case Voice::Snare: tailAfter = 0.25; break;
    case Voice::Hat: tailAfter = 0.06; break;
    }
    const bool percussive = usesNoise(ins.voice) || ins.voice == Voice::Pluck;
    const double duration = percussive ? tailAfter : ev.length + n.release;
    n.first = static_cast<size_t>(ev.start * SampleRate);
    n.count = static_cast<size_t>(duration * SampleRate);
    n.count = n.first < songFrames ? std::min(n.count, songFrames - n.first) : 0;
    n.left = std::sqrt(0.5 * (1.0 - ins.pan));
    n.right = std::sqrt(0.5 * (1.0 + ins.pan));
    n.phases.assign(ev.frequencies.size() * 3, 0.0);
    for (size_t k = 0; k < n.phases.size(); ++k) n.phases[k] = 0.13 * k;
    return n;
}

// Renders the note's frames before `end` (a song frame) into the dry and echo
// buses of the block that starts at frame `blockStart`.
void renderNote(SoundingNote& n, size_t blockStart, size_t end, float* dry, float* echo) {
    const NoteEvent& ev = n.ev;
    const Instrument& ins = *ev.instrument;
    const double release = n.release;
    auto& phases = n.phases;
    for (; n.done < n.count && n.first + n.done < end; ++n.done) {
        const size_t i = n.done;
        const size_t at = n.first + i - blockStart;
        const double t = static_cast<double>(i) / SampleRate;
        double v = 0;
        switch (ins.voice) {
        case Voice::Pad: {
            const double detune[3] = {1.0, 1.0061, 0.9942};
            for (size_t k = 0; k < ev.frequencies.size(); ++k)
                for (int d = 0; d < 3; ++d) {
                    double& ph = phases[k * 3 + d];
                    ph += ev.frequencies[k] * detune[d] / SampleRate;
                    v += saw(ph) / 3.0;
                }
            const double sweep = 900.0 + 500.0 * std::sin(2 * Pi * 0.11 * (ev.start + t));
            v = n.lp.run(v, sweep) * envelope(t, ev.length, 0.35, release);
            break;
        }
        case Voice::Bass: {
            const double f = ev.frequencies.empty() ? 55.0 : ev.frequencies[0];
            phases[0] += f / SampleRate;
            const double raw = 0.6 * saw(phases[0]) + 0.6 * std::sin(2 * Pi * phases[0] * 0.5 + 0.0) ;
            v = n.lp.run(raw, 180.0 + 1400.0 * std::exp(-t * 9.0)) * envelope(t, ev.length, 0.005, release);
            break;
        }
        case Voice::Lead: {
            const double vibrato = 1.0 + 0.004 * std::sin(2 * Pi * 5.5 * t) * std::min(1.0, t * 2.0);
            for (size_t k = 0; k < ev.frequencies.size(); ++k) {
                phases[k] += ev.frequencies[k] * vibrato / SampleRate;
                v += 0.5 * square(phases[k], 0.3 + 0.15 * std::sin(2 * Pi * 0.7 * t)) + 0.5 * saw(phases[k] * 1.003);
            }
            v = n.lp.run(v, 2600.0) * envelope(t, ev.length, 0.012, release);
            break;
        }
        case Voice::Pluck: {
            for (size_t k = 0; k < ev.frequencies.size(); ++k) {
                phases[k] += ev.frequencies[k] / SampleRate;
                const double p = phases[k] - std::floor(phases[k]);
                v += (std::abs(4.0 * p - 2.0) - 1.0) + 0.3 * std::sin(2 * Pi * 2.0 * phases[k]);
            }
            v = n.lp.run(v, 600.0 + 5000.0 * std::exp(-t * 12.0)) * std::exp(-t * 5.5) * std::min(1.0, t * 400.0);
            break;
        }
        case Voice::Kick: {
            const double f = 45.0 + 110.0 * std::exp(-t * 28.0);
            n.kickPhase += f / SampleRate;
            v = std::sin(2 * Pi * n.kickPhase) * std::exp(-t * 7.0) + 0.3 * n.noise.next() * std::exp(-t * 300.0);
            break;
        }
        case Voice::Snare: {
            n.kickPhase += 185.0 / SampleRate;
            const double noise = n.noise.next();
            const double band = noise - n.hp.run(noise, 1800.0);
            v = 0.55 * band * std::exp(-t * 16.0) + 0.45 * std::sin(2 * Pi * n.kickPhase) * std::exp(-t * 30.0);
            break;
        }
        case Voice::Hat: {
            const double noise = n.noise.next();
            v = (noise - n.hp.run(noise, 7000.0)) * std::exp(-t * 60.0);
            break;
        }
        }
        v *= ins.gain;
        dry[2 * at] += static_cast<float>(v * n.left);
        dry[2 * at + 1] += static_cast<float>(v * n.right);
        if (ins.echoSend > 0) {
            echo[2 * at] += static_cast<float>(v * n.left * ins.echoSend);
            echo[2 * at + 1] += static_cast<float>(v * n.right * ins.echoSend);
        }
    }
}

// Frames rendered at a time; a whole number of the encoder's 1024-frame chunks.
constexpr size_t BlockFrames = 64 * 1024;

// Renders the song a block at a time: the dry mix, a ping-pong echo on three
// steps, a light room (four combs per side) and a soft clip. Memory holds one
// block, the notes sounding and the echo and comb lines, whatever the length.
// Every sample is summed in the order a whole-song render would sum it: notes
// in song order (bar, pattern line, step), each over its own frames, one noise
// sequence running through the notes that use it in that order.
struct SongRenderer {
    const Score& score;
    double stepSeconds = 0;
    size_t frames = 0;  // of the whole song
    size_t at = 0;      // next frame to render
    size_t nextBar = 0; // first bar whose notes have not started yet
    Noise noise;        // the sequence where the next noisy note starts it
    std::vector<SoundingNote> sounding;
    std::vector<float> dry, echo;
    size_t delay = 0;
    std::vector<float> echoLine; // the last `delay` frames of the echo bus, stereo
    static constexpr size_t Combs[2][4] = {{1557, 1617, 1491, 1422}, {1277, 1356, 1188, 1116}};
    std::vector<float> combLines[2][4];

    explicit SongRenderer(const Score& s) : score(s) {
        stepSeconds = 60.0 / score.tempo * 4.0 / score.steps;
        frames = static_cast<size_t>(songSeconds(score) * SampleRate);
        delay = static_cast<size_t>(3 * stepSeconds * SampleRate);
        assert(delay > 0 && "three steps last at least 28 ms at the fastest tempo and finest steps");
        echoLine.assign(2 * delay, 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int c = 0; c < 4; ++c) combLines[ch][c].assign(Combs[ch][c] * 2, 0.0f);
        dry.resize(2 * BlockFrames);
        echo.resize(2 * BlockFrames);
    }

    // Starts the notes of every bar that begins before `end`; a note lasts over its hold steps.
    void startBarsBefore(size_t end) {
        for (; nextBar < score.song.size(); ++nextBar) {
            const size_t bar = nextBar;
            if (static_cast<size_t>(bar * score.steps * stepSeconds * SampleRate) >= end) break;
            for (const PatternLine& pl : score.patterns.at(score.song[bar])) {
                const Instrument* ins = &score.instruments.at(pl.instrument);
                for (int s = 0; s < score.steps; ++s) {
                    const Step& step = pl.steps[s];
                    if (step.kind != Step::Notes) continue;
                    int held = 1;
                    while (s + held < score.steps && pl.steps[s + held].kind == Step::Hold) ++held;
                    const double start = (bar * score.steps + s) * stepSeconds;
                    SoundingNote note = startNote({ins, step.frequencies, start, held * stepSeconds}, frames);
                    note.noise = noise;
                    if (usesNoise(ins->voice))
                        for (size_t k = 0; k < note.count; ++k) noise.next();
                    sounding.push_back(std::move(note));
                }
            }
        }
    }

    // The next block of the song before the final gain, interleaved stereo; 0 frames at the end.
    size_t next(std::vector<float>& out) {
        const size_t n = std::min(BlockFrames, frames - at);
        out.resize(2 * n);
        if (n == 0) return 0;
        const size_t end = at + n;
        std::fill(dry.begin(), dry.end(), 0.0f);
        std::fill(echo.begin(), echo.end(), 0.0f);
        startBarsBefore(end);
        for (SoundingNote& note : sounding) renderNote(note, at, end, dry.data(), echo.data());
        sounding.erase(std::remove_if(sounding.begin(), sounding.end(),
                                      [](const SoundingNote& note) { return note.done == note.count; }),
                       sounding.end());
        for (size_t j = 0; j < n; ++j) {
            const size_t i = at + j;
            float* e = &echo[2 * j];
            float* past = &echoLine[2 * (i % delay)]; // frame i - delay, then frame i
            if (i >= delay) {
                e[0] += 0.45f * past[1];
                e[1] += 0.45f * past[0];
            }
            past[0] = e[0];
            past[1] = e[1];
            float room[2] = {0.0f, 0.0f};
            for (int ch = 0; ch < 2; ++ch)
                for (size_t c = 0; c < 4; ++c) {
                    std::vector<float>& comb = combLines[ch][c];
                    const size_t d = comb.size();
                    const float in = dry[2 * j + ch] + 0.5f * echo[2 * j + ch];
                    float& slot = comb[i % d];
                    const float back = i >= d ? slot : 0.0f;
                    slot = in + 0.78f * back;
                    room[ch] += 0.25f * back;
                }
            for (int ch = 0; ch < 2; ++ch)
                out[2 * j + ch] =
                    static_cast<float>(std::tanh(dry[2 * j + ch] + 0.6 * echo[2 * j + ch] + 0.12 * room[ch]));
        }
        at = end;
        return n;
    }
};

// Renders the song twice, a block at a time: once for its peak, once to hand
// the samples, normalised to that peak and faded at the very end so the file
// never stops on a click, to `write` (interleaved stereo). False when a write fails.
template <typename Write> bool renderSong(const Score& score, Write&& write) {
    std::vector<float> block;
    float peak = 1e-6f;
    {
        SongRenderer song(score);
        while (song.next(block) > 0)
            for (const float s : block) peak = std::max(peak, std::abs(s));
    }
    const float gain = 0.89f / peak;
    SongRenderer song(score);
    const size_t frames = song.frames;
    const size_t fade = std::min<size_t>(frames, SampleRate / 2);
    for (size_t first = 0, n; (n = song.next(block)) > 0; first += n) {
        for (size_t j = 0; j < n; ++j) {
            const size_t i = first + j;
            block[2 * j] *= gain;
            block[2 * j + 1] *= gain;
            if (i >= frames - fade) {
                const float g = static_cast<float>(frames - 1 - i) / fade;
                block[2 * j] *= g;
                block[2 * j + 1] *= g;
            }
        }
        if (!write(block.data(), n)) return false;
    }
    return true;
}

// Ogg Vorbis output, fed 1024 frames at a time as the encoder has always been.
struct VorbisFile {
    FILE* f = nullptr;
    std::string path;
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    bool ok = true;
    int failure = 0; // errno of the first failed write

    void writePage(const ogg_page& page) {
        const bool was = ok;
        ok = ok && std::fwrite(page.header, 1, page.header_len, f) == static_cast<size_t>(page.header_len);
        ok = ok && std::fwrite(page.body, 1, page.body_len, f) == static_cast<size_t>(page.body_len);
        if (was && !ok) failure = errno;
    }

    // Writes `file`; messages name `target`.
    bool open(const std::string& file, const std::string& target) {
        path = target;
        f = std::fopen(file.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "synth: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, 2, SampleRate, 0.45f) != 0) {
            std::fprintf(stderr, "synth: %s: the encoder refused the settings\n", path.c_str());
            vorbis_info_clear(&vi);
            std::fclose(f);
            f = nullptr;
            return false;
        }
        vorbis_comment_init(&vc);
        vorbis_comment_add_tag(&vc, "TITLE", "Lanterns over Glass");
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, 12);
        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &comments);
        ogg_stream_packetin(&os, &codebooks);
        ogg_page og;
        while (ogg_stream_flush(&os, &og)) writePage(og);
        return true;
    }

    // n frames to the encoder; 0 ends the stream.
    void encode(const float* stereo, size_t n) {
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = stereo[2 * i];
                buffer[1][i] = stereo[2 * i + 1];
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        ogg_page og;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) writePage(og);
            }
        }
    }

    bool write(const float* stereo, size_t frames) {
        static_assert(BlockFrames % 1024 == 0, "blocks split into whole chunks: only the last chunk is short");
        for (size_t at = 0; at < frames; at += 1024) encode(stereo + 2 * at, std::min<size_t>(1024, frames - at));
        return ok;
    }

    // Ends the stream and closes the file; also after a failed write.
    bool finish() {
        encode(nullptr, 0);
        ogg_page og;
        while (ogg_stream_flush(&os, &og)) writePage(og);
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
        if (std::fclose(f) != 0 && ok) {
            failure = errno;
            ok = false;
        }
        f = nullptr;
        if (!ok) std::fprintf(stderr, "synth: %s: write failed: %s\n", path.c_str(), std::strerror(failure));
        return ok;
    }
};

// FLAC output, 16-bit.
struct FlacFile {
    SNDFILE* f = nullptr;
    std::string path;
    bool ok = true;

    bool open(const std::string& file, const std::string& target) {
        path = target;
        SF_INFO info{};
        info.samplerate = SampleRate;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        f = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!f) {
            std::fprintf(stderr, "synth: %s: cannot write: %s\n", path.c_str(), sf_strerror(nullptr));
            return false;
        }
        return true;
    }
    bool write(const float* stereo, size_t frames) {
        ok = ok && sf_writef_float(f, stereo, static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
        return ok;
    }
    bool finish() {
        ok = sf_close(f) == 0 && ok;
        f = nullptr;
        if (!ok) std::fprintf(stderr, "synth: %s: write failed\n", path.c_str());
        return ok;
    }
};

// Written whole or not at all: into a temporary file beside the target,
// renamed over it once complete (a long song takes a while to render).
template <typename File> bool renderTo(const Score& score, const std::string& path) {
    const std::string temporary = path + ".partial-" + std::to_string(getpid());
    File file;
    if (!file.open(temporary, path)) return false;
    const bool written = renderSong(score, [&](const float* stereo, size_t frames) { return file.write(stereo, frames); });
    bool ok = file.finish() && written;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "synth: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

} // namespace

int synthMain(int argc, char** argv) {
    const char* const usage = "usage: demotool synth SCORE.txt OUT.ogg|OUT.flac\n"
                              "  renders the score to Ogg Vorbis or FLAC, as the output name says\n";
    demotool::Arguments a;
    if (!demotool::parseArguments("synth", {}, argc - 1, argv + 1, a)) return 2;
    if (a.help || a.positional.size() != 2) return demotool::showUsage(usage, a.help);
    const char* const input = a.positional[0];
    const char* const output = a.positional[1];
    Score score;
    if (!readScore(input, score)) return 1;
    const std::string out = output;
    const bool flac = out.size() > 5 && out.compare(out.size() - 5, 5, ".flac") == 0;
    return (flac ? renderTo<FlacFile>(score, out) : renderTo<VorbisFile>(score, out)) ? 0 : 1;
}
