// editor/waveform: background decode into min/max buckets.
#include "editor/waveform.h"

#include "audio/music_decoder.h"

#include <algorithm>
#include <cmath>

namespace editor {

namespace {

// The 64-bit widening comes before the multiplication, so the product cannot overflow. The
// division drops any remainder: a rate of 44100 would give 441 frames per bucket.
constexpr int64_t FramesPerFineBucket = int64_t{audio::MusicSampleRate} * WaveformFineMs / 1000;

// The buckets collected so far, extended as frames come.
struct Accumulator {
    Waveform& out;
    int64_t framesPerBucket;
    int64_t inBucket = 0;
    // The extremes start inverted, so the first sample of a bucket replaces both of them.
    int16_t low = INT16_MAX, high = INT16_MIN;

    void add(const int16_t* stereo, int64_t frames) {
        for (int64_t i = 0; i < frames; ++i) {
            // The sum is taken in 32 bits because two 16-bit samples can exceed the 16-bit range.
            // Their average always fits back, and the division truncates towards zero: -3 and 0
            // give -1.
            const auto mixed = static_cast<int16_t>((static_cast<int32_t>(stereo[2 * i]) + stereo[2 * i + 1]) / 2);
            low = std::min(low, mixed);
            high = std::max(high, mixed);
            // inBucket survives between calls, so a bucket may start in one chunk and fill up in
            // the next.
            if (++inBucket == framesPerBucket) flush();
        }
    }
    void flush() {
        // A final flush after an exact number of buckets must add nothing. Otherwise the inverted
        // start values would be stored as a bucket.
        if (inBucket == 0) return;
        out.fineLow.push_back(low);
        out.fineHigh.push_back(high);
        inBucket = 0;
        low = INT16_MAX;
        high = INT16_MIN;
    }
};

void buildCoarse(Waveform& w) {
    // Rounds up so that a partial group gets its own bucket: 33 fine buckets give (33 + 15) / 16 =
    // 3 coarse ones, the last covering a single fine bucket.
    const size_t n = (w.fineLow.size() + WaveformCoarseBuckets - 1) / WaveformCoarseBuckets;
    w.coarseLow.assign(n, INT16_MAX);
    w.coarseHigh.assign(n, INT16_MIN);
    for (size_t i = 0; i < w.fineLow.size(); ++i) {
        const size_t c = i / WaveformCoarseBuckets;
        w.coarseLow[c] = std::min(w.coarseLow[c], w.fineLow[i]);
        w.coarseHigh[c] = std::max(w.coarseHigh[c], w.fineHigh[i]);
    }
}

void decode(Waveform* w) {
    audio::MusicDecoder decoder;
    char reason[128] = "";
    if (!audio::openMusicDecoder(decoder, w->path.c_str(), reason, sizeof reason)) {
        // The text is written before the release store, so a thread that reads Failed through
        // waveformState also sees the finished message.
        w->problem = w->path + ": " + reason;
        w->state.store(static_cast<int>(WaveformState::Failed), std::memory_order_release);
        return;
    }
    Accumulator acc{*w, FramesPerFineBucket};
    std::vector<int16_t> chunk(static_cast<size_t>(audio::DecodeChunkFrames) * 2);
    // The flag is polled once per chunk, so stopping waits for the chunk in progress. Relaxed
    // order is enough because the flag publishes no other data.
    while (!w->cancel.load(std::memory_order_relaxed)) {
        const int32_t got = audio::readMusicDecoder(decoder, chunk.data(), audio::DecodeChunkFrames);
        acc.add(chunk.data(), got);
        // A short read counts as the end of the music. Its frames were already added above.
        if (got < audio::DecodeChunkFrames || decoder.ended) break;
    }
    acc.flush();
    audio::closeMusicDecoder(decoder);
    // A cancelled decode leaves the state at Decoding and the fine tables partly filled.
    // stopWaveform resets the state after the join.
    if (w->cancel.load()) return;
    buildCoarse(*w);
    w->state.store(static_cast<int>(WaveformState::Ready), std::memory_order_release);
}

bool rangeOf(const std::vector<int16_t>& lows, const std::vector<int16_t>& highs, double first, double last,
             float& low, float& high) {
    // Buckets touched only in part count in full: 1.2 to 2.5 covers buckets 1 and 2.
    const auto from = static_cast<int64_t>(std::max(0.0, std::floor(first)));
    const auto to = std::min(static_cast<int64_t>(std::ceil(last)), static_cast<int64_t>(lows.size()));
    if (to <= from) return false;
    int16_t lo = INT16_MAX, hi = INT16_MIN;
    for (int64_t i = from; i < to; ++i) {
        lo = std::min(lo, lows[static_cast<size_t>(i)]);
        hi = std::max(hi, highs[static_cast<size_t>(i)]);
    }
    low = lo / 32768.0f;
    high = hi / 32768.0f;
    return true;
}

} // namespace

// The worker holds a pointer to this object, and destroying a joinable std::thread ends the
// program, so the join must come first.
Waveform::~Waveform() { stopWaveform(*this); }

void stopWaveform(Waveform& w) {
    w.cancel = true;
    if (w.worker.joinable()) w.worker.join();
    // Lowered only after the join. Any earlier, the worker could miss the request and decode to
    // the end.
    w.cancel = false;
    if (waveformState(w) == WaveformState::Decoding) w.state = static_cast<int>(WaveformState::None);
}

void startWaveform(Waveform& w, const std::string& path) {
    // The old worker must be gone before the tables are cleared and its thread object is assigned
    // again.
    stopWaveform(w);
    w.path = path;
    w.problem.clear();
    w.fineLow.clear();
    w.fineHigh.clear();
    w.coarseLow.clear();
    w.coarseHigh.clear();
    // Set before the thread exists; set afterwards, it could overwrite the Ready or Failed of a
    // quick worker.
    w.state = static_cast<int>(WaveformState::Decoding);
    w.worker = std::thread(decode, &w);
}

WaveformState waveformState(const Waveform& w) {
    return static_cast<WaveformState>(w.state.load(std::memory_order_acquire));
}

// Works on the caller's thread and writes the tables the worker writes, so no decode may be
// running on w.
void buildWaveform(Waveform& w, const int16_t* stereo, int64_t frames, int32_t sampleRate) {
    w.fineLow.clear();
    w.fineHigh.clear();
    // A rate below 100 would round to 0 frames, a count that add never reaches, so one frame is
    // the minimum.
    Accumulator acc{w, std::max<int64_t>(1, int64_t{sampleRate} * WaveformFineMs / 1000)};
    acc.add(stereo, frames);
    acc.flush();
    buildCoarse(w);
    w.state = static_cast<int>(WaveformState::Ready);
}

bool waveformRange(const Waveform& w, double fromMs, double toMs, float& low, float& high) {
    // Written as a negated comparison so that a NaN bound is refused as well.
    if (waveformState(w) != WaveformState::Ready || !(toMs > fromMs)) return false;
    const double first = fromMs / WaveformFineMs, last = toMs / WaveformFineMs;
    // Up to 32 fine buckets (320 ms) are read exactly. A longer range uses the coarse tables,
    // whose edges widen to whole 160 ms steps: 0 to 1600 ms reads 10 coarse buckets instead of 160
    // fine ones.
    if (last - first <= 2.0 * WaveformCoarseBuckets) return rangeOf(w.fineLow, w.fineHigh, first, last, low, high);
    return rangeOf(w.coarseLow, w.coarseHigh, first / WaveformCoarseBuckets, last / WaveformCoarseBuckets, low, high);
}

} // namespace editor
