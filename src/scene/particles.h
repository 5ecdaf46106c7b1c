// scene/particles: the ten particle emitter slots and ten particle zones of
// the scene being drawn, evaluated once per scene draw after its objects, and
// one emitter's particles, recomputed from scratch every frame: each particle
// reseeds the random generator from its index, so nothing survives a frame and
// the same scene time always gives the same particles.
//
// Sections: slots and their evaluation; the per-particle computation (pure,
// no GL); the farthest-first order; the engine entry points over the globals
// (which report bad data once and leave the process-wide generator where a
// sequential loop leaves it); drawing.
//
// The slots are globals shared by every scene and nesting level. The particle
// buffers are allocated once, for MaxParticlesPerEmitter particles.
// Depends on the scene tables, tracks, the model triangle lists, the random
// generator and object drawing (for copies of a scene object).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "render/random.h"
#include "scene/scene_data.h"

namespace scene {

// --- Slots -----------------------------------------------------------------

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
    float morphModel = 0.0f; // clamped to [0, model count - 1]; -1 with no models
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
    int32_t mode = 0; // ZoneMode; other values do nothing
    int32_t target = -1;
    int32_t disabled = 0;
    int32_t active = 0;
};

enum class ZoneMode : int32_t { Fade = 0, Shrink = 1, PushOut = 2 };

enum class ParticleKind : int32_t { Sprite = 0, ObjectCopy = 1 };

using EmitterSlots = std::array<EmitterState, MaxEmitters>;
using ZoneSlots = std::array<ZoneState, MaxParticleZones>;

extern EmitterSlots emitterStates;
extern ZoneSlots zoneStates;

// Fills the slots from `scene` at `time`: slots at or beyond the counts become
// inactive (an inactive emitter slot keeps its other fields). Pure.
void evaluateEmitterSlots(const Scene& scene, float time, int32_t modelCount, EmitterSlots& emitters, ZoneSlots& zones);

// Fills all ten emitter and zone slots from currentScene at `time`. With
// helper threads it also computes every active slot's particles in one batch,
// which emitterParticles then uses when its inputs are the same.
void evaluateEmitters(float time);

// The emitter clock in whole milliseconds: 2500 x timeOffset + time x |rate| x 1000, truncated.
int32_t emitterClock(float timeOffset, float rate, float time);

// --- Particles -------------------------------------------------------------

// A particle lives 8000 ms; lifeCut skips a fraction of it at the start.
inline constexpr float ParticleLifeMs = 8000.0f;
// Below this life period the phase step has nothing to take a remainder by.
inline constexpr float MinLifePeriodMs = 1.0f;
// Above this, twice the period no longer fits the 32-bit phase arithmetic.
inline constexpr float MaxLifePeriodMs = 1073741824.0f;
// Particles computed per emitter; a larger particleCount is cut to this.
inline constexpr int MaxParticlesPerEmitter = 65536;
// A push-out zone moves a point by a thousandth of its offset per step; this
// many steps reach the surface from 1e-14 of the radius. The push also ends
// when a step no longer moves the point (at the centre, or far from the origin).
inline constexpr int MaxZonePushSteps = 32768;

struct Particle {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float brightness = 0.0f;
    float halfSize = 0.0f;
    float angle = 0.0f; // degrees
};

// Triangle corners the morph picks from (three floats per corner).
struct MorphCorners {
    const float* corners = nullptr;
    int64_t cornerCount = 0; // 0: no morph model; the corner draw is still made
};

// The inputs of one emitter's particles besides its slot: what the scene
// renderer hands to drawEmitter.
struct EmitterFrame {
    int slot = 0;      // zones name emitters by slot
    int32_t clock = 0; // emitter clock, milliseconds
    float size = 0.0f, turbulence = 0.0f, spin = 0.0f, morph = 0.0f;
    std::array<float, 3> sortPoint{};
};

// Life period P and life start S of an emitter, in milliseconds.
float lifePeriod(float lifeCut);
float lifeStart(float lifeCut);
bool lifePeriodUsable(float period);

// Particle i of an emitter of `count` particles (the seed uses the count as
// the data gives it). Draws from `random`, which it reseeds first; the life
// period must be usable. Pure apart from `random`.
Particle computeParticle(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                         const ZoneSlots& zones, int32_t count, int32_t i, render::RandomStream& random);

// What one emitter's computation did.
struct ParticleRun {
    int count = 0;             // particles computed, in draw order
    bool capped = false;       // particleCount above MaxParticlesPerEmitter
    bool lifeUnusable = false; // life period outside [MinLifePeriodMs, MaxLifePeriodMs]: nothing computed
    bool usedRandom = false;   // false: the generator was not touched
    uint32_t randomState = 0;  // generator state after the last particle
};

// Room for one emitter's particles and their sort; allocated once (about 4 MB).
struct ParticleWorkspace {
    std::array<Particle, MaxParticlesPerEmitter> computed;
    std::array<Particle, MaxParticlesPerEmitter> sorted;
    std::array<uint64_t, 2 * MaxParticlesPerEmitter> keys;
};

// Computes every particle of `emitter` and puts them in drawing order in
// workspace.sorted. `workers` > 1 spreads the particles over that many threads
// (the result is the same). Pure apart from the workspace.
ParticleRun computeEmitterParticles(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                                    const ZoneSlots& zones, ParticleWorkspace& workspace, int workers = 1);

// --- Farthest-first order --------------------------------------------------

// The order of the selection loop "for i, for k >= i: swap when
// distance(k) >= distance(i)", in O(n log n): descending distance, equal
// distances in descending index, and a particle whose distance is NaN stays
// where it is (no comparison with it holds). `keys` holds at least twice and
// `out` at least particles.size() entries.
void sortFarthestFirst(std::span<const Particle> particles, const std::array<float, 3>& point,
                       std::span<uint64_t> keys, std::span<Particle> out);
// The selection loop itself, in place: quadratic, for tests and benchmarks.
void sortFarthestFirstLiteral(std::span<Particle> particles, const std::array<float, 3>& point);

// --- Engine entry points ---------------------------------------------------

// Threads the particle computation may use (1: the calling thread only).
// Starts with the machine's cores, at most 8.
void setParticleWorkers(int workers);
int particleWorkers();

// Slot e's particles in drawing order, from the globals, at the renderer's
// arguments: reports bad data once per scene and emitter, and leaves the
// process-wide generator where the sequential loop leaves it. The span stays
// valid until the next call.
std::span<const Particle> emitterParticles(int e, const EmitterFrame& frame, int32_t scene);

// Draws the particles of emitter slot e, farthest from the sort point first.
void drawEmitter(int e, float pitch, float yaw, float roll, int32_t clock, float sortX, float sortY, float sortZ,
                 float size, float turbulence, float spin, float morph, int32_t particleKind, float time,
                 int32_t scene);

} // namespace scene
