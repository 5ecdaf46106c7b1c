// Music clock benchmark: reads the clock at 60 Hz for 10 s while seeking 500 ms
// back or forward every 700 ms, and prints how each step compares with the steady
// clock, the backward steps, where each read right after a seek lands, and where
// the sound itself lands (captured from the output). A tracker module, when one
// is installed, is seeked too and its landing compared with a decode from the start.
//
// usage: audio_clock_bench [automatic|device|silent] [module file]
#include "bench_support.h"

#include "audio/music_decoder.h"
#include "audio/music_stream.h"
#include "audio/music_stream_internal.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::percentile;

// Gathers the sound as it is played: record is handed to setOutputCapture with a Capture as its
// user pointer. positions and starts grow in step, one entry per buffer, so a music frame found in
// positions leads through starts to its samples in frames.
struct Capture {
    std::mutex mutex;
    std::vector<int16_t> frames;
    std::vector<int64_t> positions;  // first frame of each buffer
    std::vector<int64_t> starts;     // its index in frames
    static void record(void* user, const int16_t* stereo, int32_t count, int64_t first) {
        auto* c = static_cast<Capture*>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        // frames holds left and right samples in turn, so half its size is the index of this
        // buffer's first stereo frame. It has to be taken before the insert below.
        c->starts.push_back(int64_t(c->frames.size() / 2));
        c->positions.push_back(first);
        c->frames.insert(c->frames.end(), stereo, stereo + 2 * count);
    }
};

// Undoes the numbering of writeIndexFile: the left sample carries the low 15 bits, the right one
// the next 14 under a marker bit. Left 7232 with right 0x4001 gives (1 << 15) | 7232 = 40000.
// Digital silence lacks the marker, so it yields -1 and is not taken for frame 0.
int64_t decodeIndex(const int16_t* f) {
    if ((f[1] & 0x4000) == 0 || f[0] < 0) return -1;
    return (int64_t(f[1] & 0x3FFF) << 15) | f[0];
}

// Writes a WAV whose samples spell out their own frame index, so captured sound tells which frame
// of the file it came from.
std::string writeIndexFile(const std::string& dir, int64_t frames) {
    const std::string path = dir + "/index.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<int16_t> data(size_t(frames) * 2);
    for (int64_t k = 0; k < frames; ++k) {
        // Keeping to 15 bits leaves the sample non-negative, which decodeIndex relies on. Together
        // the two samples hold 29 bits, well above the 1,323,000 frames that main asks for.
        data[size_t(2 * k)] = int16_t(k & 0x7FFF);
        data[size_t(2 * k + 1)] = int16_t(0x4000 | ((k >> 15) & 0x3FFF));
    }
    sf_writef_short(file, data.data(), frames);
    sf_close(file);
    return path;
}


const char* outputName(audio::MusicOutput output) {
    switch (output) {
    case audio::MusicOutput::Device: return "sound device";
    case audio::MusicOutput::Silent: return "silent output";
    case audio::MusicOutput::Virtual: return "virtual clock";
    default: return "automatic";
    }
}

