// demotool project state: the evaluated camera, light, objects, emitters and
// zones of one scene at one scene time, for authors to debug their tracks.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demotool/arguments.h"
#include "timeline/project_file.h"

namespace demotool {

namespace {

// Loads a project and prints the values its animation tracks take at one time. projectStateCommand
// checks the arguments, fills the shared scene::scenes through loadProject, then hands each group
// of tracks with its names to printTracks, which evaluates them and formats the results through
// number. The load must come first, since the scene is read from that global storage. number uses
// std::to_chars for the shortest text that reads back as the same float, so 0.1f prints as 0.1;
// to_chars adds no terminating zero, hence the string is built from the end pointer.
std::string number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Both arrays share N, so a name list whose length differs from the track list fails to compile
// instead of pairing names with the wrong tracks.
template <size_t N>
void printTracks(const char* label, const std::array<tracks::AnimTrack, N>& tracks,
                 const std::array<const char*, N>& names, float time) {
    std::printf("%s:", label);
    for (size_t k = 0; k < N; ++k)
        std::printf(" %s=%s", names[k], number(tracks::evaluateTrack(tracks[k], time)).c_str());
    std::printf("\n");
}

const char* const stateUsage = "usage: demotool project state FILE.exp --scene S --camera C --time T\n";

} // namespace

int projectStateCommand(int argc, char** argv) {
    const char* const command = "project state";
    Arguments a;
    if (!parseArguments(command, {{"scene", 0, "S"}, {"camera", 0, "C"}, {"time", 0, "T"}}, argc, argv, a)) return 2;
    if (a.help) return showUsage(stateUsage, true);
    if (a.positional.size() != 1 || !a.given(0) || !a.given(1) || !a.given(2))
        return argumentError(command, "expected FILE.exp --scene S --camera C --time T (try --help)");
    const char* path = a.positional[0];
    int sceneIndex = -1, cameraIndex = -1;
    float time = 0.0f;
    // The indices are checked against the maximums, not the project's own counts, so a scene or
    // camera beyond the count is still accepted; it is reported below and printed anyway.
    if (!intArgument(command, "scene", a.value(0), 0, scene::MaxScenes - 1, sceneIndex) ||
        !intArgument(command, "camera", a.value(1), 0, scene::MaxCameras - 1, cameraIndex) ||
        !floatArgument(command, "time", a.value(2), time))
        return 2;
    timeline::loadProject(path); // problems go to standard error; the state shows what was read
    const scene::Scene& sc = scene::scenes[sceneIndex];
    std::printf("scene %d of %d at time %s\n", sceneIndex, scene::sceneCount, number(time).c_str());
    if (sceneIndex >= scene::sceneCount) std::printf("(scene beyond the project's count: reset values)\n");
    if (cameraIndex >= sc.cameraCount) std::printf("(camera beyond the scene's count: the reset camera)\n");
    char label[64];
    // label can be reused because printTracks has printed it before the next snprintf. The longest
    // form, an object with three ints of 11 characters, takes 57 bytes with its zero.
    std::snprintf(label, sizeof label, "camera %d view", cameraIndex);
    printTracks(label, sc.viewCameras[cameraIndex].tracks, scene::viewCameraTrackNames, time);
    std::snprintf(label, sizeof label, "camera %d light", cameraIndex);
    printTracks(label, sc.lightCameras[cameraIndex].tracks, scene::lightCameraTrackNames, time);
    for (int32_t j = 0; j < sc.objectCount; ++j) {
        const scene::SceneObject& o = sc.objects[j];
        std::snprintf(label, sizeof label, "object %d (model %d, kind %d)", j, o.model, o.kind);
        printTracks(label, o.tracks, scene::objectTrackNames, time);
    }
    for (int32_t e = 0; e < sc.emitterCount; ++e) {
        std::snprintf(label, sizeof label, "emitter %d", e);
        printTracks(label, sc.emitters[e].tracks, scene::emitterTrackNames, time);
    }
    for (int32_t z = 0; z < sc.zoneCount; ++z) {
        const scene::ParticleZone& zone = sc.zones[z];
        std::snprintf(label, sizeof label, "zone %d", z);
        printTracks(label, zone.tracks, scene::zoneTrackNames, time);
        // Particles use the radius track's scale once more.
        const tracks::AnimTrack& radius = zone.track(scene::ZoneTrack::radius);
        // A radius that evaluates to 2 on a track with scale 3 prints 6.
        std::printf("zone %d effective radius: %s\n", z,
                    number(tracks::evaluateTrack(radius, time) * radius.scale).c_str());
    }
    return 0;
}

} // namespace demotool
