/*
 * Checks how an emitter's particles are drawn from the random generator, moved, changed by zones,
 * sorted farthest first, split over threads and finally rendered. Two oracles stand beside the
 * engine: referenceParticle runs on the process-wide generator and knows no zones, while
 * former::computeParticle runs on a stream of its own and applies them. A particle's seed comes
 * from its index, the count and the emitter's seed, so it can be computed alone or in a block with
 * the same result. A run leaves its particles in index order in the workspace's computed array and
 * in drawing order in sorted, and the next run overwrites both. Several tests set process-wide
 * scene, model or worker values that later code also reads.
 */
#include "scene/particles.h"

#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "render/random.h"
#include "scene/scene_renderer.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using scene::EmitterFrame;
using scene::EmitterState;
using scene::MorphCorners;
using scene::Particle;
using scene::ZoneSlots;
using scene::ZoneState;
using scene_test::setConstant;

// A plain emitter at the origin: unit spread, no warp or gravity, white.
EmitterState plainEmitter(int32_t count = 16) {
    // Fields not set here keep EmitterState's defaults. The draw-count test below reseeds with (32
    // + i) * i and nothing subtracted, so it relies on a default seed of 0.
    EmitterState e;
    e.spread = {1, 1, 1};
    e.color = {1, 1, 1, 1};
    e.particleCount = count;
    e.active = 1;
    return e;
}

// The clock is in milliseconds. Turbulence keeps its default, which has to be 0 for the counts of
// 7 or 9 draws checked below.
EmitterFrame plainFrame(int32_t clock = 1234, int slot = 0) {
    EmitterFrame f;
    f.slot = slot;
    f.clock = clock;
    f.size = 1.0f;
    return f;
}

// The angle is divided and its sine taken in double, with one rounding to float at the end.
// Results are compared exactly, so doing any of this in float would break the comparisons.
float sinDegrees(float d) { return static_cast<float>(std::sin(static_cast<double>(d) / 57.29577951308232)); }
float cosDegrees(float d) { return static_cast<float>(std::cos(static_cast<double>(d) / 57.29577951308232)); }

// The particle as the original loop computes it, straight through the
// process-wide generator and the shared randomFloat (zones left out).
Particle referenceParticle(const EmitterState& em, const EmitterFrame& f, const MorphCorners& morph, int32_t n,
                           int32_t i) {
    // P is the length of a life and S the point on the path where it starts, both in milliseconds.
    // A lifeCut of 0.25 gives P = 6000 and S = 2000, so a life covers 2000 to 8000. A negative cut
    // of -0.5 gives P = 12000 and S = -4000: a longer life that still ends at 8000.
    const float P = 8000.0f * (1.0f - em.lifeCut), S = 8000.0f * em.lifeCut;
    // Computed in 64 bits and then cut to 32, which equals wrapping 32-bit arithmetic. Particle 3
    // of 8 with emitter seed 5 gets (8 + 3) * 3 - 5 = 28.
    const int64_t seed = (int64_t{n} + i) * i - em.seed;
    render::seedRandom(static_cast<uint32_t>(seed));
    // The order of these draws is part of the result: r1 becomes the heading B, r2 the elevation A
    // and r3 the speed. Speed falls between 0.60 and 1.09 in steps of a hundredth.
    const int r1 = render::nextRandom(), r2 = render::nextRandom(), r3 = render::nextRandom();
    const float speed = static_cast<float>(r3 % 50 + 60) / 100.0f;
    // The phase is drawn over two periods and folded back into one, and a folded phase throws away
    // two draws. With P = 8000 a draw of 20000 gives 4000 and no fold, while 31000 gives 15000,
    // which folds to 7000. One fold is enough, since the remainder stays below 2P. The discarded
    // draws matter because they shift the ones that follow.
    float age = static_cast<float>(render::nextRandom() % (2 * static_cast<int>(P)));
    while (age > P) {
        age -= P;
        render::nextRandom();
        render::nextRandom();
    }
    // Takes whole periods off the clock, then adds the phase. For clock 12345 and P = 4000, m is 3
    // and 345 remains. The cast truncates toward zero, so clock -30001 with P = 8000 gives m = -3
    // and a remainder of -6001, and the age may then be negative.
    const int m = static_cast<int>(static_cast<float>(f.clock) / P);
    age = (static_cast<float>(f.clock) - P * static_cast<float>(m)) + age;
    if (age > P) age -= P;
    // Running backwards mirrors the age within the period, so the particle travels from the end of
    // its path to the start. This comes before S is added, which leaves the covered stretch of
    // path the same in both directions.
    if (em.direction == -1.0f) age = P - age;
    const float L = age + S, u = L / P;
    const float A = static_cast<float>(r2 % 360), B = static_cast<float>(r1 % 360);
    // The sines and cosines of A and B form a unit direction, so without gravity the distance
    // travelled is u * speed. Gravity grows with u squared, as under constant acceleration.
    const float dx = sinDegrees(B) * cosDegrees(A) * u * speed + em.gravity[0] * u * u;
    const float dy = sinDegrees(A) * u * speed + em.gravity[1] * u * u;
    const float dz = cosDegrees(B) * cosDegrees(A) * u * speed + em.gravity[2] * u * u;
    Particle p;
    // Warp adds a share of the squared displacement before spread scales it and the position
    // shifts it. With dx = 0.5, warp 0.2, spread 2 and position 1 the result is (0.05 + 0.5) * 2 +
    // 1 = 2.1.
    p.x = (dx * dx * em.warp[0] + dx) * em.spread[0] + em.position[0];
    p.y = (dy * dy * em.warp[1] + dy) * em.spread[1] + em.position[1];
    p.z = (dz * dz * em.warp[2] + dz) * em.spread[2] + em.position[2];
    if (f.turbulence != 0.0f) {
        // The limit is drawn afresh at each test of the loop, so the test itself consumes a draw,
        // the failing one included. The limit stays below 4, which allows four passes at most.
        for (int k = 0; static_cast<float>(k) < render::randomFloat(4.0f); ++k) {
            for (float* c : {&p.x, &p.y, &p.z}) {
                // Phase, rate and amplitude are drawn in this order for x, then y, then z. That
                // makes nine draws a pass.
                const float a = render::randomFloat(360.0f);
                const float b = render::randomFloat(0.5f);
                const float s = sinDegrees(b * L + a);
                *c += s * render::randomFloat(0.2f) * f.turbulence;
            }
        }
    }
    // Drawn even when there is no morph model, so that the size and angle below come from the same
    // draws with or without one.
    const int r = render::nextRandom();
    if (morph.cornerCount > 0) {
        // A corner takes three floats. The target is the corner moved by the emitter's position
        // but not scaled by its spread, and weight 0 leaves the particle where it was while weight
        // 1 puts it on the corner.
        const float* c = morph.corners + 3 * (r % morph.cornerCount);
        p.x = (c[0] + em.position[0]) * f.morph + p.x * (1.0f - f.morph);
        p.y = (c[1] + em.position[1]) * f.morph + p.y * (1.0f - f.morph);
        p.z = (c[2] + em.position[2]) * f.morph + p.z * (1.0f - f.morph);
    }
    // With size 1 the half-size lies between 0.01 and about 1.01; the added 0.1 keeps a draw of 0
    // from giving a sprite without extent.
    p.halfSize = ((render::randomFloat(10.0f) + 0.1f) * f.size) / 10.0f;
    // Half a sine wave over the life: dark at both ends and brightest at age P / 2. It uses the
    // age, not L, so a life cut does not change the fade.
    p.brightness = sinDegrees((age / P) * 180.0f);
    // The angle grows with L, so a sprite turns steadily through its life. The drawn factor runs
    // from -0.5 to 0.499, giving either sense of rotation.
    p.angle = (render::randomFloat(1.0f) - 0.5f) * L * f.spin * 0.25f;
    return p;
}

