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
#include "demotool/arguments.h"

#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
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

namespace {

// Renders a text score into stereo samples in memory, then writes them as one audio file.
// synthMain runs the stages in order: readScore fills a Score, renderSong gets timed events from
// scheduleNotes, has renderEvent add each to a dry and an echo buffer and applies the effects, and
// one of two writers encodes the result. Sample buffers are interleaved, left at 2*i and right at
// 2*i+1. Events point into the Score's instrument map, so the Score must outlive them. One Noise
// runs through the whole song, so the order of events affects the drum sounds.
constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;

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

// Reads line by line in one of three states: inside a song list, inside a pattern (openPattern
// holds its name), or between statements. Names are looked up as they are met, so instruments must
// come before the patterns that use them and patterns before the song. The first error stops the
// reading and leaves score partly filled.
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
            // The first word of the line is already consumed, so the loop starts from it and reads
            // on. An 'end' behind the names closes the list on the same line.
            for (std::string name = first;; ) {
                if (!score.patterns.count(name)) return fail(path, lineNumber, "unknown pattern '" + name + "'");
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
                    // C4+E4 yields two frequencies in one step. An empty part between two plus
                    // signs reaches parseNote as an empty string and is refused.
                    std::stringstream chord(token);
                    for (std::string note; std::getline(chord, note, '+');) {
                        double f;
                        if (!parseNote(note, f)) return fail(path, lineNumber, "not a note: '" + note + "'");
                        s.frequencies.push_back(f);
                    }
                }
                pl.steps.push_back(s);
            }
            // scheduleNotes indexes score.steps entries in a line, so a shorter line would be read
            // past its end and a longer one would lose steps.
            if (static_cast<int>(pl.steps.size()) != score.steps)
                return fail(path, lineNumber, "pattern line has " + std::to_string(pl.steps.size()) + " steps, not " +
                                                  std::to_string(score.steps));
            score.patterns[openPattern].push_back(pl);
            continue;
        }
        if (first == "tempo") {
            // The lower bounds here and for steps keep the step length finite, as both numbers are
            // divisors there.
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
            // Both numbers are optional: when they are absent the values stay 0, meaning centre
            // and no echo.
            words >> ins.pan >> ins.echoSend;
            score.instruments[name] = ins;
        } else if (first == "pattern") {
            if (!(words >> openPattern)) return fail(path, lineNumber, "pattern needs a name");
            // Creates the entry even if no line follows, so the song can name an empty pattern as
            // a bar of silence. Opening a name again adds lines to the earlier pattern.
            score.patterns[openPattern];
        } else if (first == "song") {
            inSong = true;
            for (std::string name; words >> name;) {
                if (name == "end") { inSong = false; break; }
                if (!score.patterns.count(name)) return fail(path, lineNumber, "unknown pattern '" + name + "'");
                score.song.push_back(name);
            }
        } else {
            return fail(path, lineNumber, "unknown statement '" + first + "'");
        }
    }
    if (!openPattern.empty() || inSong) return fail(path, lineNumber, "missing 'end'");
    if (score.song.empty()) return fail(path, lineNumber, "the song lists no pattern");
    return true;
}

