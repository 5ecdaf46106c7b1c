// tracks/track: the animation track, one keyframed scalar, and the small
// bounds-checked byte reader and writer its file form (and the project file's)
// goes through. Everything here is pure: no GL, no globals, no allocation
// while evaluating.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracks {

inline constexpr int MaxTrackKeys = 64;
// Bytes of a stored track before its key pairs: keyCount, trackMode, scale, repeat.
inline constexpr size_t TrackHeaderBytes = 16;
inline constexpr size_t TrackKeyBytes = 8;

enum class TrackMode : int32_t { Linear = 0, Smooth = 1, Oscillate = 2 };

// One animated scalar. A plain value, copied freely; zero until reset (a zero
// track has no keys and evaluates to 0).
// Invariant after resetTrack or readTrack: 0 <= keyCount <= MaxTrackKeys.
struct AnimTrack {
    int32_t keyCount;
    int32_t trackMode; // TrackMode; other values evaluate as Linear
    int32_t repeat;
    std::array<float, MaxTrackKeys> keyTimes;
    std::array<float, MaxTrackKeys> keyValues;
    float scale;
};

// keyCount 1, Linear, repeat 1, scale 1, all times 0.5, all values 0: evaluates to 0 everywhere.
void resetTrack(AnimTrack& track);
// A reset track whose one key has the given value (evaluates to value * scale).
void resetTrackToConstant(AnimTrack& track, float value, float scale = 1.0f);

// The track's value at position (see track.cpp for the edge rules).
float evaluateTrack(const AnimTrack& track, float position);
// The wrap step of evaluation: while x > 1, subtract 1 — in closed form, so it
// also ends where the float loop would spin forever.
float wrapTrackPosition(float x);

// Reads 4-byte little-endian values from a loaded file. The first read that
// would pass the end fails and leaves the offset where that read began.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;

    size_t remaining() const { return size - offset; }
    bool readInt32(int32_t& out);
    bool readUint32(uint32_t& out);
    bool readFloat(float& out); // bit-exact: NaN payloads survive
    bool skip(size_t bytes);
};

// Appends 4-byte little-endian values.
struct ByteWriter {
    std::vector<uint8_t>& out;
    void writeInt32(int32_t value);
    void writeUint32(uint32_t value);
    void writeFloat(float value); // bit-exact
};

struct TrackReadResult {
    bool complete = false;      // false: the data ended inside the track
    int32_t storedKeyCount = 0; // as found in the file, before clamping
};

// Reads one stored track: the header words in file order (keyCount, trackMode,
// scale, repeat), then the key pairs. A negative count reads as 0 keys; above
// MaxTrackKeys the first 64 keys are kept and the rest are read past.
// On an incomplete read `out` is partly written: read into a scratch record.
TrackReadResult readTrack(ByteReader& in, AnimTrack& out);
// Writes the stored form: 16 + 8 * keyCount bytes.
void writeTrack(ByteWriter& out, const AnimTrack& track);

} // namespace tracks
