// scene/particles: the ten particle emitter slots and ten particle zones of
// the scene being drawn, evaluated once per scene draw after its objects, and
// the drawing of one emitter's particles, recomputed from scratch every frame.
// The slots are globals shared by every scene and nesting level.
#pragma once
#include <array>
#include <cstdint>

#include "scene/scene_data.h"

namespace scene {

// One emitter slot, evaluated at the scene time.
struct EmitterState {
    std::array<float, 3> position{};
    std::array<float, 3> warp{};
    std::array<float, 3> gravity{};
    std::array<float, 3> spread{};
    float direction = 1.0f; // -1 when rate is below 0
    std::array<float, 4> color{};
    int32_t blendSrc = 4;
    int32_t blendDst = 1;
    int32_t seed = 0;
    int32_t particleCount = 0;
    int32_t active = 0; // 1 when the slot is below the scene's emitterCount
    int32_t objectOrTexture = 0;
    float lifeCut = 0.0f;
    float morphModel = 0.0f;
    // Evaluated tracks handed back to the scene renderer for drawEmitter.
    float size = 0.0f;
    float turbulence = 0.0f;
    float spin = 0.0f;
    float morph = 0.0f;
    float rate = 0.0f;
};

struct ZoneState {
    std::array<float, 3> center{};
    float radius = 0.0f;
    int32_t mode = 0;
    int32_t target = -1;
    int32_t disabled = 0;
    int32_t active = 0;
};

extern std::array<EmitterState, MaxEmitters> emitterStates;
extern std::array<ZoneState, MaxParticleZones> zoneStates;

// Fills all ten emitter and zone slots from currentScene at `time`.
void evaluateEmitters(float time);

// Draws the particles of emitter slot e, farthest from the sort point first.
void drawEmitter(int e, float pitch, float yaw, float roll, int32_t clock, float sortX, float sortY, float sortZ,
                 float size, float turbulence, float spin, float morph, int32_t particleKind, float time,
                 int32_t scene);

} // namespace scene
