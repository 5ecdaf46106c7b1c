// scene/scene_data: the scene tables, their reset values and the slot names.
#include "scene/scene_data.h"

#include "platform/memory_pages.h"

#include <GL/gl.h>

#include <atomic>
#include <limits>
#include <thread>

namespace scene {

std::array<Scene, MaxScenes> scenes;
int32_t sceneCount = 1;

const std::array<uint32_t, BlendFactorCount> blendFactorTable = {
    GL_ZERO,      GL_ONE,           GL_DST_COLOR,       GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_COLOR,
};

// Slots 23 and 24 are written by their most common meaning; the readers of the
// authoring form also take "uniform10" and "uniform11" for them.
const std::array<const char*, ObjectTrackCount> objectTrackNames = {
    "posX",     "posY",     "posZ",     "colorR",   "colorG",   "colorB",   "colorA",    "rotX",      "rotY",
    "rotZ",     "scaleX",   "scaleY",   "scaleZ",   "uniform0", "uniform1", "uniform2",  "uniform3",  "uniform4",
    "uniform5", "uniform6", "uniform7", "uniform8", "uniform9", "shininess", "modelFrame",
};
const std::array<const char*, ViewCameraTrackCount> viewCameraTrackNames = {
    "offsetX", "offsetY", "offsetZ", "pitch", "yaw", "roll", "fovDelta", "distance",
};
const std::array<const char*, LightCameraTrackCount> lightCameraTrackNames = {
    "lightX", "lightY", "lightZ", "unused", "ambientR", "ambientG", "ambientB", "diffuseR", "diffuseG", "diffuseB",
};
const std::array<const char*, EmitterTrackCount> emitterTrackNames = {
    "posX",   "posY",   "posZ",   "gravityX",   "gravityY", "gravityZ", "size",    "warpX",
    "warpY",  "warpZ",  "colorR", "colorG",     "colorB",   "alpha",    "turbulence", "spin",
    "morph",  "spreadX", "spreadY", "spreadZ", "rate",     "morphModel",
};
const std::array<const char*, ZoneTrackCount> zoneTrackNames = {"centerX", "centerY", "centerZ", "radius"};

void resetSceneObject(SceneObject& object) {
    object.model = 0;
    object.depthTest = 1;
    object.lighting = 1;
    object.texturing = 1;
    object.culling = 0;
    object.kind = 0;
    object.passMode = {1, 0};
    object.passTexture = {0, 0};
    object.specular = 0.0f;
    object.shader = 0;
    object.flatNormals = 0;
    for (auto& track : object.tracks) tracks::resetTrack(track);
    for (ObjectTrack slot : {ObjectTrack::scaleX, ObjectTrack::scaleY, ObjectTrack::scaleZ})
        tracks::resetTrackToConstant(object.track(slot), 1.0f);
    tracks::resetTrackToConstant(object.track(ObjectTrack::shininess), 1.0f, 15.0f);
}

void resetViewCamera(ViewCamera& camera) {
    for (auto& track : camera.tracks) tracks::resetTrack(track);
}

void resetLightCamera(LightCamera& camera) {
    for (auto& track : camera.tracks) tracks::resetTrack(track);
    for (LightCameraTrack slot : {LightCameraTrack::diffuseR, LightCameraTrack::diffuseG, LightCameraTrack::diffuseB})
        tracks::resetTrackToConstant(camera.track(slot), 1.0f);
}

void resetEmitter(Emitter& emitter) {
    emitter.texture = 0;
    emitter.particleCount = 128;
    emitter.depthTest = 0;
    emitter.seed = 0;
    emitter.timeOffset = 0.0f;
    emitter.lifeCut = 0.0f;
    emitter.particleKind = 0;
    emitter.blendSrc = 4;
    emitter.blendDst = 1;
    emitter.spareValue = 0;
    for (auto& track : emitter.tracks) tracks::resetTrackToConstant(track, 1.0f);
}

void resetParticleZone(ParticleZone& zone) {
    zone.disabled = 0;
    zone.mode = 0;
    zone.spare = 0;
    zone.target = -1;
    for (auto& track : zone.tracks) tracks::resetTrack(track);
}

void resetScene(Scene& scene) {
    scene.objectCount = 1;
    scene.cameraCount = 1;
    scene.emitterCount = 0;
    scene.zoneCount = 0;
    for (auto& object : scene.objects) resetSceneObject(object);
    for (auto& camera : scene.viewCameras) resetViewCamera(camera);
    for (auto& camera : scene.lightCameras) resetLightCamera(camera);
    for (auto& emitter : scene.emitters) resetEmitter(emitter);
    for (auto& zone : scene.zones) resetParticleZone(zone);
}

namespace {

void copyResetScenes() {
    // Copying one reset scene is several times faster than resetting 150000 tracks one by one.
    static Scene prototype;
    static bool built = false;
    if (!built) {
        // The copy below writes all 80 MB of fresh memory, and its page faults
        // were most of its time: in 2 MB pages there are 512 times fewer.
        platform::preferHugePages(scenes.data(), sizeof scenes);
        resetScene(prototype);
        built = true;
    }
    for (auto& scene : scenes) scene = prototype;
}

// A reset started early, on a thread of its own; waited for at exit too.
struct PendingReset {
    std::thread thread;
    bool doneUnclaimed = false; // awaited, and no resetAllScenes has taken it since
    ~PendingReset() {
        if (thread.joinable()) thread.join();
    }
};
PendingReset pendingReset;
std::atomic<int> resetCount{0};

void countedReset() {
    copyResetScenes();
    ++resetCount;
}

} // namespace

void startResetAllScenes() {
    if (pendingReset.thread.joinable() || pendingReset.doneUnclaimed) return;
    pendingReset.thread = std::thread(countedReset);
}

void awaitResetAllScenes() {
    startResetAllScenes();
    if (pendingReset.thread.joinable()) pendingReset.thread.join();
    pendingReset.doneUnclaimed = true;
}

void resetAllScenes() {
    // The tables were untouched since that reset started: they are reset now.
    if (pendingReset.thread.joinable()) {
        pendingReset.thread.join();
        return;
    }
    if (pendingReset.doneUnclaimed) {
        pendingReset.doneUnclaimed = false;
        return;
    }
    countedReset();
}

int sceneResetCount() { return resetCount.load(); }

void decodeStoredKind(int32_t stored, int32_t& kind, int32_t& flatNormals) {
    if (stored > 900) {
        kind = stored - 1000;
        flatNormals = 0;
    } else {
        kind = stored;
        flatNormals = 1;
    }
}

bool encodeStoredKind(int32_t kind, int32_t flatNormals, int32_t& stored) {
    if (flatNormals == 1) {
        if (kind > 900) return false;
        stored = kind;
        return true;
    }
    if (flatNormals == 0) {
        // kind + 1000 must read back as above 900 and fit in 32 bits.
        if (kind <= -100 || kind > std::numeric_limits<int32_t>::max() - 1000) return false;
        stored = kind + 1000;
        return true;
    }
    return false;
}

} // namespace scene
