// tracks/track: evaluation, reset and the stored form of animation tracks.
#include "tracks/track.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/numeric.h"

namespace tracks {

void resetTrack(AnimTrack& track) {
    track.keyCount = 1;
    track.trackMode = static_cast<int32_t>(TrackMode::Linear);
    track.repeat = 1;
    track.keyTimes.fill(0.5f);
    track.keyValues.fill(0.0f);
    track.scale = 1.0f;
}

void resetTrackToConstant(AnimTrack& track, float value, float scale) {
    resetTrack(track);
    track.keyValues[0] = value;
    track.scale = scale;
}

// "While x > 1, subtract 1" in closed form. Below 2^24 every float step x - 1
// is exact, so the loop ends at x - (ceil(x) - 1), which lies in (0, 1] and is
// exactly representable. Above 2^24 + 2 (and at infinity) the float loop
// never ends, because x - 1 rounds back to x; there every finite float is a
// whole number, and whole numbers land on 1, so 1 is the value we take.
// NaN and x <= 1 are left as they are.
float wrapTrackPosition(float x) {
    if (!(x > 1.0f)) return x;
    constexpr float LastExactWrap = 16777218.0f; // 2^24 + 2: the largest x the loop finishes from
    if (x > LastExactWrap) return 1.0f;
    const float ceiling = std::ceil(x);
    return (x - ceiling) + 1.0f;
}

namespace {

constexpr double DegreesPerRadianDivisor = render::RadiansPerDegreeDivisor;

// The neighbour search, defined for any key order, in one pass over the keys
// with lo = 0 and hi = count - 1 at the start:
//   if time(i) <= x and time(i) > time(lo), lo = i;
//   if time(i) >= x and time(i) < time(hi), hi = i.
// Among equal times the earlier index is kept for lo, and hi leaves the last
// key only for a strictly smaller time.
struct Neighbours {
    int lo;
    int hi;
};

template <int Stride>
Neighbours searchInOrder(const float* times, int count, float x) {
    Neighbours n{0, count - 1};
    float tLo = times[0];
    float tHi = times[(count - 1) * Stride];
    for (int i = 0; i < count; ++i) {
        const float t = times[i * Stride];
        if (t <= x && t > tLo) {
            n.lo = i;
            tLo = t;
        }
        if (t >= x && t < tHi) {
            n.hi = i;
            tHi = t;
        }
    }
    return n;
}

// Four lanes of floats and of ints (GCC and Clang vector extensions).
using Lanes = float __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));

