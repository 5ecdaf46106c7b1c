// The curve editor's geometry: the drawn curve is the played curve, keys are
// hit where they are drawn, framing, beat and step snapping, the key limit.
#include "editor/curve_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

using editor::CurveView;
using tracks::AnimTrack;

AnimTrack makeTrack(int mode, int repeat, float scale, std::initializer_list<std::pair<float, float>> keys) {
    AnimTrack t{};
    tracks::resetTrack(t);
    t.trackMode = mode;
    t.repeat = repeat;
    t.scale = scale;
    t.keyCount = 0;
    for (const auto& [time, value] : keys) {
        t.keyTimes[static_cast<size_t>(t.keyCount)] = time;
        t.keyValues[static_cast<size_t>(t.keyCount)] = value;
        ++t.keyCount;
    }
    return t;
}

struct CurveCase {
    const char* name;
    AnimTrack track;
};

// Every mode, repeats that wrap, do not run or run backwards, unsorted keys,
// no keys and one key; the view reaches before the first key and after the last.
std::vector<CurveCase> curveCases() {
    return {
        {"linear", makeTrack(0, 1, 1.0f, {{0.2f, 1.0f}, {0.6f, 3.0f}, {0.8f, -2.0f}})},
        {"smooth scaled", makeTrack(1, 1, 2.5f, {{0.1f, 0.0f}, {0.5f, 4.0f}, {0.9f, 1.0f}})},
        {"oscillate", makeTrack(2, 1, 1.0f, {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 2.0f}, {1.0f, 1.5f}})},
        {"oscillate odd count", makeTrack(2, 2, 1.0f, {{0.1f, 0.0f}, {0.2f, 1.0f}, {0.9f, 2.0f}})},
        {"linear repeat 3", makeTrack(0, 3, 1.0f, {{0.0f, 0.0f}, {1.0f, 10.0f}})},
        {"smooth repeat 2", makeTrack(1, 2, -1.0f, {{0.25f, 1.0f}, {0.75f, 5.0f}})},
        {"repeat 0", makeTrack(0, 0, 1.0f, {{0.0f, 2.0f}, {1.0f, 4.0f}})},
        {"repeat -1", makeTrack(1, -1, 1.0f, {{-0.5f, 2.0f}, {0.5f, 4.0f}})},
        {"unsorted keys", makeTrack(0, 1, 1.0f, {{0.7f, 1.0f}, {0.1f, 5.0f}, {0.4f, -1.0f}})},
        {"mode 7 as linear", makeTrack(7, 1, 1.0f, {{0.3f, 1.0f}, {0.6f, 2.0f}})},
        {"negative mode", makeTrack(-1, 1, 1.0f, {{0.3f, 1.0f}, {0.6f, 2.0f}})},
        {"one key", makeTrack(1, 1, 2.0f, {{0.3f, 5.0f}})},
        {"no keys", makeTrack(0, 1, 3.0f, {})},
    };
}

TEST(CurveView, EveryDrawnPointIsTheTrackValueAtItsTime) {
    static editor::CurvePolyline curve;
    for (const CurveCase& c : curveCases()) {
        SCOPED_TRACE(c.name);
        for (const CurveView view : {CurveView{-0.25f, 1.25f, -5.0f, 12.0f, 300, 200},
                                     CurveView{0.0f, 1.0f, 0.0f, 1.0f, 7, 3}, CurveView{0.4f, 0.45f, 0.0f, 1.0f, 4096, 10}}) {
            editor::sampleCurve(c.track, view, curve);
            ASSERT_GE(curve.count, std::min(view.widthPixels, editor::MaxCurveColumns) + 1);
            EXPECT_EQ(curve.points[0].time, view.timeFrom);
            EXPECT_EQ(curve.points[static_cast<size_t>(curve.count - 1)].time, view.timeTo);
            for (int i = 0; i < curve.count; ++i) {
                const auto& p = curve.points[static_cast<size_t>(i)];
                ASSERT_EQ(p.value, tracks::evaluateTrack(c.track, p.time)) << "at " << p.time;
                ASSERT_FLOAT_EQ(p.x, editor::pixelX(view, p.time));
                ASSERT_FLOAT_EQ(p.y, editor::pixelY(view, p.value));
                if (i > 0) {
                    ASSERT_LT(curve.points[static_cast<size_t>(i - 1)].time, p.time);
                }
            }
            // Every key inside the window is a point of the line, so corners sit on keys.
            editor::KeyPoints keys;
            editor::keyPoints(c.track, view, keys);
            for (int k = 0; k < keys.count; ++k) {
                const float t = keys.points[static_cast<size_t>(k)].time;
                bool drawn = false;
                for (int i = 0; i < curve.count && !drawn; ++i) drawn = curve.points[static_cast<size_t>(i)].time == t;
                EXPECT_TRUE(drawn) << "key at " << t;
            }
        }
    }
}

