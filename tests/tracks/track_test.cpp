// Track evaluation, the wrap rule and the stored form.
#include "tracks/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using tracks::AnimTrack;
using tracks::evaluateTrack;
using tracks::TrackMode;

namespace {

// The track is reset first, so the slots past the given keys and the fields not set here hold
// their reset values. Times and values go into two parallel tables under the same index, in the
// order given. Nothing is sorted, because several tests depend on unsorted keys. The list must fit
// the track's tables.
AnimTrack makeTrack(std::vector<std::pair<float, float>> keys, int32_t mode = 0, int32_t repeat = 1,
                    float scale = 1.0f) {
    AnimTrack track;
    tracks::resetTrack(track);
    track.keyCount = static_cast<int32_t>(keys.size());
    track.trackMode = mode;
    track.repeat = repeat;
    track.scale = scale;
    for (size_t i = 0; i < keys.size(); ++i) {
        track.keyTimes[i] = keys[i].first;
        track.keyValues[i] = keys[i].second;
    }
    return track;
}

constexpr int32_t Linear = static_cast<int32_t>(TrackMode::Linear);
constexpr int32_t Smooth = static_cast<int32_t>(TrackMode::Smooth);
constexpr int32_t Oscillate = static_cast<int32_t>(TrackMode::Oscillate);

const double pi = std::acos(-1.0);

struct EvalCase {
    const char* what;
    AnimTrack track;
    float position;
    double expected;
    // Zero selects an exact comparison after expected is rounded to float, the type evaluateTrack
    // returns. Any other number is an absolute distance, used where a sine or an inexact decimal
    // enters the result.
    double tolerance; // 0: exact
};

TEST(EvaluateTrack, TableOfCases) {
    AnimTrack reset;
    tracks::resetTrack(reset);
    // The ramp gives 10 * x, so at 0.25 the linear result is exactly 2.5 and can be compared
    // without a tolerance.
    const auto ramp = [](int32_t mode, int32_t repeat = 1) { return makeTrack({{0, 0}, {1, 10}}, mode, repeat); };
    const AnimTrack pair = makeTrack({{0.2f, 1}, {0.6f, 3}});
    // Oscillate mode takes the even keys as curve A and the odd ones as curve B. Here A is 0 and B
    // is 1 throughout, so A + (A - B) * sin leaves just -sin. At x = 0.25 the angle is 0.25 * 1280
    // = 320 degrees.
    const AnimTrack oscillating = makeTrack({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, Oscillate);
    AnimTrack empty = makeTrack({}, Linear, 1, 7.0f);

    // The position is multiplied by repeat and then wrapped. With repeat 2, 0.75 becomes 1.5 and
    // wraps to 0.5, while 1.0 becomes 2 and stops at 1, because the wrap subtracts only while x is
    // above 1. Repeat -1 at 0.25 gives x = -0.25, which is not wrapped: from (-1, -4) to (0, 0)
    // that is -4 + 0.75 * 4 = -1. In the unsorted row the result is 8 + (0.3 - 0.8) * (5 - 8) /
    // (0.5 - 0.8) = 3.
    const EvalCase cases[] = {
        {"reset track at 0", reset, 0.0f, 0.0, 0},
        {"reset track at 0.77", reset, 0.77f, 0.0, 0},
        {"reset track at -3", reset, -3.0f, 0.0, 0},
        {"reset track at 12.5", reset, 12.5f, 0.0, 0},
        {"one key, scale 2, linear", makeTrack({{0.3f, 5}}, Linear, 1, 2), 0.9f, 10.0, 0},
        {"one key, scale 2, smooth", makeTrack({{0.3f, 5}}, Smooth, 1, 2), 0.1f, 10.0, 0},
        {"one key, scale 2, on the key", makeTrack({{0.3f, 5}}, Smooth, 1, 2), 0.3f, 10.0, 0},
        {"linear ramp at 0.25", ramp(Linear), 0.25f, 2.5, 0},
        {"smooth ramp at 0.25", ramp(Smooth), 0.25f, 10 * (1 - std::cos(pi / 4)) / 2, 1e-5},
        {"linear ramp at 0.5", ramp(Linear), 0.5f, 5.0, 0},
        {"smooth ramp at 0.5", ramp(Smooth), 0.5f, 5.0, 1e-6},
        {"smooth ramp near its start is flat", ramp(Smooth), 0.01f, 10 * (1 - std::cos(pi * 0.01)) / 2, 1e-5},
        {"before the first key", pair, 0.1f, 1.0, 0},
        {"after the last key", pair, 0.9f, 3.0, 0},
        {"exactly on the last key", pair, 0.6f, 3.0, 0},
        {"exactly on the first key", pair, 0.2f, 1.0, 0},
        {"repeat 2 wraps 1.5 to 0.5", ramp(Linear, 2), 0.75f, 5.0, 0},
        {"repeat 2: x = 2 lands on 1, not 0", ramp(Linear, 2), 1.0f, 10.0, 0},
        {"repeat 0 evaluates at x = 0", ramp(Linear, 0), 0.8f, 0.0, 0},
        {"repeat 0 before the first key", makeTrack({{0.2f, 1}, {0.6f, 3}}, Linear, 0), 0.5f, 1.0, 0},
        {"negative position is not wrapped", ramp(Linear), -0.5f, 0.0, 0},
        {"negative repeat gives a negative x", makeTrack({{-1, -4}, {0, 0}}, Linear, -1), 0.25f, -1.0, 0},
        {"no keys: 0 whatever the scale", empty, 0.5f, 0.0, 0},
        {"oscillate, one key: both halves empty", makeTrack({{0.5f, 9}}, Oscillate, 1, 3), 0.4f, 0.0, 0},
        {"oscillate around A toward B", oscillating, 0.25f, -std::sin(320.0 * pi / 180.0), 1e-5},
        {"oscillate at x = 0 is the centre", oscillating, 0.0f, 0.0, 1e-7},
        // mode 3 and above, and negative modes, evaluate as Linear
        {"mode 3 as linear", ramp(3), 0.25f, 2.5, 0},
        {"mode 77 as linear", ramp(77), 0.25f, 2.5, 0},
        {"mode -1 as linear", ramp(-1), 0.25f, 2.5, 0},
        // Unsorted keys follow the search rule literally: lo never moves to a
        // smaller time than key 0's, so this extrapolates from keys 0 and 2.
        {"unsorted keys", makeTrack({{0.8f, 8}, {0.2f, 2}, {0.5f, 5}}), 0.3f, 3.0, 1e-5},
        // Equal key times: a step, the earlier value before the time, the later from it on.
        {"equal times, x on them", makeTrack({{0.5f, 1}, {0.5f, 2}}), 0.5f, 2.0, 0},
        {"equal times, x before", makeTrack({{0.5f, 1}, {0.5f, 2}}), 0.1f, 1.0, 0},
        {"equal times, x after", makeTrack({{0.5f, 1}, {0.5f, 2}}), 0.9f, 2.0, 0},
        {"equal times, smooth", makeTrack({{0.5f, 1}, {0.5f, 2}}, Smooth), 0.9f, 2.0, 0},
        // Sorted duplicates: the search lands on the earlier of the two at the shared time.
        {"sorted duplicate at its time", makeTrack({{0, 0}, {0.5f, 1}, {0.5f, 2}, {1, 3}}), 0.5f, 1.0, 0},
        {"sorted duplicate after it", makeTrack({{0, 0}, {0.5f, 1}, {0.5f, 2}, {1, 3}}), 0.75f, 2.0, 1e-6},
        // Positions where the plain wrap loop would never end.
        {"huge position", ramp(Linear), 1e30f, 10.0, 0},
        {"infinite position", ramp(Linear), std::numeric_limits<float>::infinity(), 10.0, 0},
        {"huge repeat", ramp(Linear, std::numeric_limits<int32_t>::max()), 0.5f, 10.0, 0},
        {"wrap just above 2^24", ramp(Linear), 16777217.5f, 10.0, 0},
    };
    for (const EvalCase& c : cases) {
        const float value = evaluateTrack(c.track, c.position);
        if (c.tolerance == 0)
            EXPECT_EQ(value, static_cast<float>(c.expected)) << c.what;
        else
            EXPECT_NEAR(value, c.expected, c.tolerance) << c.what;
    }
}

TEST(EvaluateTrack, OscillateRunsRepeatAgainInsideTheHalves) {
    // A = (0, 0), (1, 10); B = (0, 0), (1, 0). repeat 2 at 0.3: x = 0.6, the
    // halves see wrap(1.2) = 0.2, so A = 2 and B = 0.
    const AnimTrack track = makeTrack({{0, 0}, {0, 0}, {1, 10}, {1, 0}}, Oscillate, 2, 1.0f);
    // The subtraction is done in float so that halfX carries the same rounding error as the wrap,
    // which a literal 0.2f would not.
    const float halfX = 1.2f - 1.0f;
    const double a = 10.0 * halfX;
    // B is 0, so A - B is just A. The angle uses the outer x of 0.6, not the halves' 0.2: 0.6 *
    // 1280 = 768 degrees, the same as 48, which gives about 2 + 2 * 0.743 = 3.49.
    const double expected = a + a * std::sin(0.6f * 1280.0 / 57.29577951308232);
    EXPECT_NEAR(evaluateTrack(track, 0.3f), expected, 1e-5);
}

TEST(EvaluateTrack, OscillateIgnoresTheOddLastKeyAndAppliesScale) {
    AnimTrack four = makeTrack({{0, 1}, {0, 3}, {1, 2}, {1, 6}}, Oscillate, 1, 2.0f);
    AnimTrack five = four;
    // Five keys still make halves of 5 / 2 = 2 keys. Index 4 is even and would fall to curve A if
    // the division rounded up, and its value of 1000 would then show in the result.
    five.keyCount = 5;
    five.keyTimes[4] = 0.5f;
    five.keyValues[4] = 1000.0f;
    for (float p : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
        EXPECT_EQ(evaluateTrack(five, p), evaluateTrack(four, p)) << p;
        // scale applies once, to the combined value
        AnimTrack unscaled = four;
        unscaled.scale = 1.0f;
        // Scaling both halves and then the sum would give a factor of 4 here instead of 2.
        EXPECT_FLOAT_EQ(evaluateTrack(four, p), 2.0f * evaluateTrack(unscaled, p)) << p;
    }
}

TEST(EvaluateTrack, SixtyFourUnsortedKeysMatchTheSortedSearch) {
    // With distinct times the search picks the true neighbours whatever the order
    // only when key 0 is the earliest and the last key the latest; keep those in place.
    std::mt19937 random(7);
    std::vector<std::pair<float, float>> keys;
    // The times i / 63 are distinct and run from exactly 0 to exactly 1, so each position tested
    // below lies within the keys. The fixed seed repeats the same values on every run.
    for (int i = 0; i < 64; ++i) keys.push_back({i / 63.0f, static_cast<float>(random() % 1000)});
    AnimTrack sorted = makeTrack(keys);
    // The first and last keys stay put because the search starts from them: lo moves only to a
    // later time than key 0's, and hi only to an earlier one than the last key's.
    std::shuffle(keys.begin() + 1, keys.end() - 1, random);
    AnimTrack shuffled = makeTrack(keys);
    for (int i = 0; i <= 200; ++i) {
        const float p = i / 200.0f;
        EXPECT_EQ(evaluateTrack(shuffled, p), evaluateTrack(sorted, p)) << p;
    }
}

// The evaluation rules written out plainly, one key at a time, as a reference
// for the faster search in the library.
float referenceInterpolate(const float* times, const float* values, int stride, int count, bool smooth, float x) {
    // Starting at the two ends settles positions outside the keys. With sorted times, an x before
    // the first key brings hi down to key 0, and an x past the last brings lo up to the last key.
    // Both indexes then meet and that key's value is returned.
    int lo = 0, hi = count - 1;
    for (int i = 0; i < count; ++i) {
        const float t = times[i * stride];
        // The strict comparison against the current lo keeps the first of several equal times. For
        // times 0, 0.5, 0.5, 1 and x = 0.5, lo and hi both stop at index 1, so the key at index 2
        // is not picked. A NaN time or a NaN x fails both tests and moves neither index.
        if (t <= x && t > times[lo * stride]) lo = i;
        if (t >= x && t < times[hi * stride]) hi = i;
    }
    const float tLo = times[lo * stride], tHi = times[hi * stride];
    const float vLo = values[lo * stride], vHi = values[hi * stride];
    if (lo == hi) return vHi;
    // This must come before the divisions below, since equal times would make them divide by zero.
    // A NaN x is not less than tHi and so takes the later value.
    if (tHi == tLo) return x < tHi ? vLo : vHi;
    const double u = (static_cast<double>(x) - tLo) / (static_cast<double>(tHi) - tLo);
    // The linear form multiplies before it divides and does not reuse u. The two orders can round
    // differently, and the comparison with the library is by bits.
    if (!smooth)
        return static_cast<float>(vLo + (static_cast<double>(x) - tLo) * (static_cast<double>(vHi) - vLo) /
                                            (static_cast<double>(tHi) - tLo));
    // The sine runs from -90 to 90 degrees as u goes from 0 to 1, and halving and shifting it
    // gives a weight from 0 to 1 that is flat at both ends. For u = 0.25 it is 0.5 * sin(-45
    // degrees) + 0.5 = 0.146, so a ramp to 10 gives 1.46.
    return static_cast<float>(vLo + (0.5 * std::sin((u * 180.0 - 90.0) / 57.29577951308232) + 0.5) *
                                        (static_cast<double>(vHi) - vLo));
}

float referenceEvaluate(const AnimTrack& track, float position) {
    // The product is formed in double and rounded to float once, before the wrap. Rounding at
    // another point could change the last bit and fail the bitwise comparison.
    float x = static_cast<float>(static_cast<double>(track.repeat) * position);
    x = tracks::wrapTrackPosition(x); // checked against the loop on its own below
    if (track.keyCount <= 0) return 0.0f;
    float value;
    if (track.trackMode == 2) {
        // With a single key half is 0, so a and b stay 0 and the result is 0 whatever that key's
        // value is.
        const int half = track.keyCount / 2;
        float a = 0, b = 0;
        if (half > 0) {
            // Repeat is applied a second time, to the x that is already wrapped. The halves
            // therefore see hx, while the sine below still takes x.
            const float hx = tracks::wrapTrackPosition(static_cast<float>(static_cast<double>(track.repeat) * x));
            // Stride 2 from index 0 walks the even keys and from index 1 the odd ones, each with
            // half entries. Both halves are linear.
            a = referenceInterpolate(&track.keyTimes[0], &track.keyValues[0], 2, half, false, hx);
            b = referenceInterpolate(&track.keyTimes[1], &track.keyValues[1], 2, half, false, hx);
        }
        value = static_cast<float>(a + (static_cast<double>(a) - b) * std::sin(x * 1280.0 / 57.29577951308232));
    } else {
        value = referenceInterpolate(track.keyTimes.data(), track.keyValues.data(), 1, track.keyCount,
                                     track.trackMode == 1, x);
    }
    return value * track.scale;
}

TEST(EvaluateTrack, MatchesThePlainRulesForAnyKeys) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Comparing bits tells 0 from -0, which == does not. Two NaNs count as equal whatever their
    // payloads, since NaN differs even from itself under ==.
    const auto sameFloat = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    int checked = 0;
    for (int count = 1; count <= tracks::MaxTrackKeys; ++count) {
        // Shape 0 has ascending times, 1 shuffles them including both ends, 2 draws them with many
        // ties, 3 sorts such ties, and 4 puts a NaN in one slot, which may be the first or last
        // key where the search starts.
        for (int shape = 0; shape < 5; ++shape) {
            AnimTrack track;
            tracks::resetTrack(track);
            track.keyCount = count;
            track.repeat = 1 + static_cast<int32_t>(random() % 3);
            for (int i = 0; i < count; ++i) {
                track.keyTimes[i] = static_cast<float>(i) / count;
                track.keyValues[i] = static_cast<float>(random() % 200) - 100.0f;
            }
            if (shape == 1) std::shuffle(track.keyTimes.begin(), track.keyTimes.begin() + count, random);
            if (shape == 2 || shape == 3) // times in eighths: many equal times
                for (int i = 0; i < count; ++i) track.keyTimes[i] = static_cast<float>(random() % 9) / 8.0f;
            if (shape == 3) std::sort(track.keyTimes.begin(), track.keyTimes.begin() + count); // ascending with ties
            if (shape == 4) track.keyTimes[random() % count] = std::nanf("");
            // Mode 5 stands for the values outside the three named modes, which evaluate as
            // linear.
            for (int32_t mode : {0, 1, 2, 5}) {
                track.trackMode = mode;
                for (int p = 0; p < 13; ++p) {
                    // Positions between keys, exactly on key times, and NaN.
                    float position =
                        p < 6 ? unit(random) * 1.2f - 0.1f : track.keyTimes[random() % count] / track.repeat;
                    if (p == 12) position = std::nanf("");
                    const float expected = referenceEvaluate(track, position);
                    const float got = evaluateTrack(track, position);
                    ASSERT_TRUE(sameFloat(got, expected))
                        << "count " << count << " shape " << shape << " mode " << mode << " at " << position
                        << ": " << got << " vs " << expected;
                    ++checked;
                }
            }
        }
    }
    // With 64 key counts, 5 shapes, 4 modes and 13 positions the loops make 16640 checks. The
    // bound fails the test if a change to the loops drops a good part of them.
    EXPECT_GT(checked, 15000);
}

// The wrap loop as written: while x > 1, subtract 1 in float. Returns false
// where it would never end (x - 1 rounds back to x).
bool wrapByLoop(float x, float& out) {
    while (x > 1.0f) {
        const float next = x - 1.0f;
        if (next == x) return false;
        x = next;
    }
    out = x;
    return true;
}

TEST(WrapTrackPosition, ClosedFormIsBitIdenticalToTheLoopWhereTheLoopEnds) {
    std::vector<float> xs = {0.0f, -0.0f, -1.0f, -1e30f, 0.5f, 1.0f, std::nextafter(1.0f, 2.0f), 1.5f, 2.0f,
                             2.5f, 3.0f, 1000.1f, 8388607.5f, 8388608.0f, 8388609.0f, 16777215.0f, 16777216.0f,
                             16777218.0f, 16777220.0f, 16777222.0f, 33554432.0f, 1e9f, 1e30f,
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity()};
    std::mt19937 random(42);
    // The upper limit keeps the slow loop to at most 4095 subtractions for each random value.
    std::uniform_real_distribution<float> small(1.0f, 4096.0f);
    for (int i = 0; i < 2000; ++i) xs.push_back(small(random));
    int ended = 0;
    for (float x : xs) {
        float looped;
        const float closed = tracks::wrapTrackPosition(x);
        if (wrapByLoop(x, looped)) {
            ++ended;
            // The bit comparison also requires -0.0f to come back as -0.0f, since the loop leaves
            // anything not above 1 untouched.
            EXPECT_EQ(std::bit_cast<uint32_t>(closed), std::bit_cast<uint32_t>(looped)) << x;
        } else {
            EXPECT_EQ(closed, 1.0f) << x << ": where the loop never ends, whole numbers land on 1";
        }
        if (x > 1.0f) {
            // Zero is excluded because the loop stops at the first value not above 1: a whole
            // number ends at 1 and does not go on to 0.
            EXPECT_GT(closed, 0.0f) << x;
            EXPECT_LE(closed, 1.0f) << x;
        }
    }
    // The 2000 random values all end the loop, so passing this bound also needs some of the listed
    // edge values to end it.
    EXPECT_GT(ended, 2000);
    // The loop spins from 2^24 + 4 on; the closed form still answers.
    float unused;
    EXPECT_FALSE(wrapByLoop(16777220.0f, unused));
    EXPECT_EQ(tracks::wrapTrackPosition(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE(std::isnan(tracks::wrapTrackPosition(std::numeric_limits<float>::quiet_NaN())));
}

// ---- Stored form ----------------------------------------------------------

std::vector<uint8_t> storedTrack(int32_t keyCount, int32_t mode, float scale, int32_t repeat, int pairs) {
    std::vector<uint8_t> bytes;
    tracks::ByteWriter out{bytes};
    out.writeInt32(keyCount);
    out.writeInt32(mode);
    out.writeFloat(scale);
    out.writeInt32(repeat);
    // The number of pairs is independent of the keyCount in the header, so a test can store a
    // count that does not match the data. Key i has time i and value 100 + i, which makes a
    // misplaced pair easy to recognise.
    for (int i = 0; i < pairs; ++i) {
        out.writeFloat(static_cast<float>(i));
        out.writeFloat(static_cast<float>(100 + i));
    }
    return bytes;
}

TEST(ReadTrack, HeaderInFileOrderAndInterleavedPairs) {
    const std::vector<uint8_t> bytes = storedTrack(3, 1, 2.5f, 4, 3);
    // The header is four fields of 4 bytes and each pair adds two floats, so three keys take 16 +
    // 24 = 40 bytes.
    ASSERT_EQ(bytes.size(), 16u + 8u * 3);
    tracks::ByteReader in{bytes.data(), bytes.size()};
    AnimTrack track;
    tracks::resetTrack(track);
    const tracks::TrackReadResult result = tracks::readTrack(in, track);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(track.keyCount, 3);
    EXPECT_EQ(track.trackMode, 1);
    EXPECT_EQ(track.scale, 2.5f); // scale before repeat in the file
    EXPECT_EQ(track.repeat, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(track.keyTimes[i], static_cast<float>(i));
        EXPECT_EQ(track.keyValues[i], static_cast<float>(100 + i));
    }
    EXPECT_EQ(in.offset, bytes.size());

    std::vector<uint8_t> written;
    tracks::ByteWriter out{written};
    tracks::writeTrack(out, track);
    // Writing the track back must give the same bytes, which checks the writer's field order
    // against the reader's.
    EXPECT_EQ(written, bytes);
}

TEST(ReadTrack, CountsOutsideTheTable) {
    struct Case {
        int32_t stored;
        int pairs;
        int32_t kept;
    } cases[] = {
        {0, 0, 0},    // 16 bytes, nothing more
        {-5, 0, 0},   // no pairs follow a negative count
        {64, 64, 64}, // exactly full
        {70, 70, 64}, // six pairs read past
        {std::numeric_limits<int32_t>::min(), 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = storedTrack(c.stored, 0, 1.0f, 1, c.pairs);
        // The extra byte lets the offset check below catch reading too far as well as too little.
        // For a stored count of 70 the reader must stop at 16 + 70 * 8 = 576, although it keeps
        // only 64 keys.
        bytes.push_back(0xAB); // the next block must start right here
        tracks::ByteReader in{bytes.data(), bytes.size()};
        AnimTrack track;
        tracks::resetTrack(track);
        const tracks::TrackReadResult result = tracks::readTrack(in, track);
        EXPECT_TRUE(result.complete) << c.stored;
        EXPECT_EQ(result.storedKeyCount, c.stored);
        EXPECT_EQ(track.keyCount, c.kept);
        EXPECT_EQ(in.offset, bytes.size() - 1) << c.stored;
        if (c.kept == 64) {
            EXPECT_EQ(track.keyValues[63], 163.0f);
        }
    }
}

TEST(ReadTrack, EveryTruncationIsIncompleteAndStaysInTheData) {
    const std::vector<uint8_t> full = storedTrack(70, 0, 1.0f, 1, 70);
    // The cuts run from 0 to 575 bytes. Those from 528 on already hold all 64 keys that can be
    // kept, yet they count as incomplete because the surplus pairs must be present too.
    for (size_t size = 0; size < full.size(); ++size) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + size);
        tracks::ByteReader in{cut.data(), cut.size()};
        AnimTrack track;
        tracks::resetTrack(track);
        EXPECT_FALSE(tracks::readTrack(in, track).complete) << size;
        EXPECT_LE(in.offset, size);
        EXPECT_LE(track.keyCount, tracks::MaxTrackKeys);
    }
}

TEST(ReadTrack, FloatBitsSurvive) {
    const uint32_t patterns[] = {0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00001u, 0xFFBFFFFFu, 0x00000001u};
    for (uint32_t bits : patterns) {
        std::vector<uint8_t> bytes;
        tracks::ByteWriter out{bytes};
        out.writeUint32(bits);
        tracks::ByteReader in{bytes.data(), bytes.size()};
        float value;
        ASSERT_TRUE(in.readFloat(value));
        std::vector<uint8_t> again;
        tracks::ByteWriter{again}.writeFloat(value);
        // The bytes are compared instead of the floats because some patterns are NaNs, which never
        // compare equal, and because -0 would compare equal to 0.
        EXPECT_EQ(again, bytes) << std::hex << bits;
    }
}

} // namespace
