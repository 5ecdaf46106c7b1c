#include "scene/particles.h"

#include "assets/manifest.h"
#include "models/mesh_building.h"
#include "platform/cpu_cores.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "scene/object_drawing.h"
#include "tracks/track.h"

#include <GL/gl.h>
#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scene {

EmitterSlots emitterStates{};
ZoneSlots zoneStates{};

// --- Slots -----------------------------------------------------------------

namespace {

template <typename Slot, size_t N>
float eval(const TrackTable<Slot, N>& record, Slot slot, float time) {
    return tracks::evaluateTrack(record.track(slot), time);
}

} // namespace

void evaluateEmitterSlots(const Scene& scene, float time, int32_t modelCount, EmitterSlots& emitters, ZoneSlots& zones) {
    for (int slot = 0; slot < MaxEmitters; ++slot) {
        EmitterState& state = emitters[static_cast<size_t>(slot)];
        if (slot >= scene.emitterCount) {
            state.active = 0; // the rest keeps what the last scene put there
            continue;
        }
        const Emitter& e = scene.emitters[static_cast<size_t>(slot)];
        using T = EmitterTrack;
        state.position = {eval(e, T::posX, time), eval(e, T::posY, time), eval(e, T::posZ, time)};
        state.gravity = {eval(e, T::gravityX, time), eval(e, T::gravityY, time), eval(e, T::gravityZ, time)};
        state.size = eval(e, T::size, time);
        state.warp = {eval(e, T::warpX, time), eval(e, T::warpY, time), eval(e, T::warpZ, time)};
        state.color = {eval(e, T::colorR, time), eval(e, T::colorG, time), eval(e, T::colorB, time),
                       eval(e, T::alpha, time)};
        state.turbulence = eval(e, T::turbulence, time);
        state.spin = eval(e, T::spin, time);
        state.morph = eval(e, T::morph, time);
        state.spread = {eval(e, T::spreadX, time), eval(e, T::spreadY, time), eval(e, T::spreadZ, time)};
        state.rate = eval(e, T::rate, time);
        state.direction = state.rate < 0.0f ? -1.0f : 1.0f;
        float morphModel = eval(e, T::morphModel, time);
        if (morphModel < 0.0f) morphModel = 0.0f;
        // With no models this gives -1: no morph model (the corner draw is still made).
        if (morphModel >= static_cast<float>(modelCount)) morphModel = static_cast<float>(modelCount - 1);
        state.morphModel = morphModel;
        state.blendSrc = e.blendSrc;
        state.blendDst = e.blendDst;
        state.seed = e.seed;
        state.particleCount = e.particleCount;
        state.objectOrTexture = e.texture;
        state.lifeCut = e.lifeCut;
        state.active = 1;
    }
    for (int slot = 0; slot < MaxParticleZones; ++slot) {
        ZoneState& state = zones[static_cast<size_t>(slot)];
        if (slot >= scene.zoneCount) {
            state.active = 0;
            continue;
        }
        const ParticleZone& z = scene.zones[static_cast<size_t>(slot)];
        state.center = {eval(z, ZoneTrack::centerX, time), eval(z, ZoneTrack::centerY, time),
                        eval(z, ZoneTrack::centerZ, time)};
        // The track's scale enters twice: once in evaluation, once here.
        state.radius = eval(z, ZoneTrack::radius, time) * z.track(ZoneTrack::radius).scale;
        state.mode = z.mode;
        state.target = z.target;
        state.disabled = z.disabled;
        state.active = 1;
    }
}

int32_t emitterClock(float timeOffset, float rate, float time) {
    return render::truncToInt32(2500.0f * timeOffset + time * std::fabs(rate) * 1000.0f);
}

// --- Particles -------------------------------------------------------------