// Turns the song into note events: a note lasts over its hold steps.
std::vector<NoteEvent> scheduleNotes(const Score& score) {
    std::vector<NoteEvent> events;
    // A bar has four beats: at tempo 120 with 16 steps, 60 / 120 * 4 / 16 = 0.125 s per step and 2
    // s per bar.
    const double stepSeconds = 60.0 / score.tempo * 4.0 / score.steps;
    for (size_t bar = 0; bar < score.song.size(); ++bar) {
        for (const PatternLine& pl : score.patterns.at(score.song[bar])) {
            const Instrument* ins = &score.instruments.at(pl.instrument);
            for (int s = 0; s < score.steps; ++s) {
                const Step& step = pl.steps[s];
                if (step.kind != Step::Notes) continue;
                // Counts the note's own step and the holds right after it, so a note with two
                // holds lasts 3 * 0.125 = 0.375 s. Counting stops at the bar's end, so a hold that
                // opens the next bar does not lengthen the note, and a hold with no note before it
                // makes no event.
                int held = 1;
                while (s + held < score.steps && pl.steps[s + held].kind == Step::Hold) ++held;
                // Steps are counted from the start of the song: bar 1, step 4 at 16 steps is step
                // 20, or 2.5 s at 0.125 s each. Multiplying instead of summing keeps rounding
                // errors from building up.
                const double start = (bar * score.steps + s) * stepSeconds;
                events.push_back({ins, step.frequencies, start, held * stepSeconds});
            }
        }
    }
    return events;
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

// Renders one event into the dry and echo buses.
void renderEvent(const NoteEvent& ev, std::vector<float>& dry, std::vector<float>& echo, Noise& noise) {
    const Instrument& ins = *ev.instrument;
    double release = 0.05, tailAfter = 0.0;
    switch (ins.voice) {
    case Voice::Pad: release = 0.9; break;
    case Voice::Bass: release = 0.06; break;
    case Voice::Lead: release = 0.25; break;
    case Voice::Pluck: release = 0.05; tailAfter = 0.9; break;
    case Voice::Kick: tailAfter = 0.45; break;
    case Voice::Snare: tailAfter = 0.25; break;
    case Voice::Hat: tailAfter = 0.06; break;
    }
    const bool percussive = ins.voice == Voice::Kick || ins.voice == Voice::Snare || ins.voice == Voice::Hat ||
                            ins.voice == Voice::Pluck;
    // Percussive voices ring for a fixed time whatever the held length: a pluck held for one step
    // or eight lasts 0.9 s. The others sound for the held length plus their release.
    const double duration = percussive ? tailAfter : ev.length + release;
    const size_t first = static_cast<size_t>(ev.start * SampleRate);
    const size_t count = static_cast<size_t>(duration * SampleRate);
    // Equal-power panning: the squares of the two gains add up to 1, so loudness stays even across
    // the field. At the centre both are about 0.707.
    const double left = std::sqrt(0.5 * (1.0 - ins.pan)), right = std::sqrt(0.5 * (1.0 + ins.pan));
    std::vector<double> phases(ev.frequencies.size() * 3, 0.0);
    // Three phases are reserved per frequency because the pad runs three oscillators for each
    // note. The staggered starts keep them from beginning in step and adding up to one sharp edge.
    for (size_t k = 0; k < phases.size(); ++k) phases[k] = 0.13 * k;
    LowPass lp, hp;
    double kickPhase = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = first + i;
        // Sound past the end of the song is cut off, so the score's tail must be long enough for
        // the last releases.
        if (2 * at + 1 >= dry.size()) break;
        const double t = static_cast<double>(i) / SampleRate;
        double v = 0;
        switch (ins.voice) {
        case Voice::Pad: {
            // The outer two oscillators lie about 10 cents above and below the note. At 220 Hz
            // they run at about 221.3 and 218.7 Hz, and the slow beating against the middle one
            // thickens the sound.
            const double detune[3] = {1.0, 1.0061, 0.9942};
            for (size_t n = 0; n < ev.frequencies.size(); ++n)
                for (int d = 0; d < 3; ++d) {
                    double& ph = phases[n * 3 + d];
                    ph += ev.frequencies[n] * detune[d] / SampleRate;
                    v += saw(ph) / 3.0;
                }
            // Uses song time, not note time, so overlapping pad notes sweep together between 400
            // and 1400 Hz instead of each restarting the sweep.
            const double sweep = 900.0 + 500.0 * std::sin(2 * Pi * 0.11 * (ev.start + t));
            v = lp.run(v, sweep) * envelope(t, ev.length, 0.35, release);
            break;
        }
        case Voice::Bass: {
            const double f = ev.frequencies.empty() ? 55.0 : ev.frequencies[0];
            phases[0] += f / SampleRate;
            const double raw = 0.6 * saw(phases[0]) + 0.6 * std::sin(2 * Pi * phases[0] * 0.5 + 0.0) ;
            v = lp.run(raw, 180.0 + 1400.0 * std::exp(-t * 9.0)) * envelope(t, ev.length, 0.005, release);
            break;
        }
        case Voice::Lead: {
            // The vibrato of 0.4 percent fades in over the first half second, so short notes stay
            // almost steady.
            const double vibrato = 1.0 + 0.004 * std::sin(2 * Pi * 5.5 * t) * std::min(1.0, t * 2.0);
            for (size_t n = 0; n < ev.frequencies.size(); ++n) {
                phases[n] += ev.frequencies[n] * vibrato / SampleRate;
                // The phase has to stay unwrapped: multiplied by 1.003, a phase reset to 0 at each
                // cycle would jump and never drift against the square wave. The pulse width moves
                // between 0.15 and 0.45.
                v += 0.5 * square(phases[n], 0.3 + 0.15 * std::sin(2 * Pi * 0.7 * t)) + 0.5 * saw(phases[n] * 1.003);
            }
            v = lp.run(v, 2600.0) * envelope(t, ev.length, 0.012, release);
            break;
        }
        case Voice::Pluck: {
            for (size_t n = 0; n < ev.frequencies.size(); ++n) {
                phases[n] += ev.frequencies[n] / SampleRate;
                const double p = phases[n] - std::floor(phases[n]);
                // The first term is a triangle, 1 at p = 0 and -1 at p = 0.5; the sine adds its
                // second harmonic.
                v += (std::abs(4.0 * p - 2.0) - 1.0) + 0.3 * std::sin(2 * Pi * 2.0 * phases[n]);
            }
            // The last factor is a 2.5 ms ramp that avoids a click at the start. By 0.9 s the
            // decay is below 1 percent, so the fixed tail ends almost silently.
            v = lp.run(v, 600.0 + 5000.0 * std::exp(-t * 12.0)) * std::exp(-t * 5.5) * std::min(1.0, t * 400.0);
            break;
        }
        case Voice::Kick: {
            const double f = 45.0 + 110.0 * std::exp(-t * 28.0);
            // The pitch falls from 155 towards 45 Hz, so phase is summed sample by sample; sin(2 *
            // Pi * f * t) with a changing f would give the wrong pitch. The noise term is a click
            // that dies within milliseconds.
            kickPhase += f / SampleRate;
            v = std::sin(2 * Pi * kickPhase) * std::exp(-t * 7.0) + 0.3 * noise.next() * std::exp(-t * 300.0);
            break;
        }
        case Voice::Snare: {
            kickPhase += 185.0 / SampleRate;
            const double n = noise.next();
            // Noise minus its low-passed copy leaves the highs, which is how a LowPass serves as a
            // high-pass here and in the hat.
            const double band = n - hp.run(n, 1800.0);
            v = 0.55 * band * std::exp(-t * 16.0) + 0.45 * std::sin(2 * Pi * kickPhase) * std::exp(-t * 30.0);
            break;
        }
        case Voice::Hat: {
            const double n = noise.next();
            v = (n - hp.run(n, 7000.0)) * std::exp(-t * 60.0);
            break;
        }
        }
        v *= ins.gain;
        dry[2 * at] += static_cast<float>(v * left);
        dry[2 * at + 1] += static_cast<float>(v * right);
        if (ins.echoSend > 0) {
            echo[2 * at] += static_cast<float>(v * left * ins.echoSend);
            echo[2 * at + 1] += static_cast<float>(v * right * ins.echoSend);
        }
    }
}