TEST(CurveView, EdgesHoldTheFirstAndLastKeys) {
    static editor::CurvePolyline curve;
    const AnimTrack t = makeTrack(0, 1, 2.0f, {{0.2f, 1.0f}, {0.6f, 3.0f}});
    // Past 1 the position wraps back into the track, so the view ends there.
    editor::sampleCurve(t, CurveView{-0.5f, 1.0f, 0.0f, 8.0f, 100, 100}, curve);
    for (int i = 0; i < curve.count; ++i) {
        const auto& p = curve.points[static_cast<size_t>(i)];
        if (p.time <= 0.2f) {
            EXPECT_EQ(p.value, 2.0f) << p.time;
        }
        if (p.time >= 0.6f) {
            EXPECT_EQ(p.value, 6.0f) << p.time;
        }
    }
}

TEST(CurveView, RepeatWrapIsDrawnAsAJump) {
    static editor::CurvePolyline curve;
    const AnimTrack t = makeTrack(0, 2, 1.0f, {{0.0f, 0.0f}, {1.0f, 10.0f}});
    editor::sampleCurve(t, CurveView{0.0f, 1.0f, 0.0f, 10.0f, 50, 100}, curve);
    int jumps = 0;
    for (int i = 1; i < curve.count; ++i) {
        const float before = curve.points[static_cast<size_t>(i - 1)].value, after = curve.points[static_cast<size_t>(i)].value;
        if (before > 9.99f && after < 0.01f) ++jumps;
    }
    EXPECT_EQ(jumps, 1);
}

