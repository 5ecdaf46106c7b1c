// Particle benchmarks (plain main, no GL): a scene of 10 emitters x 8192
// particles with turbulence, morph and two zones, evaluated and computed as
// the renderer does every frame (evaluateEmitters, then every emitter's
// particles in drawing order).
//   sort      the farthest-first order of one emitter's 8192 particles, fast
//             against the plain selection loop, in the same run (target: 100x);
//   frame     compute + sort of all 81 920 particles per frame on one thread
//             (target: under 30 ms) and spread over the cores (under 8 ms);
//   sines     the frame's exact double sines alone, in drawing order and in
//             ascending order (the cheapest the sine gets: its branches all
//             guessed right), and the one-thread frame as a multiple of them.
// Usage: scene_particles_bench [frames]   (default 40)
#include "bench_support.h"

#include "assets/manifest.h"
#include "models/mesh_building.h"
#include "platform/cpu_cores.h"
#include "render/frame_state.h"
#include "render/numeric.h"
#include "render/random.h"
#include "scene/particles.h"
#include "scene/scene_data.h"
#include "tracks/track.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Emitters = 10;
constexpr int ParticlesEach = 8192;

using bench::Clock;
using bench::millisecondsSince;


void setConstant(tracks::AnimTrack& t, float v) { tracks::resetTrackToConstant(t, v); }

void buildScene() {
    // A morph model of 2000 triangles on a sphere.
    models::TriangleSoup& soup = models::modelTable.slots[0].triangleSoup;
    soup.corners.clear();
    render::seedRandom(3);
    for (int c = 0; c < 6000; ++c) {
        const float a = static_cast<float>(render::nextRandom()) * 0.0002f, b = static_cast<float>(render::nextRandom()) * 0.0001f;
        soup.corners.insert(soup.corners.end(), {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)});
    }
    soup.triangleCount = 2000;
    assets::modelCount = 1;

    scene::resetAllScenes();
    scene::Scene& s = scene::scenes[0];
    s.emitterCount = Emitters;
    s.zoneCount = 2;
    for (int e = 0; e < Emitters; ++e) {
        scene::Emitter& em = s.emitters[static_cast<size_t>(e)];
        em.particleCount = ParticlesEach;
        em.seed = e * 17;
        em.lifeCut = 0.1f * static_cast<float>(e % 3);
        setConstant(em.track(scene::EmitterTrack::posX), static_cast<float>(e) - 5.0f);
        setConstant(em.track(scene::EmitterTrack::turbulence), 0.5f);
        setConstant(em.track(scene::EmitterTrack::morph), 0.3f);
        setConstant(em.track(scene::EmitterTrack::morphModel), 0.0f);
        setConstant(em.track(scene::EmitterTrack::spin), 2.0f);
        setConstant(em.track(scene::EmitterTrack::warpY), 0.1f);
        setConstant(em.track(scene::EmitterTrack::gravityY), -0.5f);
    }
    for (int z = 0; z < 2; ++z) {
        scene::ParticleZone& zone = s.zones[static_cast<size_t>(z)];
        zone.mode = z == 0 ? 0 : 2;
        setConstant(zone.track(scene::ZoneTrack::centerX), z == 0 ? -3.0f : 2.0f);
        setConstant(zone.track(scene::ZoneTrack::radius), 0.7f);
    }
    render::currentScene = 0;
}

// One frame's particle work at scene time t; returns a checksum so nothing is optimised away.
double frame(float t) {
    scene::evaluateEmitters(t);
    double sum = 0.0;
    for (int e = 0; e < Emitters; ++e) {
        const scene::EmitterState& st = scene::emitterStates[static_cast<size_t>(e)];
        scene::EmitterFrame f;
        f.slot = e;
        f.clock = scene::emitterClock(0.0f, st.rate, t);
        f.size = st.size;
        f.turbulence = st.turbulence;
        f.spin = st.spin;
        f.morph = st.morph;
        f.sortPoint = {0.0f, 0.0f, 2500.0f * 10.0f};
        const auto particles = scene::emitterParticles(e, f, 0);
        sum += static_cast<double>(particles.front().x);
    }
    return sum;
}

