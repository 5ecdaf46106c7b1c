// Audio test fixtures: generated music files written with libsndfile into a
// temporary directory, and an in-process capture of what the output plays.
#pragma once
#include "audio/music_decoder.h"
#include "audio/music_stream.h"
#include "audio/music_stream_internal.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio_fixtures {

inline std::string tempDir() {
    static std::string dir;
    if (dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "demoplay-audio-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

inline std::string tempPath(const std::string& name) { return tempDir() + "/" + name; }

// A frame that carries its own index: left = low 15 bits, right = 0x4000 | the rest,
// so silence (0, 0) is never a music frame.
inline void encodeIndex(int64_t index, int16_t* frame) {
    frame[0] = static_cast<int16_t>(index & 0x7FFF);
    frame[1] = static_cast<int16_t>(0x4000 | ((index >> 15) & 0x3FFF));
}
// -1 for silence, -2 for anything that is neither.
inline int64_t decodeIndex(const int16_t* frame) {
    if (frame[0] == 0 && frame[1] == 0) return -1;
    if ((frame[1] & 0x4000) == 0 || frame[0] < 0) return -2;
    return (int64_t(frame[1] & 0x3FFF) << 15) | frame[0];
}

// Writes interleaved 16-bit frames; format is e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline bool writeShorts(const std::string& path, int format, int rate, int channels, const std::vector<int16_t>& data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / channels);
    const bool ok = sf_writef_short(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}

inline bool writeFloats(const std::string& path, int format, int rate, int channels, const std::vector<float>& data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / channels);
    const bool ok = sf_writef_float(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// A 44100 Hz stereo file whose frame k encodes k.
inline std::string indexFile(const std::string& name, int format, int64_t frames) {
    const std::string path = tempPath(name);
    std::vector<int16_t> data(static_cast<size_t>(frames) * 2);
    for (int64_t k = 0; k < frames; ++k) encodeIndex(k, &data[static_cast<size_t>(2 * k)]);
    EXPECT_TRUE(writeShorts(path, format, audio::MusicSampleRate, 2, data)) << path;
    return path;
}

// Music-like content: two sines and a slow sweep, never silent for long.
inline std::vector<float> toneContent(int rate, int channels, double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (int64_t k = 0; k < frames; ++k) {
        const double t = double(k) / rate;
        for (int c = 0; c < channels; ++c)
            data[size_t(k * channels + c)] = float(0.3 * std::sin(2 * M_PI * (220.0 + 40 * c) * t) +
                                                   0.2 * std::sin(2 * M_PI * (500.0 + 300.0 * t) * t));
    }
    return data;
}

// Everything the output played, buffer by buffer, with the positions it reported.
struct Capture {
    std::mutex mutex;
    std::vector<int16_t> frames;          // interleaved stereo
    std::vector<int64_t> bufferStarts;    // index (in frames) into `frames` of each buffer
    std::vector<int64_t> bufferPositions; // the first frame's position, or NotPlayingFrame

    static void record(void* user, const int16_t* stereo, int32_t count, int64_t firstFrame) {
        auto* capture = static_cast<Capture*>(user);
        std::lock_guard<std::mutex> lock(capture->mutex);
        capture->bufferStarts.push_back(int64_t(capture->frames.size() / 2));
        capture->bufferPositions.push_back(firstFrame);
        capture->frames.insert(capture->frames.end(), stereo, stereo + 2 * count);
    }
    int64_t frameCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return int64_t(frames.size() / 2);
    }
    // Waits until `more` further frames have been played (at most 10 s).
    void waitFrames(int64_t more) {
        const int64_t target = frameCount() + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frameCount() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(frameCount(), target) << "the output stopped consuming";
    }
};

// One run of the index sequence: `first` is the index (or -1 for silence), `length` frames long.
struct IndexRun {
    int64_t first;
    int64_t length;
};

// Splits captured frames into runs of consecutive indices and runs of silence.
inline std::vector<IndexRun> indexRuns(const std::vector<int16_t>& frames) {
    std::vector<IndexRun> runs;
    int64_t expected = -3;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        const int64_t value = decodeIndex(&frames[i]);
        const bool continues = !runs.empty() && ((value == -1 && expected == -1) || (value >= 0 && value == expected));
        if (continues) {
            ++runs.back().length;
        } else {
            runs.push_back({value, 1});
        }
        expected = value >= 0 ? value + 1 : value;
    }
    return runs;
}

// A started stream on the given output, closed at the end of the scope.
struct OpenStream {
    audio::MusicStream music;
    explicit OpenStream(audio::MusicOutput output) {
        audio::selectMusicOutput(output);
        audio::initMusic(music);
    }
    ~OpenStream() { audio::closeMusic(music); }
};

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace audio_fixtures