// --- The former computation, kept as the oracle ------------------------------
//
// computeParticle as it was written before its passes were split (draws, then
// sines, then sums), literally, zones included: every field of every particle
// must come out with the same bits.
namespace former {

// Taken from the render code's own constant, so that both sides of the bitwise comparison divide
// by the same double.
constexpr double DegreesPerRadian = render::RadiansPerDegreeDivisor;

float sinDegrees(float degrees) { return static_cast<float>(std::sin(static_cast<double>(degrees) / DegreesPerRadian)); }
float cosDegrees(float degrees) { return static_cast<float>(std::cos(static_cast<double>(degrees) / DegreesPerRadian)); }

// Filled through sinDegrees and cosDegrees above, so a lookup has the same bits as a call. The 360
// entries suffice because the indices are remainders of a division by 360.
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

// The draw is made before the zero test, so a bound below a thousandth moves the stream like any
// other. A bound of 0.5 gives n = 500 and results 0 to 0.499. A NaN bound truncates to INT32_MIN,
// and the remainder is then the draw itself.
float randomFloatFrom(render::RandomStream& random, float upperBound) {
    const int32_t n = render::truncToInt32(1000.0f * upperBound);
    const int r = random.next();
    if (n == 0) return 0.0f;
    return static_cast<float>(r % n) / 1000.0f;
}

// The distance helper as it was: out of line, in double, one rounding.
[[gnu::noinline]] float distance3(float x1, float y1, float z1, float x2, float y2, float z2) {
    // Differences, squares and root stay in double and are rounded once on return. Zone effects
    // and sort order depend on these exact bits.
    const double dx = double(x1) - double(x2), dy = double(y1) - double(y2), dz = double(z1) - double(z2);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Zones act in slot order, and a later zone sees the position, brightness and size an earlier one
// left. To act, a zone has to be active and not disabled, and its target has to be this emitter's
// slot or -1.
void applyZones(const ZoneSlots& zones, int slot, Particle& p) {
    for (const ZoneState& zone : zones) {
        if (!zone.active || zone.disabled != 0 || (zone.target != slot && zone.target != -1)) continue;
        const float cx = zone.center[0], cy = zone.center[1], cz = zone.center[2];
        const float d = distance3(cx, cy, cz, p.x, p.y, p.z);
        // Written as a negated comparison so that a NaN distance also skips the zone. A particle
        // exactly on the surface counts as outside.
        if (!(d < zone.radius)) continue;
        switch (static_cast<scene::ZoneMode>(zone.mode)) {
        // Brightness falls linearly toward the centre: 0 there, half at half the radius.
        // Multiplying before dividing is part of the expected bits, so the two may not be
        // regrouped.
        case scene::ZoneMode::Fade: p.brightness = p.brightness * d / zone.radius; break;
        case scene::ZoneMode::Shrink: p.halfSize = p.halfSize * d / zone.radius; break;
        // Moves the particle outward by a thousandth of its offset at a time, so its distance
        // grows by a factor of 1.001 a step until it reaches the radius. The step limit bounds the
        // work for a particle that starts very close to the centre.
        case scene::ZoneMode::PushOut:
            for (int step = 0; step < scene::MaxZonePushSteps && distance3(cx, cy, cz, p.x, p.y, p.z) < zone.radius;
                 ++step) {
                const float x = p.x + (p.x - cx) / 1000.0f, y = p.y + (p.y - cy) / 1000.0f,
                            z = p.z + (p.z - cz) / 1000.0f;
                // Stops when a step changes nothing: the offset is zero at the centre, or the step
                // is too small to alter the coordinates as floats. Repeating it would give the
                // same position until the limit ran out.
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

// Reseeds the stream before drawing, so the state passed in has no influence, and leaves it just
// after the particle's last draw. Callers read that state to compare the number of draws made.
Particle computeParticle(const EmitterState& emitter, const EmitterFrame& frame, const MorphCorners& morph,
                         const ZoneSlots& zones, int32_t count, int32_t i, render::RandomStream& random) {
    const float P = scene::lifePeriod(emitter.lifeCut), S = scene::lifeStart(emitter.lifeCut);
    // The wrap helpers give 32-bit results where signed arithmetic would overflow. Particle 59990
    // of 60000 needs 119990 * 59990, about 7.2 billion.
    random.seed(static_cast<uint32_t>(render::wrapSub(render::wrapMul(render::wrapAdd(count, i), i), emitter.seed)));
    const int r1 = random.next(), r2 = random.next(), r3 = random.next();
    const float speedFactor = static_cast<float>((r3 % 50) + 60) / 100.0f;

    // P has to be at least 1, or this modulus would be 0. A period of 1.2 ms truncates to 1 and
    // gives a modulus of 2. Doubling in 64 bits keeps a long period from overflowing on the way.
    const auto twicePeriod = static_cast<uint32_t>(2 * static_cast<int64_t>(P));
    float age = static_cast<float>(static_cast<uint32_t>(random.next()) % twicePeriod);
    while (age > P) {
        age = age - P;
        random.next();
        random.next();
    }
    // The clock becomes a float here, so large clocks lose their low digits: 123456789 turns into
    // 123456792. The expected particles depend on that rounding, and computing the remainder in
    // integers would change them.
    const float clock = static_cast<float>(frame.clock);
    const int32_t m = render::truncToInt32(clock / P);
    age = (clock - P * static_cast<float>(m)) + age;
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

    Particle p;
    p.x = (dx * dx * emitter.warp[0] + dx) * emitter.spread[0] + emitter.position[0];
    p.y = (dy * dy * emitter.warp[1] + dy) * emitter.spread[1] + emitter.position[1];
    p.z = (dz * dz * emitter.warp[2] + dz) * emitter.spread[2] + emitter.position[2];

    if (frame.turbulence != 0.0f) {
        // Four passes are the most the loop can make, since its drawn limit is below 4. With three
        // axes a pass, the arrays hold 12 terms.
        constexpr int MaxSteps = 4;
        std::array<float, 3 * MaxSteps> angle, amplitude, wave;
        int terms = 0;
        // The draws are gathered first, the sines taken next and the sums made last. The order of
        // the draws is that of a loop doing all three at once, because taking a sine or adding
        // consumes none.
        for (int k = 0; static_cast<float>(k) < randomFloatFrom(random, 4.0f); ++k) {
            for (int axis = 0; axis < 3; ++axis) {
                const float a = randomFloatFrom(random, 360.0f);
                const float b = randomFloatFrom(random, 0.5f);
                angle[static_cast<size_t>(terms)] = b * L + a;
                amplitude[static_cast<size_t>(terms)] = randomFloatFrom(random, 0.2f);
                ++terms;
            }
        }
        for (int t = 0; t < terms; ++t) wave[static_cast<size_t>(t)] = sinDegrees(angle[static_cast<size_t>(t)]);
        // Terms were stored x, y, z, x and so on, hence t % 3 names the axis. The sums on an axis
        // are made in pass order; float addition is not associative, so another order could change
        // the last bit.
        float* const coordinates[3] = {&p.x, &p.y, &p.z};
        for (int t = 0; t < terms; ++t)
            *coordinates[t % 3] += wave[static_cast<size_t>(t)] * amplitude[static_cast<size_t>(t)] * frame.turbulence;
    }

    // A draw is at most 32767, so a larger model can only have its first 32768 corners chosen. The
    // 32-bit division below serves counts that fit it, and both branches give the same remainder.
    const int corner = random.next();
    if (morph.cornerCount > 0) {
        const int64_t at = morph.cornerCount <= UINT32_MAX
                               ? static_cast<uint32_t>(corner) % static_cast<uint32_t>(morph.cornerCount)
                               : corner % morph.cornerCount;
        const float* c = morph.corners + 3 * at;
        const float w = frame.morph;
        p.x = (c[0] + emitter.position[0]) * w + p.x * (1.0f - w);
        p.y = (c[1] + emitter.position[1]) * w + p.y * (1.0f - w);
        p.z = (c[2] + emitter.position[2]) * w + p.z * (1.0f - w);
    }

    p.halfSize = ((randomFloatFrom(random, 10.0f) + 0.1f) * frame.size) / 10.0f;
    p.brightness = sinDegrees((age / P) * 180.0f);
    p.angle = (randomFloatFrom(random, 1.0f) - 0.5f) * L * frame.spin * 0.25f;
    // Zones come last, after morphing, and make no draws. The stream's final state is therefore
    // the same with or without them.
    applyZones(zones, frame.slot, p);
    return p;
}

// The selection loop over the former distance helper.
void sortFarthestFirst(std::vector<Particle>& particles, const std::array<float, 3>& point) {
    // The loop below swaps on equal distances too, and that decides the order of ties. A NaN
    // distance fails the comparison and causes no swap. The work grows with the square of the
    // count, so this oracle is kept to small runs.
    auto distance = [&](const Particle& p) { return distance3(point[0], point[1], point[2], p.x, p.y, p.z); };
    for (size_t i = 0; i < particles.size(); ++i)
        for (size_t k = i; k < particles.size(); ++k)
            if (distance(particles[k]) >= distance(particles[i])) std::swap(particles[i], particles[k]);
}

} // namespace former

// Compares with ==, not by bytes: a NaN would differ from itself and -0 equals 0. Tests that have
// to tell those apart use memcmp instead.
void expectSame(const Particle& a, const Particle& b, const std::string& where) {
    EXPECT_EQ(a.x, b.x) << where;
    EXPECT_EQ(a.y, b.y) << where;
    EXPECT_EQ(a.z, b.z) << where;
    EXPECT_EQ(a.brightness, b.brightness) << where;
    EXPECT_EQ(a.halfSize, b.halfSize) << where;
    EXPECT_EQ(a.angle, b.angle) << where;
}

// With unit spread and no warp, gravity, turbulence, morph or zones, this is u * speed, because
// the direction has length 1. The life tests below read a particle's progress from it.
float distanceFrom(const EmitterState& e, const Particle& p) {
    return render::distance3(e.position[0], e.position[1], e.position[2], p.x, p.y, p.z);
}

// Two triangles of a morph model.
const std::array<float, 18> morphCorners = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, -5, 5, 5, 5, -5, 5};

ZoneSlots noZones() { return ZoneSlots{}; }

std::unique_ptr<scene::ParticleWorkspace> newWorkspace() { return std::make_unique<scene::ParticleWorkspace>(); }

// Compares single particles with referenceParticle, and also the generator states afterwards. A
// draw added, dropped or moved shows up in the state or in the fields drawn after it.
TEST(ParticleComputation, EveryDrawInTheOrderOfTheOriginalLoop) {
    struct Case {
        const char* name;
        float lifeCut, direction, turbulence, morph, spin;
        int32_t count, first, seed, clock;
        bool withMorphModel;
    };
    const Case cases[] = {
        {"plain", 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 8, 0, 0, 1234, false},
        {"turbulence", 0.0f, 1.0f, 0.7f, 0.0f, 3.0f, 8, 0, 5, 99999, false},
        {"morph weight 0 still draws a corner", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 8, 0, 0, 1234, true},
        {"half morph with turbulence", 0.25f, 1.0f, 1.5f, 0.5f, -2.0f, 8, 0, -7, 40000, true},
        {"backwards", 0.0f, -1.0f, 0.3f, 0.0f, 1.0f, 8, 0, 3, 7777, false},
        {"half life cut", 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 8, 0, 0, 12345, false},
        {"negative life cut lives longer", -0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 8, 0, 0, 12345, false},
        {"seed wraps past 46 000 particles", 0.0f, 1.0f, 0.2f, 1.0f, 1.0f, 60000, 59990, 11, 500, true},
        {"negative clock", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 8, 0, 0, -30001, false},
    };
    for (const Case& c : cases) {
        EmitterState e = plainEmitter(c.count);
        e.lifeCut = c.lifeCut;
        e.direction = c.direction;
        e.seed = c.seed;
        // Position, gravity, warp and spread differ from axis to axis, so a mix-up between axes
        // changes the result.
        e.position = {1, -2, 3};
        e.gravity = {0.1f, -0.5f, 0};
        e.warp = {0.2f, 0, -0.1f};
        e.spread = {2, 1, 0.5f};
        EmitterFrame f = plainFrame(c.clock);
        f.turbulence = c.turbulence;
        f.morph = c.morph;
        f.spin = c.spin;
        f.size = 3.0f;
        const MorphCorners morph = c.withMorphModel ? MorphCorners{morphCorners.data(), 6} : MorphCorners{};
        // Eight particles at most are checked per case. The wrapping case starts at 59990 and
        // covers 59990 to 59997, where the seed product is past 32 bits.
        for (int32_t i = c.first; i < std::min(c.count, c.first + 8); ++i) {
            const Particle expected = referenceParticle(e, f, morph, c.count, i);
            // Read right after the reference has run, while the process-wide generator still
            // stands where that particle left it.
            const uint32_t stateAfter = render::randomState();
            render::RandomStream stream;
            expectSame(scene::computeParticle(e, f, morph, noZones(), c.count, i, stream), expected,
                       std::string(c.name) + " particle " + std::to_string(i));
            EXPECT_EQ(stream.state, stateAfter) << c.name << " particle " << i << ": draws made";
        }
    }
}

// Draws made for one particle, counted from its seed.
int drawsMade(int32_t seed, uint32_t stateAfter) {
    // Steps a stream from the same seed until its state matches, so the number of steps is the
    // number of draws. -1 means that no match was found within 1000 steps.
    render::RandomStream s;
    s.seed(static_cast<uint32_t>(seed));
    for (int draws = 0; draws < 1000; ++draws, s.next())
        if (s.state == stateAfter) return draws;
    return -1;
}

TEST(ParticleComputation, JitterDrawsOnlyWithTurbulenceAndTheCornerDrawAlways) {
    // Without jitter: r1 r2 r3, phase, corner, size, angle, plus two for a wrapped phase.
    for (const float morph : {0.0f, 1.0f}) {
        for (int32_t i = 0; i < 32; ++i) {
            EmitterState e = plainEmitter(32);
            EmitterFrame f = plainFrame();
            f.morph = morph;
            render::RandomStream s;
            scene::computeParticle(e, f, MorphCorners{}, noZones(), 32, i, s);
            // The seed repeats the one computeParticle sets. For i = 3 it is (32 + 3) * 3 = 105.
            const int draws = drawsMade((32 + i) * i, s.state);
            EXPECT_TRUE(draws == 7 || draws == 9) << i << ": " << draws;
            f.turbulence = 0.5f;
            scene::computeParticle(e, f, MorphCorners{}, noZones(), 32, i, s);
            // One loop test more than passes; each pass draws nine.
            const int jittered = drawsMade((32 + i) * i, s.state);
            // A pass costs ten draws, one for the loop test and nine for the jitter, and the
            // failing test costs one more. Two passes on a particle with 7 draws give 28, and 28 -
            // 7 - 1 is a multiple of 10.
            EXPECT_GE(jittered, draws + 1) << i;
            EXPECT_EQ((jittered - draws - 1) % 10, 0) << i;
        }
    }
}

TEST(ParticleComputation, ClockAgeAndLifeRules) {
    auto ws = newWorkspace();
    // Returns a copy, since the next run writes into the same workspace. Just the first r.count
    // entries belong to this run.
    auto run = [&](const EmitterState& e, const EmitterFrame& f) {
        const scene::ParticleRun r = scene::computeEmitterParticles(e, f, MorphCorners{}, noZones(), *ws);
        return std::vector<Particle>(ws->sorted.begin(), ws->sorted.begin() + r.count);
    };
    // Rate 0 freezes the clock at 2500 x timeOffset, whatever the scene time.
    EXPECT_EQ(scene::emitterClock(0.4f, 0.0f, 1.0f), 1000);
    EXPECT_EQ(scene::emitterClock(0.4f, 0.0f, 57.0f), 1000);
    // 1.5 seconds at rate 2 make 3000 ms. The sign of the rate does not reach the clock; it is
    // carried by the emitter's direction.
    EXPECT_EQ(scene::emitterClock(0.0f, -2.0f, 1.5f), 3000); // the clock runs forward at |rate|
    EXPECT_EQ(scene::emitterClock(0.0f, 1.0f, 0.0019999f), 1); // truncated

    // Backwards: the age runs from P down to 0, so a particle's distance on the
    // path plus its distance backwards is the same (its speed) at every clock.
    const EmitterState forward = plainEmitter(64);
    EmitterState backward = forward;
    backward.direction = -1.0f;
    std::vector<float> speedOf;
    // Clock 0 has to come first: it fills speedOf, which the other clocks are compared with. At
    // age a the two distances are a / P and (P - a) / P of the speed, so their sum does not depend
    // on the clock.
    for (const int32_t clock : {0, 1500, 4000, 7999, 123456}) {
        EmitterFrame f = plainFrame(clock);
        for (int32_t i = 0; i < 64; ++i) {
            render::RandomStream s;
            const Particle a = scene::computeParticle(forward, f, MorphCorners{}, noZones(), 64, i, s);
            const Particle b = scene::computeParticle(backward, f, MorphCorners{}, noZones(), 64, i, s);
            const float speed = distanceFrom(forward, a) + distanceFrom(backward, b);
            if (clock == 0)
                speedOf.push_back(speed);
            else
                EXPECT_NEAR(speed, speedOf[static_cast<size_t>(i)], 1e-4f) << clock << " " << i;
            // The brightness is symmetrical about the middle of the life, so age a and age P - a
            // are equally bright.
            EXPECT_NEAR(a.brightness, b.brightness, 1e-4f) << clock << " " << i;
            EXPECT_GE(speed, 0.6f - 1e-4f);
            EXPECT_LE(speed, 1.09f + 1e-4f);
        }
    }
    // A backward particle grows older as the clock goes back.
    {
        render::RandomStream s;
        const float early = distanceFrom(backward, scene::computeParticle(backward, plainFrame(100), {}, noZones(), 64, 5, s));
        const float later = distanceFrom(backward, scene::computeParticle(backward, plainFrame(101), {}, noZones(), 64, 5, s));
        // One millisecond later the backward particle is 1/8000 of its path closer. The second
        // condition allows for a particle that had almost arrived and started again at the far
        // end.
        EXPECT_TRUE(later < early || early < 0.01f) << early << " " << later;
    }

    // lifeCut 0.5: P = S = 4000 and u runs from 1 to 2, so every particle is at least one speed out.
    EXPECT_EQ(scene::lifePeriod(0.5f), 4000.0f);
    EXPECT_EQ(scene::lifeStart(0.5f), 4000.0f);
    EmitterState half = plainEmitter(256);
    half.lifeCut = 0.5f;
    // u runs from 1 to 2 here, so distances lie between the slowest speed, 0.6, and twice the
    // fastest, 2.18.
    for (const Particle& p : run(half, plainFrame(2600))) {
        EXPECT_GE(distanceFrom(half, p), 0.6f - 1e-4f);
        EXPECT_LE(distanceFrom(half, p), 2 * 1.09f + 1e-4f);
    }
    for (const Particle& p : run(plainEmitter(256), plainFrame(2600))) EXPECT_LE(distanceFrom(half, p), 1.09f + 1e-4f);
}

TEST(ParticleComputation, SameTimeGivesTheSameParticlesWhateverTheGeneratorHeld) {
    auto ws = newWorkspace();
    EmitterState e = plainEmitter(300);
    EmitterFrame f = plainFrame(4321);
    f.turbulence = 0.8f;
    f.spin = 2.0f;
    scene::computeEmitterParticles(e, f, MorphCorners{morphCorners.data(), 6}, noZones(), *ws);
    const std::vector<Particle> first(ws->sorted.begin(), ws->sorted.begin() + 300);
    // Moves the process-wide generator between two identical runs. If any particle took its draws
    // from there instead of from its own seed, the second run would differ.
    render::seedRandom(987654);
    scene::computeEmitterParticles(e, f, MorphCorners{morphCorners.data(), 6}, noZones(), *ws);
    for (size_t i = 0; i < first.size(); ++i) expectSame(ws->sorted[i], first[i], std::to_string(i));
}

TEST(ParticleComputation, BadLifePeriodsCountsAndMorphModelsAreBounded) {
    auto ws = newWorkspace();
    struct Case {
        const char* name;
        float lifeCut;
        int32_t count;
        int expectedCount;
        bool capped, lifeUnusable;
    };
    // The period is 8000 * (1 - lifeCut): 0.99985 leaves 1.2 ms, 0.9999 leaves 0.8 ms, and -200000
    // gives about 1.6 billion ms, whose double no longer fits a signed 32-bit integer. An unusable
    // period gives an empty run with its own flag, while a count of zero or less gives an empty
    // run without one.
    const Case cases[] = {
        {"period 1.2 ms still works", 0.99985f, 10, 10, false, false},
        {"period below 1 ms", 0.9999f, 10, 0, false, true},
        {"period exactly 0", 1.0f, 10, 0, false, true},
        {"negative period", 1.5f, 10, 0, false, true},
        {"NaN life cut", std::nanf(""), 10, 0, false, true},
        {"period too long for the phase", -200000.0f, 10, 0, false, true},
        {"no particles", 0.0f, 0, 0, false, false},
        {"negative count", 0.0f, -5, 0, false, false},
        {"above the cap", 0.0f, scene::MaxParticlesPerEmitter + 1000, scene::MaxParticlesPerEmitter, true, false},
    };
    for (const Case& c : cases) {
        EmitterState e = plainEmitter(c.count);
        e.lifeCut = c.lifeCut;
        const scene::ParticleRun r = scene::computeEmitterParticles(e, plainFrame(), MorphCorners{}, noZones(), *ws, 4);
        EXPECT_EQ(r.count, c.expectedCount) << c.name;
        EXPECT_EQ(r.capped, c.capped) << c.name;
        EXPECT_EQ(r.lifeUnusable, c.lifeUnusable) << c.name;
        // A run without particles reports that it used no random numbers, so a caller can tell
        // that the run's generator state means nothing.
        EXPECT_EQ(r.usedRandom, c.expectedCount > 0) << c.name;
        for (int i = 0; i < r.count; ++i) ASSERT_TRUE(std::isfinite(ws->sorted[static_cast<size_t>(i)].x)) << c.name;
    }
    // Without a morph model the corner draw is made and the particle is not morphed.
    EmitterFrame f = plainFrame();
    f.morph = 1.0f;
    EmitterFrame unmorphed = f;
    unmorphed.morph = 0.0f;
    for (int32_t i = 0; i < 8; ++i) {
        // Weight 1 and weight 0 have to agree when there are no corners, both in the particle and
        // in the stream's final state.
        render::RandomStream a, b;
        const Particle p = scene::computeParticle(plainEmitter(8), f, MorphCorners{}, noZones(), 8, i, a);
        expectSame(p, scene::computeParticle(plainEmitter(8), unmorphed, MorphCorners{}, noZones(), 8, i, b),
                   std::to_string(i));
        EXPECT_EQ(a.state, b.state);
    }
}

// --- Zones -----------------------------------------------------------------

ZoneState zoneAt(const Particle& p, float radius, scene::ZoneMode mode, int32_t target = -1) {
    // Centres the zone on the given particle, so callers set the distance by shifting that
    // particle's coordinates beforehand. The default target of -1 makes it act on any emitter
    // slot.
    ZoneState z;
    z.center = {p.x, p.y, p.z};
    z.radius = radius;
    z.mode = static_cast<int32_t>(mode);
    z.target = target;
    z.active = 1;
    return z;
}

// Recomputes the same particle on each call, by default number 3 of 8 at clock 1234. With other
// arguments equal, a difference between two results can only come from the zones.
Particle particleWith(const ZoneSlots& zones, int slot = 0, int32_t i = 3, EmitterState e = plainEmitter(8)) {
    render::RandomStream s;
    return scene::computeParticle(e, plainFrame(1234, slot), MorphCorners{}, zones, 8, i, s);
}

TEST(ParticleComputation, EveryFieldAsTheFormerComputationOverEmitterSettings) {
    struct Case {
        const char* name;
        int32_t count, seed;
        float lifeCut, direction, turbulence, morph, spin, size;
        bool withMorphModel, withZones;
    };
    const float nan = std::nanf("");
    // Counts around the block of 64 particles and the threads' parts of 512.
    const Case cases[] = {
        {"one particle", 1, 0, 0.0f, 1.0f, 0.5f, 0.3f, 2.0f, 1.0f, true, true},
        {"block less one", 63, 4, 0.1f, 1.0f, 0.5f, 0.3f, 2.0f, 1.0f, true, true},
        {"block and one", 65, 17, 0.2f, 1.0f, 0.5f, 0.3f, 2.0f, 1.0f, true, true},
        {"as the benchmark", 8192, 34, 0.2f, 1.0f, 0.5f, 0.3f, 2.0f, 1.0f, true, true},
        {"plain, no turbulence", 700, 0, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, false, false},
        {"strong turbulence, backwards", 1000, -9, 0.0f, -1.0f, 3.5f, 0.0f, -1.5f, 2.5f, false, true},
        {"negative turbulence, full morph", 600, 123, 0.25f, 1.0f, -0.8f, 1.0f, 0.5f, 0.25f, true, true},
        {"negative life cut", 500, 5, -0.75f, 1.0f, 0.4f, 0.5f, 1.0f, 1.0f, true, false},
        {"half life cut backwards", 500, 6, 0.5f, -1.0f, 0.4f, 0.5f, 1.0f, 1.0f, false, true},
        {"period of 1.2 ms", 300, 7, 0.99985f, 1.0f, 0.4f, 0.0f, 1.0f, 1.0f, false, true},
        {"NaN turbulence and size", 300, 8, 0.0f, 1.0f, nan, 0.3f, 1.0f, nan, true, true},
        {"seed wraps past 46 000 particles", 60000, 11, 0.1f, 1.0f, 0.2f, 0.7f, 1.0f, 1.0f, true, true},
    };
    // Covers the start, an ordinary time, a clock too large to be exact as a float, and a negative
    // one whose remainder is negative.
    const std::array<int32_t, 4> clocks = {0, 4321, 123456789, -30001};
    std::vector<float> corners;
    for (int c = 0; c < 3 * 40; ++c) corners.push_back(std::sin(static_cast<float>(c)) * 2.0f);
    auto ws = newWorkspace();
    for (const Case& c : cases) {
        EmitterState e = plainEmitter(c.count);
        e.seed = c.seed;
        e.lifeCut = c.lifeCut;
        e.direction = c.direction;
        e.position = {1.0f, -2.0f, 0.5f};
        e.gravity = {0.1f, -0.5f, 0.0f};
        e.warp = {0.2f, 0.0f, -0.1f};
        e.spread = {1.5f, 1.0f, 0.75f};
        const MorphCorners morph = c.withMorphModel ? MorphCorners{corners.data(), 40} : MorphCorners{};
        ZoneSlots zones{};
        // The emitter below runs as slot 2. Slots 0 and 1 act on any emitter and slot 3 on this
        // one, while slots 5 and 6 have to be passed over, so the case covers both the filtering
        // and the order.
        if (c.withZones) {
            Particle at;
            at.x = 1.2f, at.y = -2.0f, at.z = 0.5f;
            zones[0] = zoneAt(at, 0.6f, scene::ZoneMode::Fade);
            at.x = 0.4f;
            zones[1] = zoneAt(at, 0.4f, scene::ZoneMode::PushOut);
            zones[3] = zoneAt(at, 0.9f, scene::ZoneMode::Shrink, 2); // slot 2 only
            zones[5] = zoneAt(at, 5.0f, scene::ZoneMode::Shrink, 7); // another slot
            zones[6] = zoneAt(at, 5.0f, scene::ZoneMode::Fade);
            zones[6].disabled = 1;
        }
        for (const int32_t clock : clocks) {
            EmitterFrame f = plainFrame(clock, 2);
            f.turbulence = c.turbulence;
            f.morph = c.morph;
            f.spin = c.spin;
            f.size = c.size;
            f.sortPoint = {0.3f, -1.0f, 4.0f};
            const std::string where = std::string(c.name) + ", clock " + std::to_string(clock);
            std::vector<Particle> expected(static_cast<size_t>(c.count));
            render::RandomStream formerStream;
            for (int32_t i = 0; i < c.count; ++i)
                expected[static_cast<size_t>(i)] = former::computeParticle(e, f, morph, zones, c.count, i, formerStream);
            // One clock runs on three workers and the others on one, against the same expectation,
            // so splitting the work may not change a bit.
            const int workers = clock == 4321 ? 3 : 1;
            const scene::ParticleRun run = scene::computeEmitterParticles(e, f, morph, zones, *ws, workers);
            ASSERT_EQ(run.count, c.count) << where;
            // The run reports the state after its last particle. The oracle's stream holds the
            // same one, because the loop above ended with index count - 1.
            EXPECT_EQ(run.randomState, formerStream.state) << where;
            // Bytes are compared so that the NaN case can match, which == would refuse, and so
            // that -0 and 0 count as different.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(std::memcmp(&ws->computed[i], &expected[i], sizeof(Particle)), 0) << where << ", particle " << i;
            // The sorting oracle compares about half a million pairs for 1000 particles, but 1.8
            // billion for 60000, so larger cases check the computed order alone.
            if (c.count <= 1000) {
                former::sortFarthestFirst(expected, f.sortPoint);
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(std::memcmp(&ws->sorted[i], &expected[i], sizeof(Particle)), 0) << where << ", place " << i;
            }
            // One particle alone: the same as within its block.
            const int32_t one = c.count / 2;
            render::RandomStream alone;
            const Particle single = scene::computeParticle(e, f, morph, zones, c.count, one, alone);
            render::RandomStream formerAlone;
            const Particle formerSingle = former::computeParticle(e, f, morph, zones, c.count, one, formerAlone);
            // A particle computed by itself has to match bit for bit, since the engine may compute
            // blocks or single particles and callers may not notice which.
            EXPECT_EQ(std::memcmp(&single, &formerSingle, sizeof(Particle)), 0) << where << ", alone";
            EXPECT_EQ(alone.state, formerAlone.state) << where << ", alone";
        }
    }
}

TEST(ParticleZones, ModesTargetsAndInactiveSlots) {
    const Particle free = particleWith(noZones());
    // The unzoned particle has to be visible and to have a size. If either were 0, fading or
    // shrinking it would change nothing and the cases would pass without effect.
    ASSERT_GT(free.brightness, 0.05f);
    ASSERT_GT(free.halfSize, 0.0f);
    Particle offCentre = free;
    // At distance 0.5 a zone of radius 1 halves the value. A zone of radius 0.5 has the particle
    // on its surface; should rounding put it just inside, the factor is still close enough to 1
    // for the tolerance below.
    offCentre.x -= 0.5f; // the centre half a unit away

    struct Case {
        const char* name;
        ZoneState zone;
        int slot;
        float brightness, halfSize;
    };
    ZoneState inactive = zoneAt(free, 1.0f, scene::ZoneMode::Fade);
    inactive.active = 0;
    ZoneState disabled = zoneAt(free, 1.0f, scene::ZoneMode::Fade);
    // Any value other than 0 disables a zone, so the case uses 2 instead of 1.
    disabled.disabled = 2;
    ZoneState unknownMode = zoneAt(free, 1.0f, scene::ZoneMode::Fade);
    unknownMode.mode = 7;
    const Case cases[] = {
        {"fade at the centre", zoneAt(free, 1.0f, scene::ZoneMode::Fade), 0, 0.0f, free.halfSize},
        {"shrink at the centre", zoneAt(free, 1.0f, scene::ZoneMode::Shrink), 0, free.brightness, 0.0f},
        {"fade half-way", zoneAt(offCentre, 1.0f, scene::ZoneMode::Fade), 0, free.brightness * 0.5f, free.halfSize},
        {"shrink half-way", zoneAt(offCentre, 1.0f, scene::ZoneMode::Shrink), 0, free.brightness, free.halfSize * 0.5f},
        {"outside the radius", zoneAt(offCentre, 0.5f, scene::ZoneMode::Fade), 0, free.brightness, free.halfSize},
        {"target 3 acts on slot 3", zoneAt(free, 1.0f, scene::ZoneMode::Fade, 3), 3, 0.0f, free.halfSize},
        {"target 3 leaves slot 2", zoneAt(free, 1.0f, scene::ZoneMode::Fade, 3), 2, free.brightness, free.halfSize},
        {"target -1 acts on all", zoneAt(free, 1.0f, scene::ZoneMode::Fade, -1), 9, 0.0f, free.halfSize},
        {"inactive slot", inactive, 0, free.brightness, free.halfSize},
        {"disabled", disabled, 0, free.brightness, free.halfSize},
        {"unknown mode", unknownMode, 0, free.brightness, free.halfSize},
    };
    for (const Case& c : cases) {
        ZoneSlots zones{};
        // The zone sits in slot 4 with empty slots before it, so stopping at the first inactive
        // slot would miss it.
        zones[4] = c.zone;
        const Particle p = particleWith(zones, c.slot);
        EXPECT_NEAR(p.brightness, c.brightness, 1e-5f) << c.name;
        EXPECT_NEAR(p.halfSize, c.halfSize, 1e-5f) << c.name;
    }
}

TEST(ParticleZones, PushOutEndsOnTheSurfaceAtTheCentreAndFarFromTheOrigin) {
    const Particle free = particleWith(noZones());
    Particle near = free;
    near.x -= 0.01f;
    ZoneSlots zones{};
    zones[0] = zoneAt(near, 1.0f, scene::ZoneMode::PushOut);
    const Particle pushed = particleWith(zones);
    // The offset starts at 0.01 and grows by a thousandth a step, taking about 4600 steps to reach
    // 1. The last step can overshoot by a thousandth at most, hence the upper bound of 1.0011 with
    // a little room for rounding.
    const float d = render::distance3(near.x, near.y, near.z, pushed.x, pushed.y, pushed.z);
    EXPECT_GE(d, 1.0f);
    EXPECT_LT(d, 1.0011f);
    EXPECT_NEAR(pushed.y, free.y, 1e-6f); // straight out along the offset

    // At the centre a step moves nothing; far from the origin a thousandth of a
    // small offset is below a float's step. Both end where they are.
    zones[0] = zoneAt(free, 1.0f, scene::ZoneMode::PushOut);
    expectSame(particleWith(zones), free, "at the centre");
    EmitterState far = plainEmitter(8);
    far.position = {3.0e7f, 3.0e7f, 3.0e7f}; // floats 2 apart here
    // The tiny spread makes the particle's own displacement vanish when it is added to the
    // position, so it lands on 3.0e7 exactly, as asserted below.
    far.spread = {1.0e-3f, 1.0e-3f, 1.0e-3f};
    const Particle farFree = particleWith(noZones(), 0, 3, far);
    ASSERT_EQ(farFree.x, 3.0e7f);
    ZoneState farZone = zoneAt(farFree, 4.0f, scene::ZoneMode::PushOut);
    // The particle is 2 units from the centre and well inside the radius of 4, yet a step would be
    // 0.002 where neighbouring floats are 2 apart. The position cannot change, and the push has to
    // give up.
    farZone.center = {3.0e7f + 2.0f, 3.0e7f, 3.0e7f};
    zones[0] = farZone;
    expectSame(particleWith(zones, 0, 3, far), farFree, "far from the origin");
}

TEST(ParticleZones, ZonesActInSlotOrderOnEachOthersResult) {
    const Particle free = particleWith(noZones());
    Particle near = free;
    near.x -= 0.01f;
    // Pushed out of a zone, then faded by one of the same centre and radius: not inside any more.
    ZoneSlots pushThenFade{};
    pushThenFade[0] = zoneAt(near, 1.0f, scene::ZoneMode::PushOut);
    pushThenFade[1] = zoneAt(near, 1.0f, scene::ZoneMode::Fade);
    // The push ends at distance 1 or more, outside the second zone, so the brightness is compared
    // exactly.
    EXPECT_EQ(particleWith(pushThenFade).brightness, free.brightness);
    ZoneSlots fadeThenPush{};
    fadeThenPush[0] = pushThenFade[1];
    fadeThenPush[1] = pushThenFade[0];
    // In this order the fade still sees the distance of 0.01 and leaves a hundredth of the
    // brightness; the push afterwards does not restore it.
    EXPECT_NEAR(particleWith(fadeThenPush).brightness, free.brightness * 0.01f, 1e-4f);
}

TEST(ParticleSlots, EvaluatedFromTheScene) {
    auto scene = std::make_unique<scene::Scene>();
    scene::resetScene(*scene);
    scene->emitterCount = 2;
    scene->zoneCount = 1;
    // Slot 1 gets values that differ from the defaults, and slot 0 stays mostly as reset, so that
    // values written to the wrong slot show.
    scene::Emitter& e = scene->emitters[1];
    setConstant(e.track(scene::EmitterTrack::rate), -0.5f);
    setConstant(e.track(scene::EmitterTrack::morphModel), 7.5f);
    e.particleCount = 77;
    e.seed = 9;
    e.texture = -2;
    e.lifeCut = 0.25f;
    setConstant(scene->emitters[0].track(scene::EmitterTrack::morphModel), -3.0f);
    tracks::resetTrackToConstant(scene->zones[0].track(scene::ZoneTrack::radius), 3.0f, 2.0f);
    scene->zones[0].target = 4;

    scene::EmitterSlots emitters{};
    scene::ZoneSlots zones{};
    emitters[5].particleCount = 55; // an inactive slot keeps the last scene's values
    // A leftover active flag beyond the scene's one zone. Evaluation has to clear it, or a zone of
    // an earlier scene would go on acting.
    zones[3].active = 1;
    // The model count is passed in as 4, so morph model 7.5 is limited to 3 and -3 is raised to 0.
    scene::evaluateEmitterSlots(*scene, 0.5f, 4, emitters, zones);
    EXPECT_EQ(emitters[1].active, 1);
    EXPECT_EQ(emitters[1].direction, -1.0f);
    EXPECT_EQ(emitters[1].rate, -0.5f);
    EXPECT_EQ(emitters[1].morphModel, 3.0f); // at or above the model count: the last model
    EXPECT_EQ(emitters[0].morphModel, 0.0f);
    EXPECT_EQ(emitters[0].direction, 1.0f);
    EXPECT_EQ(emitters[1].particleCount, 77);
    EXPECT_EQ(emitters[1].seed, 9);
    EXPECT_EQ(emitters[1].objectOrTexture, -2);
    EXPECT_EQ(emitters[1].lifeCut, 0.25f);
    EXPECT_EQ(emitters[0].position, (std::array<float, 3>{1, 1, 1})); // emitter tracks reset to 1
    EXPECT_EQ(emitters[5].active, 0);
    EXPECT_EQ(emitters[5].particleCount, 55);
    // The track holds 3 with scale 2, and 3 * 2 * 2 = 12.
    EXPECT_EQ(zones[0].radius, 12.0f); // the radius track's scale enters twice
    EXPECT_EQ(zones[0].target, 4);
    EXPECT_EQ(zones[0].active, 1);
    EXPECT_EQ(zones[3].active, 0);

    scene::evaluateEmitterSlots(*scene, 0.5f, 0, emitters, zones);
    EXPECT_EQ(emitters[1].morphModel, -1.0f); // no models at all: no morph model
}

// --- Farthest-first order --------------------------------------------------

TEST(ParticleOrder, SameOrderAsTheSelectionLoop) {
    // The seed is fixed, so a failing round can be repeated with the same particles.
    std::mt19937 random(7);
    const std::array<float, 3> point{0.5f, -1.0f, 2.0f};
    for (int round = 0; round < 60; ++round) {
        const int n = round < 5 ? round : static_cast<int>(random() % (round % 2 ? 400 : 1500)); // 512 and more: the radix sort
        const int shells = 1 + static_cast<int>(random() % 6); // few distances: many ties
        std::vector<Particle> particles(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Particle& p = particles[static_cast<size_t>(i)];
            const int shell = static_cast<int>(random() % static_cast<unsigned>(shells));
            // Points on an axis through the sort point at a whole distance: exact ties.
            const int axis = static_cast<int>(random() % 3);
            const float sign = random() % 2 ? 1.0f : -1.0f;
            std::array<float, 3> at = point;
            // Every fifth round spreads the distances over every bit of the float as well.
            const float length = round % 5 == 2 ? std::ldexp(static_cast<float>(random() % 4096), static_cast<int>(random() % 40) - 20)
                                                : static_cast<float>(shell);
            // The sort point's coordinates and whole-number lengths are exact in float, so
            // particles on one shell tie exactly, whatever their axis or side. Rounded distances
            // would break the ties this test is about.
            at[static_cast<size_t>(axis)] += sign * length;
            p.x = at[0], p.y = at[1], p.z = at[2];
            p.angle = static_cast<float>(i); // identifies the particle
            // NaN and infinite coordinates have to land where the plain loop leaves them. A NaN
            // distance compares false with anything, so its place depends on the exact run of
            // comparisons and not on a simple rule.
            if (round % 3 == 0 && random() % 10 == 0) p.x = std::nanf("");
            if (round % 4 == 1 && random() % 20 == 0) p.z = INFINITY;
        }
        std::vector<Particle> literal = particles, fast(particles.size());
        // The fast sort needs two keys per particle as working space and writes its result to a
        // separate array.
        std::vector<uint64_t> keys(2 * particles.size());
        // This one sorts in place, so it works on a copy and the fast sort below still gets the
        // particles in index order.
        scene::sortFarthestFirstLiteral(literal, point);
        scene::sortFarthestFirst(particles, point, keys, fast);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(fast[static_cast<size_t>(i)].angle, literal[static_cast<size_t>(i)].angle)
                << "round " << round << " position " << i;
    }
}

TEST(ParticleOrder, EqualDistancesEndInDescendingIndex) {
    std::vector<Particle> particles(4);
    for (size_t i = 0; i < 4; ++i) {
        particles[i].x = i == 1 ? 2.0f : 1.0f; // particle 1 farthest, the rest tied
        particles[i].angle = static_cast<float>(i);
    }
    std::vector<Particle> out(4);
    std::vector<uint64_t> keys(8);
    scene::sortFarthestFirst(particles, {0, 0, 0}, keys, out);
    // The loop swaps on ties: 0 1 2 3 becomes 1 0 2 3, then 1 2 0 3, then 1 3 0 2 and finally 1 3
    // 2 0. Drawing order of equally distant sprites depends on this, so a stable sort would not
    // do.
    const std::array<float, 4> expected{1, 3, 2, 0};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].angle, expected[i]) << i;
}

// --- Engine entry points ---------------------------------------------------

TEST(ParticleThreads, SplitOverThreadsGivesTheSameParticlesAndGeneratorState) {
    auto one = newWorkspace(), many = newWorkspace();
    EmitterState e = plainEmitter(10000);
    EmitterFrame f = plainFrame(77777);
    f.turbulence = 0.4f;
    f.morph = 0.3f;
    f.sortPoint = {0.2f, 0.1f, -3};
    const MorphCorners morph{morphCorners.data(), 6};
    ZoneSlots zones{};
    zones[2] = zoneAt(Particle{}, 0.5f, scene::ZoneMode::PushOut);
    // The same emitter on one worker and on five, in separate workspaces so that both results
    // remain for comparison.
    const scene::ParticleRun a = scene::computeEmitterParticles(e, f, morph, zones, *one, 1);
    const scene::ParticleRun b = scene::computeEmitterParticles(e, f, morph, zones, *many, 5);
    ASSERT_EQ(a.count, 10000);
    ASSERT_EQ(b.count, 10000);
    EXPECT_EQ(a.randomState, b.randomState);
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(std::memcmp(&one->sorted[i], &many->sorted[i], sizeof(Particle)), 0) << i;
    // The last particle's draws, as the sequential loop makes them.
    referenceParticle(e, f, morph, 10000, 9999);
    // referenceParticle leaves zones out, but zones draw nothing, so its final state still applies
    // to a run that has one.
    EXPECT_EQ(a.randomState, render::randomState());
}

TEST(ParticleEngine, LeavesTheProcessGeneratorAndReportsBadDataOnce) {
    assets::modelCount = 0;
    scene::zoneStates = ZoneSlots{};
    EmitterState& e = scene::emitterStates[2];
    e = plainEmitter(3000);
    // No model is loaded and the morph weight is not 0, so the emitter asks for corners that do
    // not exist. It still has to deliver its particles, with one message over two calls.
    e.morphModel = -1.0f;
    EmitterFrame f = plainFrame(5000, 2);
    f.morph = 0.5f;
    scene::setParticleWorkers(3);
    render::seedRandom(1);
    testing::internal::CaptureStderr();
    const auto particles = scene::emitterParticles(2, f, 5);
    scene::emitterParticles(2, f, 5);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(particles.size(), 3000u);
    EXPECT_EQ(scene_test::count(err, "scene: scene 5 emitter 2: morph model -1 has no triangles"), 1) << err;
    // Saved before the reference runs, because referenceParticle reseeds the generator. After the
    // call it stands where the sequential loop would leave it, at the end of particle 2999.
    const uint32_t left = render::randomState();
    referenceParticle(e, f, MorphCorners{}, 3000, 2999);
    EXPECT_EQ(left, render::randomState());

    struct Case {
        const char* name;
        float lifeCut;
        int32_t count;
        const char* message;
    };
    const Case cases[] = {
        {"capped", 0.0f, 70000, "scene: scene 5 emitter 2: 70000 particles, only the first 65536 computed"},
        {"short life", 0.99999f, 10, "scene: scene 6 emitter 2: lifeCut 0.99999 leaves a life period of"},
    };
    int sceneIndex = 5;
    for (const Case& c : cases) {
        e.lifeCut = c.lifeCut;
        e.particleCount = c.count;
        // Weight 0 keeps the message about the morph model out of the captured text, so the single
        // line counted below is the one under test.
        f.morph = 0.0f;
        render::seedRandom(4242);
        testing::internal::CaptureStderr();
        scene::emitterParticles(2, f, sceneIndex);
        scene::emitterParticles(2, f, sceneIndex);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(scene_test::count(text, c.message), 1) << c.name << ": " << text;
        EXPECT_EQ(scene_test::count(text, "\n"), 1) << c.name << ": " << text;
        // A life of 0.08 ms gives no particles. The state then still equals the seed, because
        // seeding stores the value as it is.
        if (c.lifeCut > 0.5f) {
            EXPECT_EQ(render::randomState(), 4242u) << "nothing drawn, generator untouched";
        }
        // The next case reports under another scene number, as its expected message says, so what
        // was reported for the first scene cannot silence it.
        ++sceneIndex;
    }
    scene::setParticleWorkers(1);
}

TEST(ParticleEngine, SlotsComputedTogetherByEvaluateEmittersMatchOneByOne) {
    auto scene = std::make_unique<scene::Scene>();
    scene::resetScene(*scene);
    scene->emitterCount = 3;
    scene->zoneCount = 1;
    for (int e = 0; e < 3; ++e) {
        scene::Emitter& em = scene->emitters[static_cast<size_t>(e)];
        em.particleCount = 1500;
        em.seed = e;
        em.timeOffset = 0.1f * static_cast<float>(e);
        setConstant(em.track(scene::EmitterTrack::turbulence), 0.5f);
        setConstant(em.track(scene::EmitterTrack::rate), e == 1 ? -1.0f : 0.7f);
    }
    setConstant(scene->zones[0].track(scene::ZoneTrack::radius), 1.5f);
    // Evaluation reads the current scene from the global table, so the local scene is copied
    // there. The local one stays available for the time offsets used below.
    scene::scenes[9] = *scene;
    render::currentScene = 9;
    assets::modelCount = 0;
    scene::setParticleWorkers(4);
    scene::evaluateEmitters(0.6f);
    auto ws = newWorkspace();
    for (int e = 0; e < 3; ++e) {
        const EmitterState& state = scene::emitterStates[static_cast<size_t>(e)];
        EmitterFrame f;
        f.slot = e;
        f.clock = scene::emitterClock(scene->emitters[static_cast<size_t>(e)].timeOffset, state.rate, 0.6f);
        f.size = state.size;
        f.turbulence = state.turbulence;
        f.spin = state.spin;
        f.morph = state.morph;
        // Sort points differ between slots. An order computed for one slot and handed out for
        // another would show in the comparison.
        f.sortPoint = {0, 0, 2500.0f * static_cast<float>(e)};
        // As the renderer asks, and then with inputs that were not computed ahead: a later clock, a changed zone.
        for (int variant = 0; variant < 3; ++variant) {
            // The changes add up: variant 2 keeps the later clock of variant 1 and changes the
            // zone as well. Both have to be computed anew, not served from what evaluateEmitters
            // prepared.
            if (variant == 1) ++f.clock;
            if (variant == 2) scene::zoneStates[0].radius = 0.25f;
            const auto particles = scene::emitterParticles(e, f, 9);
            const uint32_t left = render::randomState();
            const scene::ParticleRun r = scene::computeEmitterParticles(state, f, MorphCorners{}, scene::zoneStates, *ws, 1);
            ASSERT_EQ(particles.size(), static_cast<size_t>(r.count));
            EXPECT_EQ(left, r.randomState) << e << " " << variant;
            for (size_t i = 0; i < particles.size(); ++i)
                ASSERT_EQ(std::memcmp(&particles[i], &ws->sorted[i], sizeof(Particle)), 0) << e << " " << variant << " " << i;
        }
        // Puts back the radius that the evaluation had set. Otherwise the next slot's first
        // variant would no longer ask for the inputs computed ahead.
        scene::zoneStates[0].radius = 1.5f;
    }
    scene::setParticleWorkers(1);
}

// --- Drawing ---------------------------------------------------------------

class ParticleDrawing : public scene_test::SceneGLTest {
protected:
    scene::Scene& scene0() { return scene::scenes[0]; }
    // Emitter 0 of scene 0 as one plain sprite emitter at (0, 0, -5) whose particles all sit at its position.
    scene::Emitter& spriteEmitter(int32_t count) {
        scene0().emitterCount = 1;
        scene0().objectCount = 0;
        scene::Emitter& e = scene0().emitters[0];
        // A reset leaves the emitter's tracks at 1, so the ones that would move or spread the
        // particles have to be set to 0 one by one.
        scene::resetEmitter(e);
        e.particleCount = count;
        for (auto t : {scene::EmitterTrack::posX, scene::EmitterTrack::posY, scene::EmitterTrack::spreadX,
                       scene::EmitterTrack::spreadY, scene::EmitterTrack::spreadZ, scene::EmitterTrack::morph,
                       scene::EmitterTrack::turbulence, scene::EmitterTrack::spin, scene::EmitterTrack::gravityX,
                       scene::EmitterTrack::gravityY, scene::EmitterTrack::gravityZ})
            setConstant(e.track(t), 0.0f);
        setConstant(e.track(scene::EmitterTrack::posZ), -5.0f);
        setConstant(e.track(scene::EmitterTrack::size), 20.0f);
        return e;
    }
    static GLuint whiteTexture() {
        // Made once and kept for the rest of the process, so repeated calls return the same name
        // and the binding check can compare with it. The first call also binds the texture.
        static GLuint texture = 0;
        if (texture == 0) {
            const std::array<uint8_t, 4 * 4> white{255, 255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 255};
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            // The texture has a single level. GL's default minifying filter expects mipmaps and
            // would treat it as incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        }
        return texture;
    }
    void TearDown() override {
        // The particle pass leaves blending and texturing on, so both are switched off here before
        // the next test draws.
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        assets::textureCount = 0;
        SceneGLTest::TearDown();
    }
};

TEST_F(ParticleDrawing, SpritesAddTheirColourTimesBrightness) {
    assets::manifestTextures[0] = whiteTexture();
    assets::textureCount = 1;
    scene::Emitter& e = spriteEmitter(2);
    e.blendSrc = 1; // GL_ONE, GL_ONE: additive
    e.blendDst = 1;
    setConstant(e.track(scene::EmitterTrack::colorR), 0.5f);
    setConstant(e.track(scene::EmitterTrack::colorG), 0.25f);
    setConstant(e.track(scene::EmitterTrack::colorB), 0.0f);
    // Alpha is 0 on purpose: with both blend factors at one it must not weaken the added colour.
    setConstant(e.track(scene::EmitterTrack::alpha), 0.0f);
    setConstant(e.track(scene::EmitterTrack::rate), 0.3f);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    scene::renderScene(0.7f, 0);

    // The two particles as the renderer computed them.
    const auto& state = scene::emitterStates[0];
    scene::EmitterFrame f;
    // Repeats the renderer's inputs: the same time, rate and size. The clock decides the
    // brightness the expected colour is built from.
    f.clock = scene::emitterClock(0.0f, 0.3f, 0.7f);
    f.size = 20.0f;
    const auto particles = scene::emitterParticles(0, f, 0);
    ASSERT_EQ(particles.size(), 2u);
    // Both sprites cover the centre pixel, so their contributions add up. A brightness sum of 1
    // would give red 255 * (0.2 + 0.5) = 178.5, while blue stays at the background's 0.2.
    const float brightness = particles[0].brightness + particles[1].brightness;
    ASSERT_GT(brightness, 0.1f);
    const auto centre = testing_support::readPixel(Width / 2, Height / 2);
    EXPECT_NEAR(centre[0], 255 * (0.2f + 0.5f * brightness), 2.5f);
    EXPECT_NEAR(centre[1], 255 * (0.2f + 0.25f * brightness), 2.5f);
    EXPECT_NEAR(centre[2], 255 * 0.2f, 1.5f);
    EXPECT_EQ(state.active, 1);
    // What the pass leaves behind: texturing and blending on with the slot's factors, lighting off.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(scene_test::integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(scene_test::integer(GL_BLEND_DST), GL_ONE);
    EXPECT_EQ(scene_test::integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(whiteTexture()));
    // The clear colour belongs to the GL context and would otherwise carry over into the next
    // test.
    glClearColor(0, 0, 0, 1);
}

TEST_F(ParticleDrawing, ObjectCopiesHideTheObjectAndShowItsOwnColour) {
    // Object 3: a red square of half-size 0.5 at (2, 0, -10), to the right of the view.
    scene::Emitter& e = spriteEmitter(1);
    scene0().objectCount = 4;
    // Objects 0 to 2 fill the slots before the one under test and show a model without geometry,
    // so nothing but object 3 can colour the pixels.
    for (int j = 0; j < 3; ++j) {
        scene::resetSceneObject(scene0().objects[static_cast<size_t>(j)]);
        scene0().objects[static_cast<size_t>(j)].model = 7; // a slot with no geometry
    }
    models::modelTable.slots[7] = models::ModelSlot{};
    scene::SceneObject& o = scene0().objects[3];
    scene::resetSceneObject(o);
    o.model = 2;
    o.lighting = 0;
    o.texturing = 0;
    o.depthTest = 0;
    setConstant(o.track(scene::ObjectTrack::posX), 2.0f);
    setConstant(o.track(scene::ObjectTrack::colorR), 1.0f);
    setConstant(o.track(scene::ObjectTrack::colorA), 1.0f);
    scene_test::makeRectangleModel(2, -0.5f, -0.5f, 0.5f, 0.5f, -10.0f, {1, 0, 0, 1});
    // Without the emitter the object is drawn to the right.
    scene0().emitterCount = 0;
    scene::renderScene(0.5f, 0);
    EXPECT_GT(testing_support::readPixel(170, Height / 2)[0], 200);
    EXPECT_EQ(testing_support::readPixel(Width / 2, Height / 2)[0], 0);

    // One copy scaled to half-size 1 and moved back by the object's own offset lands in the middle.
    scene0().emitterCount = 1;
    e.particleKind = 1;
    // For particle kind 1 this number names an object, here number 3, and not a texture. Blend
    // factors one and zero then overwrite the background instead of adding to it.
    e.texture = 3;
    e.blendSrc = 1;
    e.blendDst = 0;
    setConstant(e.track(scene::EmitterTrack::colorG), 1.0f); // replaced by the object's colour
    scene::evaluateEmitters(0.5f);
    scene::EmitterFrame f;
    f.size = 1.0f;
    // The half-size comes from draws that depend on the seed and not on the clock, so a frame with
    // the default clock gives the factor the renderer will use. Setting the size to its inverse
    // brings the copy's scale to 1: a factor of 0.4 would need size 2.5.
    const float sizeFactor = scene::emitterParticles(0, f, 0)[0].halfSize;
    setConstant(e.track(scene::EmitterTrack::size), 1.0f / sizeFactor);
    // Cancels the object's own offset of 2. Depth is set to 0 because the rectangle already lies
    // at -10.
    setConstant(e.track(scene::EmitterTrack::posX), -2.0f);
    setConstant(e.track(scene::EmitterTrack::posZ), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    scene::renderScene(0.5f, 0);
    const auto middle = testing_support::readPixel(Width / 2, Height / 2);
    EXPECT_GT(middle[0], 200);
    // Low green shows that the emitter's colour was not used. The dark pixel at the old place
    // shows that the object is not also drawn by itself.
    EXPECT_LT(middle[1], 10);
    EXPECT_LT(testing_support::readPixel(170, Height / 2)[0], 10);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // With no models loaded the clamp names no object: nothing is copied.
    assets::modelCount = 0;
    glClear(GL_COLOR_BUFFER_BIT);
    // The scene itself is unchanged; just the model count differs from the pass above, so the
    // empty middle comes from the limited object number.
    scene::renderScene(0.5f, 0);
    EXPECT_EQ(scene::emitterStates[0].objectOrTexture, -1);
    EXPECT_LT(testing_support::readPixel(Width / 2, Height / 2)[0], 10);
}

} // namespace
