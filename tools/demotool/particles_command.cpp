// demotool particles DIR --scene S --time T [--emitter E] [--camera C]: the
// particles of every active emitter of scene S at scene time T, one line per
// particle in drawing order (x y z brightness halfSize angle), computed as the
// player computes them. DIR is a production folder or its data/ folder; the
// manifest's models are built (headless GL) so that morphs pick the same
// corners. Camera C (default 0) gives the point the particles are sorted from.
#include "render/gl_extensions.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "scene/particles.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"
#include "tracks/track.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace demotool {

namespace {

namespace fs = std::filesystem;

std::string number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool parseInt(const char* text, int& out) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return result.ptr == end && result.ec == std::errc();
}

bool parseFloat(const char* text, float& out) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    return result.ptr == end && result.ec == std::errc();
}

int usage() {
    std::fprintf(stderr, "usage: demotool particles DIR --scene S --time T [--emitter E] [--camera C]\n"
                         "  prints x y z brightness halfSize angle of every particle, in drawing order\n");
    return 2;
}

// Builds the manifest's models from the production root; standard output holds only particles.
void loadModels(const fs::path& root, platform::HeadlessGL& gl) {
    std::error_code error;
    if (!fs::is_regular_file(root / "data" / "data.txt", error)) {
        std::fprintf(stderr, "demotool: %s: no data/data.txt, particles computed without models\n", root.c_str());
        return;
    }
    if (!platform::createHeadlessGL(gl, 64, 64) || !render::loadGLExtensions()) {
        std::fprintf(stderr, "demotool: no GL context here, particles computed without models\n");
        return;
    }
    const fs::path saved = fs::current_path(error);
    fs::current_path(root, error);
    if (error) {
        std::fprintf(stderr, "demotool: %s: cannot enter the production folder\n", root.c_str());
        return;
    }
    // The loader's progress lines are not wanted here; its problem lines go to standard error as usual.
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    assets::shaderLogsEnabled = false; // nothing written into the production folder
    assets::loadManifest("data/data.txt");
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    if (quiet >= 0) close(quiet);
    fs::current_path(saved, error);
}

} // namespace

int particlesCommand(int argc, char** argv) {
    if (argc < 5 || argc % 2 == 0) return usage();
    int sceneIndex = -1, emitterIndex = -1, cameraIndex = 0;
    float time = 0.0f;
    bool haveScene = false, haveTime = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        bool ok = false;
        if (!std::strcmp(argv[i], "--scene"))
            ok = haveScene = parseInt(argv[i + 1], sceneIndex);
        else if (!std::strcmp(argv[i], "--time"))
            ok = haveTime = parseFloat(argv[i + 1], time);
        else if (!std::strcmp(argv[i], "--emitter"))
            ok = parseInt(argv[i + 1], emitterIndex);
        else if (!std::strcmp(argv[i], "--camera"))
            ok = parseInt(argv[i + 1], cameraIndex);
        if (!ok) return usage();
    }
    if (!haveScene || !haveTime) return usage();
    if (sceneIndex < 0 || sceneIndex >= scene::MaxScenes) {
        std::fprintf(stderr, "demotool: scene %d is outside 0..%d\n", sceneIndex, scene::MaxScenes - 1);
        return 2;
    }
    if (emitterIndex < -1 || emitterIndex >= scene::MaxEmitters) {
        std::fprintf(stderr, "demotool: emitter %d is outside 0..%d\n", emitterIndex, scene::MaxEmitters - 1);
        return 2;
    }
    if (cameraIndex < 0 || cameraIndex >= scene::MaxCameras) {
        std::fprintf(stderr, "demotool: camera %d is outside 0..%d\n", cameraIndex, scene::MaxCameras - 1);
        return 2;
    }

    std::error_code error;
    fs::path root = argv[0];
    if (fs::is_regular_file(root / "demo.exp", error)) root = root / "..";
    const fs::path project = root / "data" / "demo.exp";
    if (!fs::is_regular_file(project, error)) {
        std::fprintf(stderr, "demotool: %s: no demo.exp here or in its data/ folder\n", argv[0]);
        return 1;
    }
    root = fs::absolute(root, error);
    timeline::loadProject((root / "data" / "demo.exp").c_str()); // problems go to standard error
    platform::HeadlessGL gl;
    loadModels(root, gl);

    const scene::Scene& sc = scene::scenes[static_cast<size_t>(sceneIndex)];
    render::currentScene = sceneIndex;
    scene::evaluateEmitters(time);
    const scene::ViewCamera& camera = sc.viewCameras[static_cast<size_t>(cameraIndex)];
    scene::EmitterFrame frame;
    for (int k = 0; k < 3; ++k)
        frame.sortPoint[static_cast<size_t>(k)] = -2500.0f * tracks::evaluateTrack(camera.tracks[static_cast<size_t>(k)], time);
    std::printf("scene %d at time %s, sorted from camera %d\n", sceneIndex, number(time).c_str(), cameraIndex);
    for (int e = 0; e < scene::MaxEmitters; ++e) {
        if (emitterIndex >= 0 && e != emitterIndex) continue;
        const scene::EmitterState& state = scene::emitterStates[static_cast<size_t>(e)];
        if (!state.active) {
            if (e == emitterIndex) std::printf("emitter %d: not active (the scene has %d)\n", e, sc.emitterCount);
            continue;
        }
        frame.slot = e;
        frame.clock = scene::emitterClock(sc.emitters[static_cast<size_t>(e)].timeOffset, state.rate, time);
        frame.size = state.size;
        frame.turbulence = state.turbulence;
        frame.spin = state.spin;
        frame.morph = state.morph;
        const auto particles = scene::emitterParticles(e, frame, sceneIndex);
        std::printf("emitter %d: %zu particles, clock %d ms, kind %d\n", e, particles.size(), frame.clock,
                    sc.emitters[static_cast<size_t>(e)].particleKind);
        for (const scene::Particle& p : particles)
            std::printf("%s %s %s %s %s %s\n", number(p.x).c_str(), number(p.y).c_str(), number(p.z).c_str(),
                        number(p.brightness).c_str(), number(p.halfSize).c_str(), number(p.angle).c_str());
    }
    if (gl.context) platform::destroyHeadlessGL(gl);
    return 0;
}

} // namespace demotool