// Renders the whole song: dry mix, a ping-pong echo on three steps, a light
// room (four combs per side), a soft clip and a peak normalisation.
std::vector<float> renderSong(const Score& score) {
    const double stepSeconds = 60.0 / score.tempo * 4.0 / score.steps;
    // Four bars of 2 s with a tail of 2 s give 10 s, or 441000 frames. The step length must match
    // the one in scheduleNotes, or events would drift against the buffer's end and the echo.
    const double length = score.song.size() * score.steps * stepSeconds + score.tail;
    const size_t frames = static_cast<size_t>(length * SampleRate);
    std::vector<float> dry(2 * frames, 0.0f), echo(2 * frames, 0.0f);
    Noise noise;
    for (const NoteEvent& ev : scheduleNotes(score)) renderEvent(ev, dry, echo, noise);

    // Three steps of 0.125 s are 16537 frames. When the delay reaches past the song, the loop
    // below does not run.
    const size_t delay = static_cast<size_t>(3 * stepSeconds * SampleRate);
    for (size_t i = delay; i < frames; ++i) {
        // Each side takes from the other, so repeats swap sides and fall to 0.45, then about 0.2,
        // and so on. The loop must run forwards in place, as later repeats are built from echoes
        // already written.
        echo[2 * i] += 0.45f * echo[2 * (i - delay) + 1];
        echo[2 * i + 1] += 0.45f * echo[2 * (i - delay)];
    }
    const size_t combs[2][4] = {{1557, 1617, 1491, 1422}, {1277, 1356, 1188, 1116}};
    std::vector<float> room(2 * frames, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t c = 0; c < 4; ++c) {
            // d counts frames, since line holds one channel: 1557 * 2 = 3114 frames, about 71 ms.
            // The lengths differ between the sides, so their reverberation does not coincide.
            const size_t d = combs[ch][c] * 2;
            std::vector<float> line(frames, 0.0f);
            for (size_t i = 0; i < frames; ++i) {
                const float in = dry[2 * i + ch] + 0.5f * echo[2 * i + ch];
                const float back = i >= d ? line[i - d] : 0.0f;
                line[i] = in + 0.78f * back;
                // Adds the delayed signal, not line[i], so the room holds reflections without the
                // direct sound. The feedback of 0.78 must stay below 1, or the comb would grow
                // instead of dying away.
                room[2 * i + ch] += 0.25f * back;
            }
        }
    std::vector<float> out(2 * frames);
    // The small starting value keeps the gain finite when the song is silent.
    float peak = 1e-6f;
    for (size_t i = 0; i < out.size(); ++i) {
        // tanh bends loud sums smoothly into -1..1 instead of cutting them off. The gain below
        // then puts the highest peak at 0.89, about 1 dB under full scale.
        out[i] = static_cast<float>(std::tanh(dry[i] + 0.6 * echo[i] + 0.12 * room[i]));
        peak = std::max(peak, std::abs(out[i]));
    }
    const float gain = 0.89f / peak;
    for (float& s : out) s *= gain;
    // Fade the very end so the file never stops on a click.
    const size_t fade = std::min<size_t>(frames, SampleRate / 2);
    // i counts back from the last frame, which gets gain 0; the frame 11025 before it gets half in
    // a full fade of 22050 frames.
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / fade;
        out[2 * (frames - 1 - i)] *= g;
        out[2 * (frames - 1 - i) + 1] *= g;
    }
    return out;
}