namespace {

constexpr double DegreesPerRadian = render::RadiansPerDegreeDivisor;

float sinDegrees(float degrees) { return static_cast<float>(std::sin(static_cast<double>(degrees) / DegreesPerRadian)); }
float cosDegrees(float degrees) { return static_cast<float>(std::cos(static_cast<double>(degrees) / DegreesPerRadian)); }

// The flight directions are whole degrees: their sines and cosines are looked up.
struct WholeDegreeTable {
    std::array<float, 360> sine{}, cosine{};
    WholeDegreeTable() {
        for (int d = 0; d < 360; ++d) {
            sine[static_cast<size_t>(d)] = sinDegrees(static_cast<float>(d));
            cosine[static_cast<size_t>(d)] = cosDegrees(static_cast<float>(d));
        }
    }
};
const WholeDegreeTable wholeDegrees;

// randomFloat over a private stream: the same draws and values as the shared
// helper (the quotient by 1000 as render::thousandths gives it, the same float).
float randomFloatFrom(render::RandomStream& random, float upperBound) {
    const int32_t n = render::truncToInt32(1000.0f * upperBound);
    const int r = random.next();
    if (n == 0) return 0.0f;
    return render::thousandths(r % n);
}

// The speed factors (r % 50 + 60) / 100, looked up: 50 of them.
struct SpeedFactorTable {
    std::array<float, 50> factor{};
    SpeedFactorTable() {
        for (int r = 0; r < 50; ++r) factor[static_cast<size_t>(r)] = static_cast<float>(r + 60) / 100.0f;
    }
};
const SpeedFactorTable speedFactors;

// The zones that act on one emitter slot, in slot order.
struct ActingZones {
    std::array<const ZoneState*, MaxParticleZones> zone{};
    int count = 0;
};

ActingZones zonesActingOn(const ZoneSlots& zones, int slot) {
    ActingZones acting;
    for (const ZoneState& zone : zones)
        if (zone.active && zone.disabled == 0 && (zone.target == slot || zone.target == -1))
            acting.zone[static_cast<size_t>(acting.count++)] = &zone;
    return acting;
}

void applyZones(const ActingZones& acting, Particle& p) {
    for (int z = 0; z < acting.count; ++z) {
        const ZoneState& zone = *acting.zone[static_cast<size_t>(z)];
        const float cx = zone.center[0], cy = zone.center[1], cz = zone.center[2];
        const float d = render::distance3(cx, cy, cz, p.x, p.y, p.z);
        if (!(d < zone.radius)) continue;
        switch (static_cast<ZoneMode>(zone.mode)) {
        case ZoneMode::Fade: p.brightness = p.brightness * d / zone.radius; break;
        case ZoneMode::Shrink: p.halfSize = p.halfSize * d / zone.radius; break;
        case ZoneMode::PushOut:
            // Ends at the centre and wherever a step no longer moves a float.
            for (int step = 0; step < MaxZonePushSteps && render::distance3(cx, cy, cz, p.x, p.y, p.z) < zone.radius;
                 ++step) {
                const float x = p.x + (p.x - cx) / 1000.0f, y = p.y + (p.y - cy) / 1000.0f,
                            z = p.z + (p.z - cz) / 1000.0f;
                if (x == p.x && y == p.y && z == p.z) break;
                p.x = x;
                p.y = y;
                p.z = z;
            }
            break;
        default: break;
        }
    }
}

// Particles go a block at a time through three passes: every draw of each
// particle and the arguments of its sines (no draw depends on a sine), then
// all the block's sines, grouped as below, then what the sines feed
// (turbulence, morph, brightness, zones). Each particle gets the same
// operations on the same values as in one pass, and each sine is the same
// sine of the same argument whenever it is taken.
constexpr int ParticlesPerBlock = 64;
constexpr int MaxTurbulenceSteps = 4; // the step test draws at most 3.999
constexpr int MaxTurbulenceTerms = 3 * MaxTurbulenceSteps;
constexpr int MaxSinesPerParticle = MaxTurbulenceTerms + 1; // and the brightness
constexpr int ParticlesPerBlockSines = ParticlesPerBlock * MaxSinesPerParticle;

// The sine takes one of a few paths by the size of its argument and, once it
// reduces the argument by multiples of pi/2, by the quadrant and by how near a
// multiple of pi/2 it lands; in drawing order the paths come at random and the
// processor guesses its branches wrong about every other sine. Taken grouped
// by where their arguments lie, the same sines of the same arguments are
// guessed right and cost about half. The groups: the argument's eighth of a
// quadrant, counted round one turn, apart for arguments below 2.426265 (not
// reduced) and above. A group only guesses the path: a wrong guess costs
// time, never a value.
constexpr int SinePathGroups = 64;

// Plain arithmetic: a branch here would be guessed wrong as often as the sine's own.
int sinePathGroup(double x) {
    constexpr double SlotsPerRadian = 5.092958178940651, ToInt = 6755399441055744.0; // 16 / pi; 1.5 x 2^52
    const double y = std::fabs(x);
    const double t = y * SlotsPerRadian + ToInt; // y in eighths of pi/2, rounded, in the low bits
    const int slot = static_cast<int>(std::bit_cast<uint64_t>(t) & 31u); // 32 eighths: one turn
    return slot + (SinePathGroups / 2) * static_cast<int>(y >= 2.426265);
}

// A block's sines: their arguments in drawing order, each also listed under
// its group, and their values once taken.
class BlockSines {
public:
    static constexpr int Capacity = ParticlesPerBlockSines;

