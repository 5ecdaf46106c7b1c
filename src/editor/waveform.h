// editor/waveform: the music's outline under the timeline's ruler: the
// lowest and highest sample (left and right mixed) of every 10 ms, and of
// every 160 ms for a view zoomed out. Decoded once, on a thread of its own,
// with the player's music decoder; the panel draws nothing of it until it is
// ready and never waits for it.
//
// Owns: nothing global; the caller's Waveform owns its thread and tables.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace editor {

inline constexpr int32_t WaveformFineMs = 10;
inline constexpr int32_t WaveformCoarseBuckets = 16; // fine buckets in a coarse one

enum class WaveformState : int { None, Decoding, Ready, Failed };

struct Waveform {
    std::atomic<int> state{static_cast<int>(WaveformState::None)};
    std::atomic<bool> cancel{false};
    std::thread worker;
    std::string path;
    std::string problem; // set with Failed, read after it
    // -32768..32767 per bucket; written by the worker, read once Ready.
    std::vector<int16_t> fineLow, fineHigh;
    std::vector<int16_t> coarseLow, coarseHigh;

    Waveform() = default;
    Waveform(const Waveform&) = delete;
    Waveform& operator=(const Waveform&) = delete;
    ~Waveform();
};

// Starts decoding path in the background (a running decode is stopped first).
void startWaveform(Waveform& waveform, const std::string& path);
// Stops and joins the worker; the tables stay as they were.
void stopWaveform(Waveform& waveform);
WaveformState waveformState(const Waveform& waveform);

// Fills the tables from interleaved stereo frames at sampleRate (what the
// worker does per chunk, here for whole buffers; tests use it directly).
void buildWaveform(Waveform& waveform, const int16_t* stereo, int64_t frames, int32_t sampleRate);

// The lowest and highest sample in [fromMs, toMs), as -1..1; false when the
// waveform is not ready or the range holds no bucket. Reads at most about
// 2 x WaveformCoarseBuckets buckets whatever the range.
bool waveformRange(const Waveform& waveform, double fromMs, double toMs, float& low, float& high);

} // namespace editor