bool writeVorbis(const std::string& path, const std::vector<float>& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "synth: %s: cannot write\n", path.c_str());
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, SampleRate, 0.45f) != 0) {
        std::fprintf(stderr, "synth: %s: the encoder refused the settings\n", path.c_str());
        std::fclose(f);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "Lanterns over Glass");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed stream number, where a random one would make files from the same score differ.
    ogg_stream_init(&os, 12);
    ogg_packet header, comments, codebooks;
    // The three header packets must enter the stream in this order. The flush further down closes
    // their page early, because Ogg Vorbis wants audio to begin on a fresh page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page og;
    bool ok = true;
    // ok stays false after the first short write, and later pages are then skipped while the
    // encoder runs on to its normal clean-up.
    auto writePage = [&](const ogg_page& page) {
        ok = ok && std::fwrite(page.header, 1, page.header_len, f) == static_cast<size_t>(page.header_len);
        ok = ok && std::fwrite(page.body, 1, page.body_len, f) == static_cast<size_t>(page.body_len);
    };
    while (ogg_stream_flush(&os, &og)) writePage(og);

    const size_t frames = samples.size() / 2;
    constexpr size_t Chunk = 1024;
    for (size_t at = 0;; at += Chunk) {
        // A count of 0 is the end mark for the encoder, so one more round follows the last
        // samples: 2500 frames go in as 1024, 1024, 452 and 0.
        const size_t n = at < frames ? std::min(Chunk, frames - at) : 0;
        if (n > 0) {
            // The encoder wants one array per channel, so the interleaved samples are split here.
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = samples[2 * (at + i)];
                buffer[1][i] = samples[2 * (at + i) + 1];
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        // One chunk may complete no block or several, hence the nested loops that drain blocks,
        // packets and pages before more samples go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) writePage(og);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &og)) writePage(og);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose stands first so that it runs even after a failed write; it also reports errors that
    // show up when buffered data is flushed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "synth: %s: write failed\n", path.c_str());
    return ok;
}

bool writeFlac(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "synth: %s: cannot write: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
    // sf_writef_float counts frames, not single samples, so both sides of the comparison are half
    // the vector's size. libsndfile scales floats in -1..1 to the 16-bit range.
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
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
    const std::vector<float> samples = renderSong(score);
    const std::string out = output;
    // The test is case-sensitive, and a name that does not end in .flac is written as Vorbis,
    // whatever its extension.
    const bool flac = out.size() > 5 && out.compare(out.size() - 5, 5, ".flac") == 0;
    return (flac ? writeFlac(out, samples) : writeVorbis(out, samples)) ? 0 : 1;
}