    BlockSines() { first.fill(None); }
    // Lists the sine of `radians`; its value will follow the values listed before it.
    void add(double radians) {
        assert(count < Capacity && "room for every sine of a block");
        const auto s = static_cast<uint16_t>(count++);
        argument[s] = radians;
        const auto g = static_cast<size_t>(sinePathGroup(radians));
        next[s] = first[g];
        first[g] = s;
    }
    // Takes every listed sine, group by group, rounded to float.
    void take() {
        for (const uint16_t head : first)
            for (uint16_t s = head; s != None; s = next[s]) value[s] = static_cast<float>(std::sin(argument[s]));
    }
    const float* values() const { return value.data(); }

private:
    static constexpr uint16_t None = 0xffff; // the end of a group's list
    static_assert(Capacity < None, "sine numbers fit the lists");
    int count = 0;
    std::array<double, Capacity> argument;
    std::array<float, Capacity> value;
    std::array<uint16_t, Capacity> next;        // the next sine of the same group
    std::array<uint16_t, SinePathGroups> first; // each group's last listed sine
};

// A particle after its draws, before its sines.
struct DrawnParticle {
    Particle p;                    // on its flight path; halfSize and angle final
    const float* corner = nullptr; // the morph corner, or none
    int terms = 0;                 // turbulence terms: x, y, z of each step
    std::array<float, MaxTurbulenceTerms> amplitude;
};

// What every particle of an emitter shares.
struct EmitterConstants {
    float P, S;
    uint32_t twicePeriod;
    float clockPart; // the clock less its whole life periods
    ActingZones zones;
};

EmitterConstants constantsOf(const EmitterState& emitter, const EmitterFrame& frame, const ZoneSlots& zones) {
    EmitterConstants k;
    k.P = lifePeriod(emitter.lifeCut);
    k.S = lifeStart(emitter.lifeCut);
    assert(lifePeriodUsable(k.P) && "the caller skips emitters whose life period is unusable");
    k.twicePeriod = static_cast<uint32_t>(2 * static_cast<int64_t>(k.P)); // P <= 2^30
    const float clock = static_cast<float>(frame.clock);
    const int32_t m = render::truncToInt32(clock / k.P);
    k.clockPart = clock - k.P * static_cast<float>(m);
    k.zones = zonesActingOn(zones, frame.slot);
    return k;
}

// Particles begin..end - 1 (at most a block) into out[0 ..].
void computeBlock(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                  const EmitterConstants& k, int32_t count, int32_t begin, int32_t end, Particle* out,
                  render::RandomStream& random) {
    assert(end - begin <= ParticlesPerBlock && "one block at a time");
    std::array<DrawnParticle, ParticlesPerBlock> drawn;
    BlockSines sines;
    const float P = k.P, S = k.S;

    for (int32_t i = begin; i < end; ++i) {
        DrawnParticle& d = drawn[static_cast<size_t>(i - begin)];
        // Wraps past about 46 000 particles, as 32-bit arithmetic did.
        random.seed(static_cast<uint32_t>(render::wrapSub(render::wrapMul(render::wrapAdd(count, i), i), emitter.seed)));
        const int r1 = random.next(), r2 = random.next(), r3 = random.next();
        const float speedFactor = speedFactors.factor[static_cast<size_t>(r3 % 50)];

        // Phase: where in its life the particle is at clock 0. The loop's draws are thrown away.
        float age = static_cast<float>(static_cast<uint32_t>(random.next()) % k.twicePeriod);
        while (age > P) {
            age = age - P;
            random.next();
            random.next();
        }
        age = k.clockPart + age;
        if (age > P) age = age - P;
        if (emitter.direction == -1.0f) age = P - age;
        const float L = age + S;
        const float u = L / P;

        const size_t A = static_cast<size_t>(r2 % 360), B = static_cast<size_t>(r1 % 360);
        const float sinA = wholeDegrees.sine[A], cosA = wholeDegrees.cosine[A];
        const float sinB = wholeDegrees.sine[B], cosB = wholeDegrees.cosine[B];
        const float dx = sinB * cosA * u * speedFactor + emitter.gravity[0] * u * u;
        const float dy = sinA * u * speedFactor + emitter.gravity[1] * u * u;
        const float dz = cosB * cosA * u * speedFactor + emitter.gravity[2] * u * u;
        d.p.x = (dx * dx * emitter.warp[0] + dx) * emitter.spread[0] + emitter.position[0];
        d.p.y = (dy * dy * emitter.warp[1] + dy) * emitter.spread[1] + emitter.position[1];
        d.p.z = (dz * dz * emitter.warp[2] + dz) * emitter.spread[2] + emitter.position[2];

        // A new draw for every test of the loop.
        d.terms = 0;
        if (frame.turbulence != 0.0f) {
            for (int step = 0; static_cast<float>(step) < randomFloatFrom(random, 4.0f); ++step) {
                assert(step < MaxTurbulenceSteps && "the step test draws below 4.0");
                for (int axis = 0; axis < 3; ++axis) {
                    const float a = randomFloatFrom(random, 360.0f);
                    const float b = randomFloatFrom(random, 0.5f);
                    const float degrees = b * L + a;
                    sines.add(static_cast<double>(degrees) / DegreesPerRadian);
                    d.amplitude[static_cast<size_t>(d.terms++)] = randomFloatFrom(random, 0.2f);
                }
            }
        }

        // The corner is drawn whatever the weight, so later draws keep their order.
        const int corner = random.next();
        d.corner = nullptr;
        if (morph.cornerCount > 0) {
            const int64_t at = morph.cornerCount <= UINT32_MAX
                                   ? static_cast<uint32_t>(corner) % static_cast<uint32_t>(morph.cornerCount)
                                   : corner % morph.cornerCount;
            d.corner = morph.corners + 3 * at;
        }

        d.p.halfSize = ((randomFloatFrom(random, 10.0f) + 0.1f) * frame.size) / 10.0f;
        const float brightnessDegrees = (age / P) * 180.0f;
        sines.add(static_cast<double>(brightnessDegrees) / DegreesPerRadian);
        d.p.angle = (randomFloatFrom(random, 1.0f) - 0.5f) * L * frame.spin * 0.25f;
    }

    sines.take();

    const float* w = sines.values();
    for (int32_t i = begin; i < end; ++i) {
        const DrawnParticle& d = drawn[static_cast<size_t>(i - begin)];
        Particle p = d.p;
        // Each coordinate's sums in the loop's order: x, y, z of every step.
        for (int t = 0; t < d.terms; t += 3) {
            const auto at = static_cast<size_t>(t);
            p.x += w[t] * d.amplitude[at] * frame.turbulence;
            p.y += w[t + 1] * d.amplitude[at + 1] * frame.turbulence;
            p.z += w[t + 2] * d.amplitude[at + 2] * frame.turbulence;
        }
        if (d.corner != nullptr) {
            const float* c = d.corner;
            const float weight = frame.morph;
            p.x = (c[0] + emitter.position[0]) * weight + p.x * (1.0f - weight);
            p.y = (c[1] + emitter.position[1]) * weight + p.y * (1.0f - weight);
            p.z = (c[2] + emitter.position[2]) * weight + p.z * (1.0f - weight);
        }
        p.brightness = w[d.terms];
        w += d.terms + 1;
        applyZones(k.zones, p);
        out[i - begin] = p;
    }
}

// Particles begin..end - 1 of an emitter into out[0 ..], block by block.
void computeParticleRange(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                          const ZoneSlots& zones, int32_t count, int32_t begin, int32_t end, Particle* out,
                          render::RandomStream& random) {
    const EmitterConstants k = constantsOf(emitter, frame, zones);
    for (int32_t first = begin; first < end; first += ParticlesPerBlock) {
        const int32_t last = std::min(end, first + ParticlesPerBlock);
        computeBlock(emitter, frame, morph, k, count, first, last, out + (first - begin), random);
    }
}

} // namespace