// The sines alone: what a frame's particles spend in the exact double sine,
// over arguments drawn as the particles draw theirs. Each particle takes one
// for its brightness, (age / P) x 180 degrees over its life, and three per
// turbulence step, b x L + a degrees (a a draw below 32.767, b below 0.5, L
// the particle's time in ms); a step is taken while k < a fresh draw in
// [0, 4), so 2.2 steps a particle on average. Far from the cheapest sines:
// most arguments are reduced by their quadrant first.
std::vector<double> frameSineArguments() {
    render::RandomStream random;
    auto draw = [&](int n) { return static_cast<float>(random.next() % n) / 1000.0f; };
    std::vector<double> radians;
    for (int e = 0; e < Emitters; ++e) {
        const float lifeCut = 0.1f * static_cast<float>(e % 3), P = 8000.0f * (1.0f - lifeCut), S = 8000.0f * lifeCut;
        for (int i = 0; i < ParticlesEach; ++i) {
            const float age = P * static_cast<float>(random.next()) / static_cast<float>(render::RandomMax);
            const float L = age + S;
            for (int k = 0; static_cast<float>(k) < draw(4000); ++k)
                for (int axis = 0; axis < 3; ++axis) {
                    const float a = draw(360000), b = draw(500);
                    radians.push_back(static_cast<double>(b * L + a) / render::RadiansPerDegreeDivisor);
                }
            radians.push_back(static_cast<double>((age / P) * 180.0f) / render::RadiansPerDegreeDivisor);
        }
    }
    return radians;
}

// Milliseconds a frame for the sines of `radians`, in the order given.
double sinesMs(const std::vector<double>& radians, int frames, double& checksum) {
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f)
        for (const double r : radians) checksum += std::sin(r);
    return millisecondsSince(start) / frames;
}

struct Timing {
    double wallMs, cpuMs;
    double slowestMs; // the slowest single frame
};

Timing timeFrames(int frames, int workers, double& checksum) {
    scene::setParticleWorkers(workers);
    frame(0.0f); // warm-up: threads started, pages touched
    const std::clock_t cpu0 = std::clock();
    const auto start = Clock::now();
    double slowest = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto frameStart = Clock::now();
        checksum += frame(0.5f + 0.01f * static_cast<float>(i));
        slowest = std::max(slowest, millisecondsSince(frameStart));
    }
    const double wall = millisecondsSince(start) / frames;
    const double cpu = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / frames;
    return {wall, cpu, slowest};
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    buildScene();
    double checksum = 0.0;

    // Sort: one emitter's particles, fast order against the plain loop.
    scene::setParticleWorkers(1);
    scene::evaluateEmitters(0.5f);
    scene::EmitterFrame f;
    f.clock = 500;
    f.size = 1.0f;
    f.turbulence = 0.5f;
    f.morph = 0.3f;
    f.sortPoint = {0.0f, 0.0f, 25000.0f};
    const auto computed = scene::emitterParticles(0, f, 0);
    std::vector<scene::Particle> input(computed.begin(), computed.end()), out(input.size());
    std::vector<uint64_t> keys(2 * input.size());
    const int fastRounds = 200;
    auto start = Clock::now();
    for (int r = 0; r < fastRounds; ++r) {
        scene::sortFarthestFirst(input, f.sortPoint, keys, out);
        checksum += static_cast<double>(out[static_cast<size_t>(r) % out.size()].x);
    }
    const double fastMs = millisecondsSince(start) / fastRounds;
    std::vector<scene::Particle> literal = input;
    start = Clock::now();
    scene::sortFarthestFirstLiteral(literal, f.sortPoint);
    const double literalMs = millisecondsSince(start);
    const bool same = std::equal(literal.begin(), literal.end(), out.begin(), [](const auto& a, const auto& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.angle == b.angle;
    });
    std::printf("sort %d particles: fast %.3f ms, selection loop %.1f ms, ratio %.0fx (target >= 100x)%s\n",
                ParticlesEach, fastMs, literalMs, literalMs / fastMs, same ? "" : "  ORDER DIFFERS");

    const Timing one = timeFrames(frames, 1, checksum);
    std::printf("frame, 1 thread: %d x %d particles computed and sorted in %.2f ms, slowest frame %.2f ms (target < 30 ms)\n",
                Emitters, ParticlesEach, one.wallMs, one.slowestMs);
    std::vector<double> radians = frameSineArguments();
    const double inOrderMs = sinesMs(radians, frames, checksum);
    std::sort(radians.begin(), radians.end());
    const double sortedMs = sinesMs(radians, frames, checksum);
    std::printf("sine floor: the frame's %zu exact sines alone %.2f ms in drawing order (the frame on 1 thread is "
                "%.2fx that), %.2f ms in ascending order (%.2fx)\n",
                radians.size(), inOrderMs, one.wallMs / inOrderMs, sortedMs, one.wallMs / sortedMs);
    const int cores = platform::usableCores();
    const int spread = std::min(cores, 8);
    const Timing many = timeFrames(frames, spread, checksum);
    std::printf("frame, %d threads: %.2f ms wall, %.2f ms CPU (target < 8 ms wall)\n", spread, many.wallMs,
                many.cpuMs);
    std::fprintf(stderr, "checksum %g\n", checksum);
    return same ? 0 : 1;
}