// 60 Hz reads for 10 s with a seek every 700 ms; sample-format landing from the capture.
void clockRun(audio::MusicStream& music, const std::string& path) {
    audio::openMusic(music, path.c_str());
    Capture capture;
    audio::setOutputCapture(music, Capture::record, &capture);
    const int32_t latency = audio::outputLatencyFrames(music);
    audio::stopMusic(music);
    audio::playMusicFromStart(music);

    std::vector<double> stepErrors;
    // Playing from the start is the first landing, at frame 0; the seeks follow it, which is why
    // the seek count printed below is the size less one.
    std::vector<int64_t> expectedLandings = {0};
    double worstClockLanding = 0.0;
    int backward = 0;
    const auto start = Clock::now();
    const auto period = std::chrono::nanoseconds(16666667);
    auto nextSeek = start + std::chrono::milliseconds(700);
    int32_t previousRead = audio::musicTimeMs(music);
    auto previousAt = Clock::now();
    bool forward = true;
    for (int64_t frame = 1; Clock::now() - start < std::chrono::seconds(10); ++frame) {
        // The deadline is counted from the start, not from the last wake-up, so late wake-ups do
        // not add up and the reads stay at 60 Hz on average.
        std::this_thread::sleep_until(start + frame * period);
        bool seeked = false;
        if (Clock::now() >= nextSeek) {
            // The first seek goes forward, so the backward one after it cannot run into the start:
            // about 700 ms jumps to 1200, and 700 ms later about 1900 jumps back to 1400.
            const int32_t target = audio::musicTimeMs(music) + (forward ? 500 : -500);
            forward = !forward;
            audio::setMusicTimeMs(music, target);
            const int32_t landed = audio::musicTimeMs(music);
            worstClockLanding = std::max(worstClockLanding, std::fabs(double(landed - target)));
            // Computed from the same target and latency as the seek, this is the frame the
            // captured sound is later checked against.
            expectedLandings.push_back(audio::landingFrame(target, latency, 0));
            nextSeek += std::chrono::milliseconds(700);
            seeked = true;
            // The jump itself must not count as a step, so the comparison starts afresh from the
            // read made just after the seek.
            previousRead = landed;
            previousAt = Clock::now();
        }
        const int32_t read = audio::musicTimeMs(music);
        const auto at = Clock::now();
        if (read < previousRead) ++backward;
        if (!seeked) {
            const double steadyMs = std::chrono::duration<double, std::milli>(at - previousAt).count();
            // Reads are whole milliseconds, so even a perfect clock shows some error: a step of 17
            // ms over 16.667 ms of steady time counts as 0.333.
            stepErrors.push_back(std::fabs(double(read - previousRead) - steadyMs));
        }
        previousRead = read;
        previousAt = at;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The stream holds a pointer to the local capture, so it has to be detached before this
    // function returns.
    audio::setOutputCapture(music, nullptr, nullptr);
    audio::stopMusic(music);

    // Each break in the index sequence against the frame its seek asked for.
    std::vector<int64_t> landings;
    // decodeIndex gives -1 or an index, so -2 matches no value and the first numbered frame, at
    // the beginning or after silence, counts as a landing.
    int64_t expectedNext = -2;
    for (size_t i = 0; i + 1 < capture.frames.size(); i += 2) {
        const int64_t value = decodeIndex(&capture.frames[i]);
        // Frames 100, 101, 102, 5000 give the landings 100 and 5000.
        if (value >= 0 && value != expectedNext) landings.push_back(value);
        expectedNext = value >= 0 ? value + 1 : -2;
    }
    int64_t worstLanding = 0;
    // Landings are paired with seeks by their order; whatever the longer list has beyond the
    // shorter one is left out.
    const size_t compared = std::min(landings.size(), expectedLandings.size());
    for (size_t i = 0; i < compared; ++i)
        worstLanding = std::max<int64_t>(worstLanding, std::llabs(landings[i] - expectedLandings[i]));

    std::printf("clock: %zu reads at 60 Hz over 10 s, %zu seeks of 500 ms every 700 ms\n", stepErrors.size(),
                expectedLandings.size() - 1);
    std::printf("  step error against the steady clock: p50 %.3f ms, p99 %.3f ms, max %.3f ms (target p99 <= 1, max <= 3;"
                " reads are whole ms)\n",
                percentile(stepErrors, 0.5), percentile(stepErrors, 0.99), percentile(stepErrors, 1.0));
    std::printf("  backward steps: %d (target 0)\n", backward);
    std::printf("  read right after a seek minus its target: max %.0f ms (target 0)\n", worstClockLanding);
    std::printf("  sound landing (WAV): %zu of %zu seeks found, worst %lld frames off (target 0)\n", compared,
                expectedLandings.size(), static_cast<long long>(worstLanding));
}

// Module seeks: where the played sound best matches a decode from the start.
void moduleRun(audio::MusicStream& music, const char* path) {
    if (!audio::openMusic(music, path)) return;
    const int32_t duration = audio::musicDurationMs(music);
    std::vector<int16_t> reference;
    int64_t worstLag = 0;
    int seeks = 0;
    // Spreads up to six targets over the module and keeps 2 s clear of its end: 70 s gives 3210,
    // 13210 and so on to 53210 ms. A module of 5210 ms or less gets no seek.
    for (int32_t target = 3210; target + 2000 < duration && seeks < 6; target += duration / 7, ++seeks) {
        // A fresh capture for each target keeps the sound of earlier seeks out of the search
        // below.
        Capture capture;
        audio::setOutputCapture(music, Capture::record, &capture);
        audio::playMusicFromStart(music);
        audio::setMusicTimeMs(music, target);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        audio::setOutputCapture(music, nullptr, nullptr);
        audio::stopMusic(music);
        const int64_t landing = audio::landingFrame(target, audio::outputLatencyFrames(music), 0);
        size_t at = 0;
        while (at < capture.positions.size() && capture.positions[at] != landing) ++at;
        // Without a buffer that begins exactly at the landing frame there is nothing to line up,
        // so this target is passed over.
        if (at == capture.positions.size()) continue;
        // Rendering from 0 makes the index in reference the absolute frame number. The extra
        // second leaves room for late matches: 8820 + 4096 frames are about 293 ms at 44100 Hz.
        audio::renderMusicRange(music, 0, target + 1000, reference);
        const int16_t* played = &capture.frames[size_t(2 * capture.starts[at])];
        const int64_t compare = 4096;
        if (int64_t(capture.frames.size() / 2) - capture.starts[at] < compare) continue;
        double best = 1e300;
        int64_t bestLag = 0;
        // Slides the played sound over the reference, up to 200 ms either way at 44100 Hz, and
        // keeps the lag with the smallest sum of squared differences.
        for (int64_t lag = -8820; lag <= 8820; ++lag) {
            double error = 0.0;
            // Runs over both channels, and gives up on a lag once its error reaches the best so
            // far, which spares most of the work on poor matches.
            for (int64_t i = 0; i < 2 * compare && error < best; ++i) {
                const double d = double(played[i]) - reference[size_t(2 * (landing + lag) + i)];
                error += d * d;
            }
            if (error < best) best = error, bestLag = lag;
        }
        worstLag = std::max<int64_t>(worstLag, std::llabs(bestLag));
    }
    std::printf("module %s: %d seeks, sound landing worst %lld frames from a decode from the start"
                " (target <= one row)\n",
                path, seeks, static_cast<long long>(worstLag));
}

} // namespace

int main(int argc, char** argv) {
    audio::MusicOutput output = audio::MusicOutput::Automatic;
    if (argc > 1 && !std::strcmp(argv[1], "device")) output = audio::MusicOutput::Device;
    if (argc > 1 && !std::strcmp(argv[1], "silent")) output = audio::MusicOutput::Silent;
    const char* module = argc > 2 ? argv[2] : "/usr/share/games/tecnoballz/musics/tecnoballz.mod";

    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "demoplay-bench-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());
    const std::string path = writeIndexFile(dir, int64_t(44100) * 30);

    // The output is chosen before initMusic; the one really in use is read back afterwards and
    // printed beside the one asked for, as the two can differ.
    audio::selectMusicOutput(output);
    audio::MusicStream music;
    audio::initMusic(music);
    std::printf("output: %s (asked: %s)\n", outputName(audio::activeMusicOutput(music)), outputName(output));
    clockRun(music, path);
    if (std::filesystem::exists(module)) moduleRun(music, module);
    // The stream is closed before the folder holding the index file is removed.
    audio::closeMusic(music);
    std::filesystem::remove_all(dir);
    return 0;
}