float lifePeriod(float lifeCut) { return ParticleLifeMs * (1.0f - lifeCut); }
float lifeStart(float lifeCut) { return ParticleLifeMs * lifeCut; }
bool lifePeriodUsable(float period) { return period >= MinLifePeriodMs && period <= MaxLifePeriodMs; }

Particle computeParticle(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                         const ZoneSlots& zones, int32_t count, int32_t i, render::RandomStream& random) {
    Particle p;
    computeParticleRange(emitter, frame, morph, zones, count, i, i + 1, &p, random);
    return p;
}

// --- Worker threads --------------------------------------------------------

namespace {

// Threads that help the calling thread through a job of numbered parts. Made
// once (grown when more are asked for) and never torn down: they sleep until
// the process ends. A forked child has none of them, so it works alone.
class WorkerPool {
public:
    using Job = void (*)(void* context, int part);

    // Runs job(context, 0) ... job(context, parts - 1) over the calling thread and `helpers` threads.
    void run(int helpers, int parts, Job job, void* context) {
        if (getpid() != owner) {
            for (int part = 0; part < parts; ++part) job(context, part);
            return;
        }
        // A new thread waits for the job after the ones done so far, this one included.
        while (static_cast<int>(threads.size()) < helpers) threads.emplace_back([this, done = generation] { work(done); });
        {
            std::lock_guard lock(mutex);
            current = job;
            currentContext = context;
            partCount = parts;
            nextPart.store(0);
            busy = static_cast<int>(threads.size());
            ++generation;
        }
        wake.notify_all();
        takeParts(job, context);
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return busy == 0; });
        current = nullptr;
    }

