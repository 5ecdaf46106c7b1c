// The curve panel's gestures as edit operations: the path of a track, a key
// dragged (time, value, both, neither), added and deleted, on plain and
// Oscillate tracks and on a track the source does not write.
#include "editor/curve_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeline/json.h"

using namespace editor;

namespace {

using Args = std::vector<std::string>;

// Builds a track from (time, value) pairs in the order given, without sorting. resetTrack runs
// first so that fields the tests do not set hold their reset values; the mode, count and keys are
// then written over it. The pairs must fit the track's fixed key arrays.
tracks::AnimTrack track(tracks::TrackMode mode, std::vector<std::pair<float, float>> keys) {
    tracks::AnimTrack t{};
    tracks::resetTrack(t);
    t.trackMode = static_cast<int32_t>(mode);
    t.keyCount = static_cast<int32_t>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        t.keyTimes[i] = keys[i].first;
        t.keyValues[i] = keys[i].second;
    }
    return t;
}

TEST(CurveTrackPath, NamesTheSourceMember) {
    // The last number picks a track within its owner, so the same number means different members
    // for an object and a camera: 8 is rotY among an object's tracks, 4 is yaw under a camera's
    // view.
    EXPECT_EQ(curveTrackPath(2, {CurveOwner::Object, 3, 8}), "scenes[2].objects[3].tracks.rotY");
    EXPECT_EQ(curveTrackPath(0, {CurveOwner::Camera, 1, 4}), "scenes[0].cameras[1].view.yaw");
}

TEST(CurveKeyEdit, GesturesBecomeTheKeyOperations) {
    const std::string p = "scenes[0].objects[0].tracks.rotY";
    const auto linear = track(tracks::TrackMode::Linear, {{0.0f, 0.0f}, {1.0f, 720.0f}});
    // Two pairs sharing a time: keys 0 and 1 at time 0, keys 2 and 3 at time 1. Edits name the
    // pair, so dragging key 2 below gives move-key 1, and the dragged value 99 is dropped.
    const auto osc = track(tracks::TrackMode::Oscillate, {{0.0f, 10.0f}, {0.0f, 30.0f}, {1.0f, 10.0f}, {1.0f, 30.0f}});
    // Stands for a track the source does not write; the cases using it pass false as the last
    // argument. With no written key to move, the drag becomes a single "key" that creates it.
    const auto reset = track(tracks::TrackMode::Linear, {{0.5f, 0.0f}});
    struct Case {
        const char* what;
        Args got;
        Args want;
    };
    // Where time and value both change, move-key comes first and "key" then addresses the key by
    // its new time, 0.75. In the other order "key" would find nothing at 0.75 and add a second
    // key.
    const Case cases[] = {
        {"time and value", moveKeyEdit(p, linear, 1, 0.75f, 300.0f),
         {"move-key", p, "1", "0.75", "key", p, "0.75", "300"}},
        {"value only", moveKeyEdit(p, linear, 0, 0.0f, 0.1f), {"key", p, "0", "0.1"}},
        {"time only", moveKeyEdit(p, linear, 0, 0.25f, 0.0f), {"move-key", p, "0", "0.25"}},
        {"nothing", moveKeyEdit(p, linear, 0, 0.0f, 0.0f), {}},
        {"past the end is clamped", moveKeyEdit(p, linear, 0, 1.5f, 0.0f), {"move-key", p, "0", "1"}},
        {"no such key", moveKeyEdit(p, linear, 2, 0.5f, 1.0f), {}},
        {"an Oscillate pair moves in time only", moveKeyEdit(p, osc, 2, 0.5f, 99.0f), {"move-key", p, "1", "0.5"}},
        {"a reset track is written with the moved key", moveKeyEdit(p, reset, 0, 0.25f, 2.0f, false),
         {"key", p, "0.25", "2"}},
        {"add", addKeyEdit(p, linear, 0.5f, 1.0f / 3.0f), {"key", p, "0.5", "0.33333334"}},
        {"add to Oscillate: a pair, swing 0", addKeyEdit(p, osc, 0.5f, 20.0f), {"key", p, "0.5", "20", "0"}},
        {"delete", deleteKeyEdit(p, linear, 1), {"delete-key", p, "1"}},
        {"delete a reset key: nothing to delete", deleteKeyEdit(p, reset, 0, false), {}},
    };
    // Whole argument lists are compared, so a surplus operation fails as well; an empty list means
    // no edit.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CurveTrackInDocument, OnlyTracksWithKeys) {
    timeline::Json document;
    std::string error;
    ASSERT_TRUE(timeline::parseJson(R"({"scenes": [{"objects": [{"tracks": {"rotY": {"keys": [[0, 1]]},
                                                                             "posX": {"mode": "Smooth"}}}],
                                                    "cameras": [{"view": {"yaw": {"keys": [[0, 1]]}}}]}]})",
                                    document, error))
        << error;
    // Index 8 is rotY, the one object track here with keys. The false cases below each break one
    // link: a track without keys, an unwritten track, a missing object, a missing scene, and no
    // document at all.
    EXPECT_TRUE(trackInDocument(&document, 0, {CurveOwner::Object, 0, 8}));
    EXPECT_FALSE(trackInDocument(&document, 0, {CurveOwner::Object, 0, 0})); // posX: no keys
    EXPECT_FALSE(trackInDocument(&document, 0, {CurveOwner::Object, 0, 9}));
    EXPECT_FALSE(trackInDocument(&document, 0, {CurveOwner::Object, 1, 8}));
    EXPECT_TRUE(trackInDocument(&document, 0, {CurveOwner::Camera, 0, 4}));
    EXPECT_FALSE(trackInDocument(&document, 1, {CurveOwner::Camera, 0, 4}));
    EXPECT_FALSE(trackInDocument(nullptr, 0, {CurveOwner::Object, 0, 8}));
}

} // namespace