// Keys i .. i+3; those from count on read as NaN, which no comparison takes.
// Only keys below count are read.
template <int Stride>
inline Lanes loadKeys(const float* times, int i, int count) {
    if (i + 4 <= count) {
        Lanes a;
        std::memcpy(&a, times + i * Stride, sizeof a);
        if constexpr (Stride == 1) {
            return a;
        } else {
            // Keys i .. i+3 of a half-track are elements 0, 2, 4, 6 from times + 2i.
            Lanes b;
            std::memcpy(&b, times + i * Stride + 3, sizeof b);
            return __builtin_shufflevector(a, b, 0, 2, 5, 7);
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Lanes t = {nan, nan, nan, nan};
    for (int k = 0; k < 4 && i + k < count; ++k) t[k] = times[(i + k) * Stride];
    return t;
}

// The same answer, faster when the times ascend strictly (the usual case):
// then the keys at or before x are a prefix of `atMost` keys and those before
// x a prefix of `below` keys, so lo = atMost - 1 (0 when there is none) and
// hi = below (the last key when every key is before x). The counts and the
// order test have no chain of dependent compares and run four keys at a time;
// any other order (NaN times included) and a NaN position take the single pass.
template <int Stride>
Neighbours findNeighbours(const float* times, int count, float x) {
    const Lanes xs = {x, x, x, x};
    const LaneInts counts = {count, count, count, count};
    const LaneInts four = {4, 4, 4, 4};
    LaneInts next = {1, 2, 3, 4}; // index of the key after each lane's key
    LaneInts atMost = {0, 0, 0, 0};
    LaneInts below = {0, 0, 0, 0};
    LaneInts unordered = {0, 0, 0, 0};
    Lanes t = loadKeys<Stride>(times, 0, count);
    for (int i = 0; i < count; i += 4) {
        const Lanes following = loadKeys<Stride>(times, i + 4, count);
        const Lanes after = __builtin_shufflevector(t, following, 1, 2, 3, 4);
        atMost -= t <= xs; // a true comparison is -1
        below -= t < xs;
        unordered |= (next < counts) & ~(t < after);
        next += four;
        t = following;
    }
    if ((unordered[0] | unordered[1] | unordered[2] | unordered[3]) || std::isnan(x))
        return searchInOrder<Stride>(times, count, x);
    const int keysAtMost = atMost[0] + atMost[1] + atMost[2] + atMost[3];
    const int keysBelow = below[0] + below[1] + below[2] + below[3];
    return {keysAtMost > 0 ? keysAtMost - 1 : 0, keysBelow < count ? keysBelow : count - 1};
}

// Linear or Smooth over keys[0], keys[stride], ... (count of them) at the
// already wrapped x. Stride 2 walks one half of an Oscillate track in place.
// lo == hi (x on a key, before the first, after the last, a single key) gives
// that key's value. Two keys with equal times that are not the same index
// would divide by zero: we step there instead, vLo before the shared time and
// vHi from it on.
float interpolateKeys(const float* times, const float* values, int stride, int count, bool smooth, float x) {
    const Neighbours n = stride == 1 ? findNeighbours<1>(times, count, x) : findNeighbours<2>(times, count, x);
    const float vHi = values[n.hi * stride];
    if (n.lo == n.hi) return vHi;
    const float vLo = values[n.lo * stride];
    const float tLo = times[n.lo * stride];
    const float tHi = times[n.hi * stride];
    if (tHi == tLo) return x < tHi ? vLo : vHi;
    const double span = static_cast<double>(tHi) - tLo;
    const double along = static_cast<double>(x) - tLo;
    if (!smooth) return static_cast<float>(vLo + along * (static_cast<double>(vHi) - vLo) / span);
    const double u = along / span;
    const double angle = (u * 180.0 - 90.0) / DegreesPerRadianDivisor;
    return static_cast<float>(vLo + (0.5 * std::sin(angle) + 0.5) * (static_cast<double>(vHi) - vLo));
}

// Local position: repeat x position rounded to float, then wrapped.
float localPosition(int32_t repeat, float position) {
    return wrapTrackPosition(static_cast<float>(static_cast<double>(repeat) * position));
}

} // namespace

// Modes: 1 Smooth, 2 Oscillate, anything else (negative, 0, 3 and above) Linear.
// keyCount <= 0 gives 0 without the scale.
float evaluateTrack(const AnimTrack& track, float position) {
    assert(track.keyCount <= MaxTrackKeys && "a track holds at most 64 keys");
    const int count = std::min<int32_t>(track.keyCount, MaxTrackKeys);
    const float x = localPosition(track.repeat, position);
    if (count <= 0) return 0.0f;
    float value;
    if (track.trackMode == static_cast<int32_t>(TrackMode::Oscillate)) {
        // Two half-tracks, even and odd keys, count / 2 keys each, Linear, the same
        // repeat, scale 1, evaluated at the wrapped x (so repeat applies twice).
        // With an odd count the last even key lies beyond the half's count.
        const int half = count / 2;
        float a = 0.0f;
        float b = 0.0f;
        if (half > 0) {
            const float halfX = localPosition(track.repeat, x);
            a = interpolateKeys(&track.keyTimes[0], &track.keyValues[0], 2, half, false, halfX);
            b = interpolateKeys(&track.keyTimes[1], &track.keyValues[1], 2, half, false, halfX);
        }
        const double swing = std::sin(static_cast<double>(x) * 1280.0 / DegreesPerRadianDivisor);
        value = static_cast<float>(a + (static_cast<double>(a) - b) * swing);
    } else {
        const bool smooth = track.trackMode == static_cast<int32_t>(TrackMode::Smooth);
        value = interpolateKeys(track.keyTimes.data(), track.keyValues.data(), 1, count, smooth, x);
    }
    return value * track.scale;
}

bool ByteReader::readUint32(uint32_t& out) {
    if (remaining() < 4) return false;
    const uint8_t* p = data + offset;
    out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
          static_cast<uint32_t>(p[3]) << 24;
    offset += 4;
    return true;
}

bool ByteReader::readInt32(int32_t& out) {
    uint32_t bits;
    if (!readUint32(bits)) return false;
    out = static_cast<int32_t>(bits);
    return true;
}

bool ByteReader::readFloat(float& out) {
    uint32_t bits;
    if (!readUint32(bits)) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool ByteReader::skip(size_t bytes) {
    if (remaining() < bytes) return false;
    offset += bytes;
    return true;
}

void ByteWriter::writeUint32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void ByteWriter::writeInt32(int32_t value) { writeUint32(static_cast<uint32_t>(value)); }

void ByteWriter::writeFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeUint32(bits);
}

TrackReadResult readTrack(ByteReader& in, AnimTrack& out) {
    TrackReadResult result;
    if (!in.readInt32(result.storedKeyCount) || !in.readInt32(out.trackMode) || !in.readFloat(out.scale) ||
        !in.readInt32(out.repeat))
        return result;
    out.keyCount = std::clamp<int32_t>(result.storedKeyCount, 0, MaxTrackKeys);
    for (int i = 0; i < out.keyCount; ++i)
        if (!in.readFloat(out.keyTimes[i]) || !in.readFloat(out.keyValues[i])) return result;
    if (result.storedKeyCount > MaxTrackKeys) {
        const size_t excess = static_cast<size_t>(result.storedKeyCount - MaxTrackKeys) * TrackKeyBytes;
        if (!in.skip(excess)) return result;
    }
    result.complete = true;
    return result;
}

void writeTrack(ByteWriter& out, const AnimTrack& track) {
    assert(track.keyCount >= 0 && track.keyCount <= MaxTrackKeys && "a track holds 0 to 64 keys");
    const int count = std::clamp<int32_t>(track.keyCount, 0, MaxTrackKeys);
    out.writeInt32(count);
    out.writeInt32(track.trackMode);
    out.writeFloat(track.scale);
    out.writeInt32(track.repeat);
    for (int i = 0; i < count; ++i) {
        out.writeFloat(track.keyTimes[i]);
        out.writeFloat(track.keyValues[i]);
    }
}

} // namespace tracks