private:
    void takeParts(Job job, void* context) {
        for (int part = nextPart.fetch_add(1); part < partCount; part = nextPart.fetch_add(1)) job(context, part);
    }

    void work(uint64_t seen) {
        for (;;) {
            Job job = nullptr;
            void* context = nullptr;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return generation != seen; });
                seen = generation;
                job = current;
                context = currentContext;
            }
            takeParts(job, context);
            {
                std::lock_guard lock(mutex);
                --busy;
            }
            finished.notify_one();
        }
    }

    const pid_t owner = getpid();
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    Job current = nullptr;
    void* currentContext = nullptr;
    int partCount = 0;
    std::atomic<int> nextPart{0};
    int busy = 0;
    uint64_t generation = 0;
};

WorkerPool& workerPool() {
    static WorkerPool* pool = new WorkerPool; // never destroyed: its threads may still be asleep at exit
    return *pool;
}

// Below this many particles one thread is quicker than waking the others.
constexpr int ParallelMinimum = 2048;
constexpr int ParticlesPerPart = 512;

int defaultWorkers() {
    return std::clamp(platform::usableCores(), 1, 8);
}
int workerCount = defaultWorkers();

} // namespace

void setParticleWorkers(int workers) { workerCount = std::clamp(workers, 1, 64); }
int particleWorkers() { return workerCount; }

namespace {

// How many particles an emitter computes, before computing any.
ParticleRun plannedRun(const EmitterState& emitter) {
    ParticleRun run;
    const int32_t n = emitter.particleCount;
    if (n <= 0) return run;
    if (!lifePeriodUsable(lifePeriod(emitter.lifeCut))) {
        run.lifeUnusable = true;
        return run;
    }
    run.capped = n > MaxParticlesPerEmitter;
    run.count = std::min(n, MaxParticlesPerEmitter);
    run.usedRandom = true;
    return run;
}

// One emitter of a batch: its inputs, its plan and where its particles go.
struct BatchEmitter {
    const EmitterState* emitter = nullptr;
    const EmitterFrame* frame = nullptr;
    const MorphCorners* morph = nullptr;
    ParticleRun* run = nullptr;
    Particle* out = nullptr;
};

struct Batch {
    std::span<const BatchEmitter> emitters;
    const ZoneSlots* zones = nullptr;
    std::span<const std::array<int, 2>> parts; // emitter, first particle
};

// Particles are independent (each reseeds), so any split gives the same
// particles; the generator ends where the last particle leaves it.
void computePart(void* context, int part) {
    const Batch& batch = *static_cast<const Batch*>(context);
    const auto [which, begin] = batch.parts[static_cast<size_t>(part)];
    const BatchEmitter& b = batch.emitters[static_cast<size_t>(which)];
    const int end = std::min(b.run->count, begin + ParticlesPerPart);
    render::RandomStream random;
    computeParticleRange(*b.emitter, *b.frame, *b.morph, *batch.zones, b.emitter->particleCount, begin, end,
                         b.out + begin, random);
    if (end == b.run->count) b.run->randomState = random.state;
}

// Computes every emitter of the batch, spread over `workers` threads when there is enough work.
void computeBatch(std::span<const BatchEmitter> emitters, const ZoneSlots& zones, int workers) {
    constexpr size_t MaxParts = MaxEmitters * (MaxParticlesPerEmitter / ParticlesPerPart);
    std::array<std::array<int, 2>, MaxParts> parts;
    size_t partCount = 0;
    int total = 0;
    for (size_t which = 0; which < emitters.size(); ++which) {
        const int count = emitters[which].run->count;
        total += count;
        for (int begin = 0; begin < count; begin += ParticlesPerPart) {
            assert(partCount < MaxParts && "at most ten emitters in a batch");
            parts[partCount++] = {static_cast<int>(which), begin};
        }
    }
    Batch batch{emitters, &zones, {parts.data(), partCount}};
    if (workers > 1 && total >= ParallelMinimum)
        workerPool().run(workers - 1, static_cast<int>(partCount), computePart, &batch);
    else
        for (size_t part = 0; part < partCount; ++part) computePart(&batch, static_cast<int>(part));
}

} // namespace

ParticleRun computeEmitterParticles(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                                    const ZoneSlots& zones, ParticleWorkspace& workspace, int workers) {
    ParticleRun run = plannedRun(emitter);
    if (run.count == 0) return run;
    const BatchEmitter one{&emitter, &frame, &morph, &run, workspace.computed.data()};
    computeBatch({&one, 1}, zones, workers);
    const auto count = static_cast<size_t>(run.count);
    sortFarthestFirst({workspace.computed.data(), count}, frame.sortPoint, {workspace.keys.data(), 2 * count},
                      {workspace.sorted.data(), count});
    return run;
}

