// scene/scene_data: the scene tables — objects, view and light cameras,
// particle emitters and zones — with their reset values and the meaning of
// every track slot. The project loader fills them once; everything else only
// reads them. Tracks are addressed by slot name: object.track(ObjectTrack::rotX).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tracks/track.h"

namespace scene {

using tracks::AnimTrack;

inline constexpr int MaxScenes = 64;
inline constexpr int MaxSceneObjects = 64;
inline constexpr int MaxCameras = 32; // view and light cameras alike
inline constexpr int MaxEmitters = 10;
inline constexpr int MaxParticleZones = 10;

inline constexpr int ObjectTrackCount = 25;
inline constexpr int ViewCameraTrackCount = 8;
inline constexpr int LightCameraTrackCount = 10;
inline constexpr int EmitterTrackCount = 22;
inline constexpr int ZoneTrackCount = 4;

// Object kinds with a fixed meaning; a positive kind is the built-in tube with kind + 1 sides.
enum class ObjectKind : int32_t { NestedScene = -3, ScreenQuad = -2, EnvironmentBox = -1, Model = 0 };

// SceneObject track slots. Angles in degrees, colours 0..1.
enum class ObjectTrack : int {
    posX = 0, posY = 1, posZ = 2,
    colorR = 3, colorG = 4, colorB = 5, colorA = 6,
    rotX = 7, rotY = 8, rotZ = 9,
    scaleX = 10, scaleY = 11, scaleZ = 12, // the tube's dimensions for a positive kind
    uniform0 = 13, uniform1 = 14, uniform2 = 15, uniform3 = 16, uniform4 = 17, uniform5 = 18,
    uniform6 = 19, uniform7 = 20, uniform8 = 21, uniform9 = 22, uniform10 = 23, uniform11 = 24,
    shininess = 23,  // kind <= 0: material shininess; kind > 0: x 256 is the tube's sway time
    modelFrame = 24, // animation position of an H model
    // A nested-scene object (kind -3) reads these slots instead of the colour:
    nestedCamera = 4, nestedScene = 5, nestedTime = 6,
};

// ViewCamera track slots: the eye orbits the scene point (-offsetX, -offsetY, -offsetZ).
enum class ViewCameraTrack : int {
    offsetX = 0, offsetY = 1, offsetZ = 2,
    pitch = 3, yaw = 4, roll = 5,
    fovDelta = 6, // vertical field of view is 45 degrees plus this
    distance = 7,
};

// LightCamera track slots: GL light 0, positional.
enum class LightCameraTrack : int {
    lightX = 0, lightY = 1, lightZ = 2,
    unused = 3, // stored, never read
    ambientR = 4, ambientG = 5, ambientB = 6,
    diffuseR = 7, diffuseG = 8, diffuseB = 9,
};

enum class EmitterTrack : int {
    posX = 0, posY = 1, posZ = 2,
    gravityX = 3, gravityY = 4, gravityZ = 5,
    size = 6,
    warpX = 7, warpY = 8, warpZ = 9,
    colorR = 10, colorG = 11, colorB = 12,
    alpha = 13, turbulence = 14, spin = 15, morph = 16,
    spreadX = 17, spreadY = 18, spreadZ = 19,
    rate = 20, morphModel = 21,
};

// The radius is the evaluated track times its own scale once more.
enum class ZoneTrack : int { centerX = 0, centerY = 1, centerZ = 2, radius = 3 };

// Slot names as authors write them (JSON form, tool output, messages), indexed by slot.
extern const std::array<const char*, ObjectTrackCount> objectTrackNames;
extern const std::array<const char*, ViewCameraTrackCount> viewCameraTrackNames;
extern const std::array<const char*, LightCameraTrackCount> lightCameraTrackNames;
extern const std::array<const char*, EmitterTrackCount> emitterTrackNames;
extern const std::array<const char*, ZoneTrackCount> zoneTrackNames;

template <typename Slot, size_t N>
struct TrackTable {
    std::array<AnimTrack, N> tracks;
    const AnimTrack& track(Slot slot) const { return tracks[static_cast<size_t>(slot)]; }
    AnimTrack& track(Slot slot) { return tracks[static_cast<size_t>(slot)]; }
};

struct SceneObject : TrackTable<ObjectTrack, ObjectTrackCount> {
    int32_t model;     // reset 0. Model slot; the tube's seed for a positive kind; the scene shown for kind -3
    int32_t depthTest; // reset 1. 1 on, anything else off (same for the next three)
    int32_t lighting;  // reset 1
    int32_t texturing; // reset 1
    int32_t culling;   // reset 0
    int32_t kind;      // reset 0. ObjectKind, or a positive tube kind
    std::array<int32_t, 2> passMode;    // reset {1, 0}. Opaque pass, blended pass
    std::array<int32_t, 2> passTexture; // reset {0, 0}. TextureRef per pass, used without a shader
    float specular;      // reset 0
    int32_t shader;      // reset 0. 0 none; n >= 1 shader program slot n - 1
    int32_t flatNormals; // reset 0. 1: H models with one normal per face
};

// Object tracks reset to 0, except scaleX/Y/Z (constant 1) and shininess (constant 15).
// View camera tracks reset to 0; light camera tracks to 0 except diffuseR/G/B (constant 1).
// Emitter tracks reset to the constant 1; zone tracks to 0.
struct ViewCamera : TrackTable<ViewCameraTrack, ViewCameraTrackCount> {};
struct LightCamera : TrackTable<LightCameraTrack, LightCameraTrackCount> {};

struct Emitter : TrackTable<EmitterTrack, EmitterTrackCount> {
    int32_t texture; // reset 0. particleKind 0: TextureRef of the sprite; 1: index of the object copied
    int32_t particleCount; // reset 128
    int32_t depthTest; // reset 0. Non-zero on; applied for all ten slots, in use or not
    int32_t seed;      // reset 0; subtracted from every particle's seed
    float timeOffset; // reset 0. Units of 2500 ms
    float lifeCut;    // reset 0. Fraction of the particle life skipped at its start
    int32_t particleKind; // reset 0. 0 sprites, 1 object copies, other: nothing drawn
    int32_t blendSrc;     // reset 4. Index into blendFactorTable
    int32_t blendDst;     // reset 1
    int32_t spareValue;   // reset 0. The sixth stored header value: kept for writing back, no effect
};

struct ParticleZone : TrackTable<ZoneTrack, ZoneTrackCount> {
    int32_t disabled; // reset 0. Non-zero: the zone does nothing
    int32_t mode;     // reset 0. 0 fade, 1 shrink, 2 push out to the surface
    int32_t spare;    // reset 0. Stored between mode and target; kept for writing back, no effect
    int32_t target;   // reset -1. Emitter index, -1 all
};

// Counts stay within the capacities: the loader clamps what a file declares.
// Records have no member initialisers on purpose: the tables are zero at start
// (and so cost no space in the program file); the reset functions give the
// reset values noted beside each field.
struct Scene {
    int32_t objectCount;  // reset 1
    int32_t cameraCount;  // reset 1. View and light cameras alike
    int32_t emitterCount; // reset 0
    int32_t zoneCount;    // reset 0
    std::array<SceneObject, MaxSceneObjects> objects;
    std::array<ViewCamera, MaxCameras> viewCameras;
    std::array<LightCamera, MaxCameras> lightCameras; // light camera i belongs to view camera i
    std::array<Emitter, MaxEmitters> emitters;
    std::array<ParticleZone, MaxParticleZones> zones;
};

// The project's scenes (process-lifetime, about 80 MB, zero until reset).
extern std::array<Scene, MaxScenes> scenes;
// Scenes in use, 0..MaxScenes; 1 before any project is read.
extern int32_t sceneCount;

inline constexpr int BlendFactorCount = 10;
// Blend factor index -> GL blend factor (there is no entry for GL_SRC_COLOR).
extern const std::array<uint32_t, BlendFactorCount> blendFactorTable;

// Reset values, including the fields the original left as they were (they
// are 0 at start, and resetting them keeps repeated loads independent).
void resetSceneObject(SceneObject& object);
void resetViewCamera(ViewCamera& camera);
void resetLightCamera(LightCamera& camera);
void resetEmitter(Emitter& emitter);
void resetParticleZone(ParticleZone& zone);
void resetScene(Scene& scene);
// Every slot of every scene; sceneCount is left alone.
void resetAllScenes();
// Starts resetAllScenes on a thread of its own, so the first touch of the
// 80 MB overlaps GL start-up. Until the next resetAllScenes (which waits for
// it instead of resetting again) nothing may read or write the scenes.
void startResetAllScenes();
// Waits for the reset that startResetAllScenes began (starting it when none
// is under way): the scenes may be read from here, and the next
// resetAllScenes is this reset, not another, unless something wrote them.
// Writing them before that resetAllScenes is a fault.
void awaitResetAllScenes();
// How many times the tables have been reset in this process.
int sceneResetCount();

// Stored kind value -> kind and flatNormals: above 900 means 1000 was added for averaged normals.
void decodeStoredKind(int32_t stored, int32_t& kind, int32_t& flatNormals);
// The inverse; false when (kind, flatNormals) has no stored form.
bool encodeStoredKind(int32_t kind, int32_t flatNormals, int32_t& stored);

} // namespace scene
