// Scene records: reset values (fields and what the tracks evaluate to) and the stored kind rule.
#include "scene/scene_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace scene;
using tracks::evaluateTrack;

namespace {

// Every track of a record evaluates to `expected` at a spread of positions.
template <typename Record, typename Slot>
void expectTracks(const Record& record, Slot slot, float expected, const char* what) {
    for (float p : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 3.7f})
        EXPECT_EQ(tracks::evaluateTrack(record.track(slot), p), expected) << what << " slot " << static_cast<int>(slot);
}

TEST(SceneData, ResetScene) {
    // Start from garbage so every field the reset misses shows up.
    auto scene = std::make_unique<Scene>();
    std::memset(static_cast<void*>(scene.get()), 0x5A, sizeof(Scene));
    resetScene(*scene);

    EXPECT_EQ(scene->objectCount, 1);
    EXPECT_EQ(scene->cameraCount, 1);
    EXPECT_EQ(scene->emitterCount, 0);
    EXPECT_EQ(scene->zoneCount, 0);

    for (const SceneObject& o : scene->objects) {
        EXPECT_EQ(o.model, 0);
        EXPECT_EQ(o.depthTest, 1);
        EXPECT_EQ(o.lighting, 1);
        EXPECT_EQ(o.texturing, 1);
        EXPECT_EQ(o.culling, 0);
        EXPECT_EQ(o.kind, 0);
        EXPECT_EQ(o.passMode[0], 1);
        EXPECT_EQ(o.passMode[1], 0);
        EXPECT_EQ(o.passTexture[0], 0);
        EXPECT_EQ(o.passTexture[1], 0);
        EXPECT_EQ(o.specular, 0.0f);
        EXPECT_EQ(o.shader, 0);
        EXPECT_EQ(o.flatNormals, 0);
        for (int k = 0; k < ObjectTrackCount; ++k) {
            const auto slot = static_cast<ObjectTrack>(k);
            float expected = 0.0f;
            if (slot == ObjectTrack::scaleX || slot == ObjectTrack::scaleY || slot == ObjectTrack::scaleZ)
                expected = 1.0f;
            if (slot == ObjectTrack::shininess) expected = 15.0f;
            expectTracks(o, slot, expected, "object");
        }
    }
    for (const ViewCamera& c : scene->viewCameras)
        for (int k = 0; k < ViewCameraTrackCount; ++k) expectTracks(c, static_cast<ViewCameraTrack>(k), 0.0f, "view");
    for (const LightCamera& c : scene->lightCameras)
        for (int k = 0; k < LightCameraTrackCount; ++k) {
            const auto slot = static_cast<LightCameraTrack>(k);
            const bool diffuse = slot == LightCameraTrack::diffuseR || slot == LightCameraTrack::diffuseG ||
                                 slot == LightCameraTrack::diffuseB;
            expectTracks(c, slot, diffuse ? 1.0f : 0.0f, "light");
        }
    for (const Emitter& e : scene->emitters) {
        EXPECT_EQ(e.texture, 0);
        EXPECT_EQ(e.particleCount, 128);
        EXPECT_EQ(e.depthTest, 0);
        EXPECT_EQ(e.seed, 0);
        EXPECT_EQ(e.timeOffset, 0.0f);
        EXPECT_EQ(e.lifeCut, 0.0f);
        EXPECT_EQ(e.particleKind, 0);
        EXPECT_EQ(e.blendSrc, 4);
        EXPECT_EQ(e.blendDst, 1);
        EXPECT_EQ(e.spareValue, 0);
        for (int k = 0; k < EmitterTrackCount; ++k) {
            expectTracks(e, static_cast<EmitterTrack>(k), 1.0f, "emitter");
            EXPECT_EQ(e.tracks[k].scale, 1.0f);
        }
    }
    for (const ParticleZone& z : scene->zones) {
        EXPECT_EQ(z.disabled, 0);
        EXPECT_EQ(z.mode, 0);
        EXPECT_EQ(z.spare, 0);
        EXPECT_EQ(z.target, -1);
        for (int k = 0; k < ZoneTrackCount; ++k) expectTracks(z, static_cast<ZoneTrack>(k), 0.0f, "zone");
    }
}

TEST(SceneData, ShininessResetIsOneKeyScaledByFifteen) {
    // Objects read the key value and the scale apart (the tube's sway time is value x 256).
    SceneObject object;
    resetSceneObject(object);
    const auto& track = object.track(ObjectTrack::shininess);
    EXPECT_EQ(track.keyCount, 1);
    EXPECT_EQ(track.keyValues[0], 1.0f);
    EXPECT_EQ(track.scale, 15.0f);
}

TEST(SceneData, StoredKindRule) {
    struct Case {
        int32_t stored, kind, flatNormals;
    } cases[] = {
        {1003, 3, 0}, {3, 3, 1},       {900, 900, 1}, {-3, -3, 1},
        {901, -99, 0}, {1000, 0, 0},   {997, -3, 0},  {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 1},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1000, 0},
    };
    for (const Case& c : cases) {
        int32_t kind = 7, flat = 7;
        decodeStoredKind(c.stored, kind, flat);
        EXPECT_EQ(kind, c.kind) << c.stored;
        EXPECT_EQ(flat, c.flatNormals) << c.stored;
        int32_t stored = 0;
        ASSERT_TRUE(encodeStoredKind(kind, flat, stored)) << c.stored;
        EXPECT_EQ(stored, c.stored);
    }
}

TEST(SceneData, KindsWithoutAStoredForm) {
    struct Case {
        int32_t kind, flatNormals;
    } cases[] = {
        {901, 1},  // would read back with averaged normals
        {-100, 0}, // 900 reads back with flat normals
        {std::numeric_limits<int32_t>::max() - 999, 0}, // kind + 1000 overflows
        {0, 2},    // flatNormals is 0 or 1
    };
    for (const Case& c : cases) {
        int32_t stored = 0;
        EXPECT_FALSE(encodeStoredKind(c.kind, c.flatNormals, stored)) << c.kind << " " << c.flatNormals;
    }
}

} // namespace

namespace {

// A reset started early (and waited for, as the reload's snapshot does) is the
// next resetAllScenes, never one more copy of 80 MB; a plain resetAllScenes
// always resets.
TEST(SceneData, AnEarlyResetIsTheNextResetNotAnExtraOne) {
    enum Step { Start, Await, Reset };
    const struct { std::vector<Step> steps; int resets; } cases[] = {
        {{Start, Reset}, 1},
        {{Start, Await, Start, Reset}, 1},
        {{Await, Reset}, 1},
        {{Start, Start, Reset, Reset}, 2},
        {{Reset, Reset}, 2},
        {{Start, Await, Reset, Start, Reset}, 2},
    };
    for (const auto& c : cases) {
        resetAllScenes(); // nothing pending from the case before
        scenes[3].objects[5].model = 77; // written before the sequence: every reset clears it
        const int before = sceneResetCount();
        for (Step step : c.steps) {
            if (step == Start) startResetAllScenes();
            if (step == Await) awaitResetAllScenes();
            if (step == Reset) resetAllScenes();
        }
        EXPECT_EQ(sceneResetCount() - before, c.resets) << "case of " << c.steps.size() << " steps";
        EXPECT_EQ(scenes[3].objects[5].model, 0);
    }
}

} // namespace