// --- Farthest-first order --------------------------------------------------
//
// Why the selection loop gives descending distance with ties in descending
// index. In round i the element at i is the champion; each later k with
// distance >= the champion's swaps in, so the champions form a chain
// c0 (at i) <= c1 (at p1) <= ... <= cm (at pm), each the first element after
// the previous one that is at least as far. After the round cm sits at i and
// every other chain member has moved one link right, to the next link's place.
// Invariant: in the unsorted tail, equally distant elements stand in ascending
// index. Initially true. A round keeps it: a chain member x moving from p_j to
// p_j+1 cannot pass an equal non-member y between the two places, since y would
// then have been the first element at least as far as x, so y would be c_j+1;
// two members keep their order; the one that leaves is cm. And cm is the last
// element of the tail at the largest distance, which by the invariant is the
// one with the greatest index among the ties. NaN compares false both ways: a
// NaN element is never a chain member except as c0 of a round with no swaps,
// so it never moves, and the other elements are sorted around it as if alone.

namespace {

constexpr uint64_t NaNKey = ~uint64_t{0};

// Distance bits above the index: larger keys are farther, then later.
uint64_t sortKey(float distance, uint32_t index) {
    if (distance != distance) return NaNKey;
    const uint32_t bits = distance == 0.0f ? 0u : std::bit_cast<uint32_t>(distance); // distances are >= 0
    return (uint64_t{bits} << 32) | index;
}

// Keys in descending order. Small counts go through a comparison sort; larger
// ones through a stable radix sort of the distance bits, ascending (input in
// ascending index, so ties ascending), read back to front.
void sortKeysDescending(std::span<uint64_t> keys, std::span<uint64_t> scratch) {
    if (keys.size() < 512) {
        std::sort(keys.begin(), keys.end(), std::greater<uint64_t>());
        return;
    }
    constexpr int DigitBits = 11;
    constexpr uint32_t Buckets = 1u << DigitBits;
    std::array<uint32_t, Buckets> counts;
    std::span<uint64_t> from = keys, to = scratch.first(keys.size());
    for (int shift = 32; shift < 64; shift += DigitBits) {
        counts.fill(0);
        for (const uint64_t k : from) ++counts[(k >> shift) & (Buckets - 1)];
        if (counts[(from[0] >> shift) & (Buckets - 1)] == from.size()) continue; // one digit: nothing moves
        uint32_t sum = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = sum;
            sum += n;
        }
        for (const uint64_t k : from) to[counts[(k >> shift) & (Buckets - 1)]++] = k;
        std::swap(from, to);
    }
    if (from.data() != keys.data()) std::copy(from.begin(), from.end(), keys.begin());
    std::reverse(keys.begin(), keys.end());
}

} // namespace

void sortFarthestFirst(std::span<const Particle> particles, const std::array<float, 3>& point,
                       std::span<uint64_t> keys, std::span<Particle> out) {
    assert(keys.size() >= 2 * particles.size() && out.size() >= particles.size() && "room for the sort");
    assert(particles.size() <= UINT32_MAX && "indices fit the key");
    size_t sortable = 0;
    bool anyNaN = false;
    for (size_t i = 0; i < particles.size(); ++i) {
        const Particle& p = particles[i];
        const uint64_t key =
            sortKey(render::distance3(point[0], point[1], point[2], p.x, p.y, p.z), static_cast<uint32_t>(i));
        if (key == NaNKey)
            anyNaN = true;
        else
            keys[sortable++] = key;
    }
    sortKeysDescending(keys.first(sortable), keys.subspan(particles.size()));
    size_t next = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        const Particle& p = particles[i];
        const bool stays = anyNaN && std::isnan(render::distance3(point[0], point[1], point[2], p.x, p.y, p.z));
        out[i] = stays ? p : particles[static_cast<uint32_t>(keys[next++])];
    }
}

void sortFarthestFirstLiteral(std::span<Particle> particles, const std::array<float, 3>& point) {
    auto distance = [&](const Particle& p) { return render::distance3(point[0], point[1], point[2], p.x, p.y, p.z); };
    for (size_t i = 0; i < particles.size(); ++i)
        for (size_t k = i; k < particles.size(); ++k)
            if (distance(particles[k]) >= distance(particles[i])) std::swap(particles[i], particles[k]);
}

// --- Engine entry points ---------------------------------------------------

