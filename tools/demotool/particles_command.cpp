// demotool particles DIR --scene S --time T [--emitter E] [--camera C]: the
// particles of every active emitter of scene S at scene time T, one line per
// particle in drawing order (x y z brightness halfSize angle), computed as the
// player computes them. DIR is a production folder or its data/ folder; the
// manifest's models are built (headless GL) so that morphs pick the same
// corners. Camera C (default 0) gives the point the particles are sorted from.
#include "demotool/arguments.h"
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

const char* const particlesUsage =
    "usage: demotool particles DIR --scene S --time T [--emitter E] [--camera C]\n"
    "  prints x y z brightness halfSize angle of every particle, in drawing order\n";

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
    assets::manifestMusicWanted = false; // particles need no music
    assets::loadManifest("data/data.txt");
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    if (quiet >= 0) close(quiet);
    fs::current_path(saved, error);
}

} // namespace

int particlesCommand(int argc, char** argv) {
    const char* const command = "particles";
    Arguments a;
    if (!parseArguments(command, {{"scene", 0, "S"}, {"time", 0, "T"}, {"emitter", 0, "E"}, {"camera", 0, "C"}}, argc,
                        argv, a))
        return 2;
    if (a.help) return showUsage(particlesUsage, true);
    if (a.positional.size() != 1 || !a.given(0) || !a.given(1))
        return argumentError(command, "expected DIR --scene S --time T (try --help)");
    int sceneIndex = -1, emitterIndex = -1, cameraIndex = 0;
    float time = 0.0f;
    if (!intArgument(command, "scene", a.value(0), 0, scene::MaxScenes - 1, sceneIndex) ||
        !floatArgument(command, "time", a.value(1), time) ||
        (a.given(2) && !intArgument(command, "emitter", a.value(2), 0, scene::MaxEmitters - 1, emitterIndex)) ||
        (a.given(3) && !intArgument(command, "camera", a.value(3), 0, scene::MaxCameras - 1, cameraIndex)))
        return 2;
    const char* const folder = a.positional[0];

    std::error_code error;
    fs::path root = folder;
    if (fs::is_regular_file(root / "demo.exp", error)) root = root / "..";
    const fs::path project = root / "data" / "demo.exp";
    if (!fs::is_regular_file(project, error)) {
        std::fprintf(stderr, "demotool: %s: no demo.exp here or in its data/ folder\n", folder);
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