TEST(CurveView, KeyPointsPerRunAndBack) {
    const AnimTrack t = makeTrack(0, 2, 3.0f, {{0.25f, 1.0f}, {0.75f, 2.0f}});
    editor::KeyPoints keys;
    editor::keyPoints(t, CurveView{0.0f, 1.0f, 0.0f, 10.0f, 100, 100}, keys);
    ASSERT_EQ(keys.count, 4);
    const float expected[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (int i = 0; i < 4; ++i) {
        const auto& k = keys.points[static_cast<size_t>(i)];
        EXPECT_EQ(k.time, expected[i]);
        EXPECT_EQ(k.key, i % 2);
        EXPECT_EQ(k.run, i / 2);
        EXPECT_EQ(k.value, t.keyValues[static_cast<size_t>(i % 2)] * 3.0f);
        // The curve passes through the key where it is shown.
        EXPECT_FLOAT_EQ(tracks::evaluateTrack(t, k.time), k.value);
        EXPECT_FLOAT_EQ(editor::keyTimeAtPosition(t, k.time, k.run), t.keyTimes[static_cast<size_t>(k.key)]);
    }
}

TEST(CurveView, KeyHereAndJumpsFromKeyToKey) {
    // Repeat 2: keys at 0.1 and 0.35 of each half.
    const AnimTrack t = makeTrack(0, 2, 1.0f, {{0.7f, 3.0f}, {0.2f, 1.0f}});
    struct Case {
        float from;
        int direction;
        bool found;
        float time;
        int key, run;
    } cases[] = {
        {0.0f, 1, true, 0.1f, 1, 0},   {0.1f, 1, true, 0.35f, 0, 0}, {0.35f, 1, true, 0.6f, 1, 1},
        {0.85f, 1, false, 0, 0, 0},    {0.9f, -1, true, 0.85f, 0, 1}, {0.6f, -1, true, 0.35f, 0, 0},
        {0.1f, -1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        editor::KeyPoint k;
        const bool found = editor::adjacentKey(t, c.from, c.direction, k);
        EXPECT_EQ(found, c.found) << c.from << " " << c.direction;
        if (found && c.found) {
            EXPECT_FLOAT_EQ(k.time, c.time);
            EXPECT_EQ(k.key, c.key);
            EXPECT_EQ(k.run, c.run);
        }
    }
    // "Key here": the key time of the run a position plays in evaluates there.
    for (const float p : {0.05f, 0.3f, 0.5f, 0.55f, 0.8f, 1.0f}) {
        const int run = editor::runAtPosition(t, p);
        AnimTrack keyed = t;
        keyed.keyTimes[static_cast<size_t>(keyed.keyCount)] = editor::keyTimeAtPosition(t, p, run);
        keyed.keyValues[static_cast<size_t>(keyed.keyCount)] = 42.0f;
        ++keyed.keyCount;
        EXPECT_EQ(tracks::evaluateTrack(keyed, p), 42.0f) << p;
    }
}

TEST(CurveView, KeyPointsOfAWindowAreEveryRunsKeysInIt) {
    // Key times outside 0..1 and many runs: what a look at every run would find.
    for (const AnimTrack& t : {makeTrack(0, 4, 1.0f, {{-0.5f, 1.0f}, {0.3f, 2.0f}, {2.0f, 3.0f}}),
                               makeTrack(0, 100000, 1.0f, {{0.25f, 1.0f}, {0.75f, 2.0f}})}) {
        for (const CurveView view : {CurveView{0.2f, 0.6f, 0, 1, 100, 100}, CurveView{0.5f, 0.50002f, 0, 1, 100, 100}}) {
            editor::KeyPoints shown;
            editor::keyPoints(t, view, shown);
            int expected = 0;
            for (int r = 0; r < t.repeat; ++r)
                for (int k = 0; k < t.keyCount; ++k) {
                    const float p = editor::keyPosition(t, k, r);
                    if (p >= view.timeFrom && p <= view.timeTo) ++expected;
                }
            EXPECT_EQ(shown.count, std::min(expected, editor::MaxKeyPoints)) << t.repeat << " " << view.timeFrom;
            EXPECT_GT(shown.count, 0);
        }
    }
}

TEST(CurveView, HitTestFindsTheNearestKeyWithinTheRadius) {
    const AnimTrack t = makeTrack(0, 1, 1.0f, {{0.2f, 1.0f}, {0.5f, 2.0f}, {0.52f, 2.0f}});
    const CurveView view{0.0f, 1.0f, 0.0f, 4.0f, 1000, 400}; // key 0 at (200, 300)
    struct Case {
        float x, y, radius;
        bool found;
        int key;
    } cases[] = {
        {200, 300, 8, true, 0}, {204, 297, 8, true, 0}, {210, 300, 8, false, -1},
        {503, 200, 8, true, 1}, {508, 200, 8, true, 1}, {512, 200, 8, true, 2},
        {510, 200, 8, false, -1}, // 10 px from both
        {510, 200, 12, true, 2},  // a tie goes to the later key, drawn on top
        {300, 300, 8, false, -1},
    };
    for (const Case& c : cases) {
        editor::KeyPoint hit;
        const bool found = editor::hitKey(t, view, c.x, c.y, c.radius, hit);
        EXPECT_EQ(found, c.found) << c.x << "," << c.y;
        if (found && c.found) {
            EXPECT_EQ(hit.key, c.key) << c.x << "," << c.y;
        }
    }
}

TEST(CurveView, FrameSpansTheKeysAndTheCurve) {
    const CurveView start{0.0f, 1.0f, 0.0f, 1.0f, 640, 320};
    {
        const CurveView v = editor::frameCurve(makeTrack(0, 1, 1.0f, {{0.2f, 1.0f}, {0.6f, 3.0f}}), start);
        EXPECT_NEAR(v.timeFrom, 0.18f, 1e-6f);
        EXPECT_NEAR(v.timeTo, 0.62f, 1e-6f);
        EXPECT_NEAR(v.valueFrom, 0.8f, 1e-6f);
        EXPECT_NEAR(v.valueTo, 3.2f, 1e-6f);
        EXPECT_EQ(v.widthPixels, 640);
        EXPECT_EQ(v.heightPixels, 320);
    }
    {
        // Oscillate swings beyond its keys: the window follows the curve.
        const AnimTrack t = makeTrack(2, 1, 1.0f, {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}});
        const CurveView v = editor::frameCurve(t, start);
        EXPECT_LT(v.valueFrom, -0.99f);
        EXPECT_GT(v.valueTo, 0.99f);
    }
    {
        // One key: the whole track, one unit around its value.
        const CurveView v = editor::frameCurve(makeTrack(0, 1, 2.0f, {{0.3f, 5.0f}}), start);
        EXPECT_EQ(v.timeFrom, 0.0f);
        EXPECT_EQ(v.timeTo, 1.0f);
        EXPECT_EQ(v.valueFrom, 9.5f);
        EXPECT_EQ(v.valueTo, 10.5f);
    }
}

TEST(CurveView, SnapsToTheSceneTimesOfTheClipsBeats) {
    editor::Tempo tempo;
    tempo.beatsPerMinute = 120.0; // a beat every half second
    tempo.originSeconds = 0.25;
    // 10 s to 20 s of music showing scene times 0.2 .. 0.7: a beat is 0.025 of scene time.
    const editor::ClipTiming clip{10.0f / 180.0f, 20.0f / 180.0f, 0.2f, 0.7f};
    struct Case {
        float dragged;
        double beatSeconds;
        int division;
    } cases[] = {
        {0.2126f, 10.25, 1},  // nearest beat after the origin's quarter second
        {0.2f, 10.25, 1},     // the clip's start is not on a beat: its first beat
        {0.0f, 10.25, 1},     // before the clip: its first beat
        {0.9f, 19.75, 1},     // after the clip: its last beat
        {0.2249f, 10.5, 2},   // half beats
        {0.4501f, 15.25, 1},
    };
    for (const Case& c : cases) {
        float snapped = -1;
        ASSERT_TRUE(editor::snapToBeat(clip, tempo, c.division, c.dragged, snapped)) << c.dragged;
        EXPECT_EQ(snapped, editor::clipSceneTime(clip, c.beatSeconds)) << c.dragged;
    }
    // The played scene time at the beat, as the player computes it.
    EXPECT_NEAR(editor::clipSceneTime(clip, 15.25), 0.2f + 0.5f * 5.25f / 10.0f, 1e-5f);
    // Scene time running backwards snaps as well.
    const editor::ClipTiming backwards{10.0f / 180.0f, 20.0f / 180.0f, 0.7f, 0.2f};
    float snapped = 0;
    ASSERT_TRUE(editor::snapToBeat(backwards, tempo, 1, 0.69f, snapped));
    EXPECT_EQ(snapped, editor::clipSceneTime(backwards, 10.25));
    // Nothing to snap to: no beat inside the clip, one scene time, no length.
    EXPECT_FALSE(editor::snapToBeat({10.3f / 180.0f, 10.4f / 180.0f, 0.0f, 1.0f}, tempo, 1, 0.5f, snapped));
    EXPECT_FALSE(editor::snapToBeat({10.0f / 180.0f, 20.0f / 180.0f, 0.5f, 0.5f}, tempo, 1, 0.5f, snapped));
    EXPECT_FALSE(editor::snapToBeat({0.1f, 0.1f, 0.0f, 1.0f}, tempo, 1, 0.5f, snapped));
}

TEST(CurveView, ValueSnapsToAStep) {
    EXPECT_EQ(editor::snapToStep(0.26f, 0.25f), 0.25f);
    EXPECT_EQ(editor::snapToStep(-0.38f, 0.25f), -0.5f);
    EXPECT_EQ(editor::snapToStep(3.7f, 0.0f), 3.7f);
    EXPECT_EQ(editor::snapToStep(44.0f, 15.0f), 45.0f);
}

TEST(CurveView, KeyLimit) {
    AnimTrack t = makeTrack(0, 1, 1.0f, {});
    t.keyCount = 63;
    EXPECT_TRUE(editor::canAddKey(t));
    EXPECT_EQ(editor::keysLeft(t), 1);
    t.trackMode = 2; // a pair does not fit
    EXPECT_FALSE(editor::canAddKey(t));
    t.trackMode = 0;
    t.keyCount = 64;
    EXPECT_FALSE(editor::canAddKey(t));
    EXPECT_EQ(editor::keysLeft(t), 0);
}

} // namespace