namespace {

ParticleWorkspace workspace;

enum class Fault : int { Capped = 0, LifePeriod = 1, NoMorphModel = 2, BlendFactor = 3, Texture = 4, Count = 5 };
std::array<std::bitset<MaxScenes * MaxEmitters>, static_cast<size_t>(Fault::Count)> reported;

bool firstReport(Fault fault, int32_t s, int e) {
    if (s < 0 || s >= MaxScenes) s = 0;
    auto& seen = reported[static_cast<size_t>(fault)];
    const size_t at = static_cast<size_t>(s * MaxEmitters + e);
    if (seen.test(at)) return false;
    seen.set(at);
    return true;
}

MorphCorners morphCornersOf(float morphModel) {
    const int32_t c = render::truncToInt32(morphModel);
    if (c < 0 || c >= assets::modelCount || c >= models::MaxModels) return {};
    const models::TriangleSoup& soup = models::modelTable.slots[static_cast<size_t>(c)].triangleSoup;
    const int64_t triangles = std::clamp<int64_t>(soup.triangleCount, 0, static_cast<int64_t>(soup.corners.size() / 9));
    return {soup.corners.data(), 3 * triangles};
}

GLenum blendFactor(int32_t index, int32_t fallback, int32_t s, int e) {
    if (index >= 0 && index < BlendFactorCount) return blendFactorTable[static_cast<size_t>(index)];
    if (firstReport(Fault::BlendFactor, s, e))
        std::fprintf(stderr, "scene: scene %d emitter %d: blend factor %d outside 0..%d, factor %d used\n", s, e, index,
                     BlendFactorCount - 1, fallback);
    return blendFactorTable[static_cast<size_t>(fallback)];
}

// With helper threads, evaluateEmitters computes the particles of every active
// slot in one batch, so that the threads wake once per scene instead of once
// per emitter; drawEmitter then only sorts them from its sort point. The
// results are the same: they depend on the inputs compared here, and the
// generator state is set when the emitter is drawn.
struct Precomputed {
    bool valid = false;
    EmitterState emitter;
    EmitterFrame frame; // sortPoint not used
    MorphCorners morph;
    ParticleRun run;
};
std::array<Precomputed, MaxEmitters> precomputed;
ZoneSlots precomputedZones;
std::array<std::array<Particle, MaxParticlesPerEmitter>, MaxEmitters> precomputedParticles;

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool samePrecomputedInputs(const Precomputed& p, const EmitterState& emitter, const EmitterFrame& frame,
                           const MorphCorners& morph) {
    EmitterFrame a = p.frame, b = frame;
    a.sortPoint = b.sortPoint = {};
    return p.valid && sameBits(a, b) && sameBits(p.emitter, emitter) && sameBits(p.morph, morph) &&
           sameBits(precomputedZones, zoneStates);
}

void precomputeEmitters(const Scene& scene, float time) {
    std::array<BatchEmitter, MaxEmitters> batch;
    size_t count = 0;
    int total = 0;
    for (int e = 0; e < MaxEmitters; ++e) {
        Precomputed& p = precomputed[static_cast<size_t>(e)];
        const EmitterState& state = emitterStates[static_cast<size_t>(e)];
        p.valid = false;
        if (!state.active) continue;
        p.emitter = state;
        p.frame = EmitterFrame{};
        p.frame.slot = e;
        p.frame.clock = emitterClock(scene.emitters[static_cast<size_t>(e)].timeOffset, state.rate, time);
        p.frame.size = state.size;
        p.frame.turbulence = state.turbulence;
        p.frame.spin = state.spin;
        p.frame.morph = state.morph;
        p.morph = morphCornersOf(state.morphModel);
        p.run = plannedRun(state);
        if (p.run.count == 0) continue;
        batch[count++] = {&p.emitter, &p.frame, &p.morph, &p.run, precomputedParticles[static_cast<size_t>(e)].data()};
        total += p.run.count;
    }
    if (total < ParallelMinimum) return; // drawn emitter by emitter, as cheaply
    precomputedZones = zoneStates;
    computeBatch({batch.data(), count}, zoneStates, workerCount);
    for (size_t i = 0; i < count; ++i) precomputed[static_cast<size_t>(batch[i].frame->slot)].valid = true;
}

} // namespace

void evaluateEmitters(float time) {
    const int32_t s = render::currentScene;
    assert(s >= 0 && s < MaxScenes && "the scene renderer checks currentScene first");
    const Scene& scene = scenes[static_cast<size_t>(s)];
    evaluateEmitterSlots(scene, time, assets::modelCount, emitterStates, zoneStates);
    for (Precomputed& p : precomputed) p.valid = false;
    if (workerCount > 1) precomputeEmitters(scene, time);
}

std::span<const Particle> emitterParticles(int e, const EmitterFrame& frame, int32_t scene) {
    assert(e >= 0 && e < MaxEmitters && "emitter slot within the ten");
    const EmitterState& emitter = emitterStates[static_cast<size_t>(e)];
    const MorphCorners morph = morphCornersOf(emitter.morphModel);
    if (morph.cornerCount == 0 && frame.morph != 0.0f && emitter.particleCount > 0 &&
        firstReport(Fault::NoMorphModel, scene, e))
        std::fprintf(stderr, "scene: scene %d emitter %d: morph model %d has no triangles, particles not morphed\n",
                     scene, e, render::truncToInt32(emitter.morphModel));
    ParticleRun run;
    const Precomputed& pre = precomputed[static_cast<size_t>(e)];
    if (samePrecomputedInputs(pre, emitter, frame, morph)) {
        run = pre.run;
        const auto count = static_cast<size_t>(run.count);
        sortFarthestFirst({precomputedParticles[static_cast<size_t>(e)].data(), count}, frame.sortPoint,
                          {workspace.keys.data(), 2 * count}, {workspace.sorted.data(), count});
    } else {
        run = computeEmitterParticles(emitter, frame, morph, zoneStates, workspace, workerCount);
    }
    if (run.capped && firstReport(Fault::Capped, scene, e))
        std::fprintf(stderr, "scene: scene %d emitter %d: %d particles, only the first %d computed\n", scene, e,
                     emitter.particleCount, MaxParticlesPerEmitter);
    if (run.lifeUnusable && firstReport(Fault::LifePeriod, scene, e))
        std::fprintf(stderr,
                     "scene: scene %d emitter %d: lifeCut %g leaves a life period of %g ms, outside %g..%g, "
                     "no particles drawn\n",
                     scene, e, static_cast<double>(emitter.lifeCut), static_cast<double>(lifePeriod(emitter.lifeCut)),
                     static_cast<double>(MinLifePeriodMs), static_cast<double>(MaxLifePeriodMs));
    if (run.usedRandom) render::setRandomState(run.randomState);
    return {workspace.sorted.data(), static_cast<size_t>(run.count)};
}

void drawEmitter(int e, float pitch, float yaw, float roll, int32_t clock, float sortX, float sortY, float sortZ,
                 float size, float turbulence, float spin, float morph, int32_t particleKind, float time,
                 int32_t scene) {
    EmitterState& state = emitterStates[static_cast<size_t>(e)];
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(blendFactor(state.blendSrc, 4, scene, e), blendFactor(state.blendDst, 1, scene, e));
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    // Bound whatever the particle kind.
    bool namesNothing = false;
    glBindTexture(GL_TEXTURE_2D, textureForRef(state.objectOrTexture, namesNothing).texture);
    if (namesNothing && particleKind == static_cast<int32_t>(ParticleKind::Sprite) && firstReport(Fault::Texture, scene, e))
        std::fprintf(stderr, "scene: scene %d emitter %d: texture %d names nothing loaded, sprites drawn without it\n",
                     scene, e, state.objectOrTexture);

    EmitterFrame frame;
    frame.slot = e;
    frame.clock = clock;
    frame.size = size;
    frame.turbulence = turbulence;
    frame.spin = spin;
    frame.morph = morph;
    frame.sortPoint = {sortX, sortY, sortZ};
    const std::span<const Particle> particles = emitterParticles(e, frame, scene);

    if (particleKind == static_cast<int32_t>(ParticleKind::ObjectCopy) && !particles.empty()) {
        int32_t object = state.objectOrTexture;
        if (object < 0) object = 0;
        if (object >= assets::modelCount) object = assets::modelCount - 1; // -1 with no models: nothing drawn
        state.objectOrTexture = object;
    }
    const auto& color = state.color;
    for (const Particle& p : particles) {
        glPushMatrix();
        glTranslatef(p.x, p.y, p.z);
        glColor4f(p.brightness * color[0], p.brightness * color[1], p.brightness * color[2], color[3]);
        glPushMatrix();
        if (particleKind == static_cast<int32_t>(ParticleKind::Sprite)) {
            // Undo the camera's rotations so that the square faces the viewer.
            glRotatef(-roll, 0.0f, 0.0f, 1.0f);
            glRotatef(-yaw, 0.0f, 1.0f, 0.0f);
            glRotatef(-pitch, 1.0f, 0.0f, 0.0f);
            glPushMatrix();
            glRotatef(p.angle, 0.0f, 0.0f, 1.0f);
            const float h = p.halfSize;
            glBegin(GL_QUADS);
            glTexCoord2f(1.0f, 1.0f);
            glVertex3f(h, -h, 0.0f);
            glTexCoord2f(1.0f, 0.0f);
            glVertex3f(h, h, 0.0f);
            glTexCoord2f(0.0f, 0.0f);
            glVertex3f(-h, h, 0.0f);
            glTexCoord2f(0.0f, 1.0f);
            glVertex3f(-h, -h, 0.0f);
            glEnd();
            glPopMatrix();
        } else if (particleKind == static_cast<int32_t>(ParticleKind::ObjectCopy)) {
            glScalef(p.halfSize, p.halfSize, p.halfSize);
            glRotatef(p.angle, 0.0f, 0.0f, 1.0f);
            glRotatef(spin, 0.0f, 1.0f, 0.0f);
            glRotatef(-p.angle, 1.0f, 0.0f, 0.0f);
            if (state.objectOrTexture >= 0 && state.objectOrTexture < MaxSceneObjects)
                drawObject(state.objectOrTexture, scene, time, 1);
            glDisable(GL_LIGHTING);
        }
        glPopMatrix();
        glPopMatrix();
    }
}

} // namespace scene
