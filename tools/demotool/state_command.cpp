// demotool project state: the evaluated camera, light, objects, emitters and
// zones of one scene at one scene time, for authors to debug their tracks.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "timeline/project_file.h"

namespace demotool {

namespace {

std::string number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

template <size_t N>
void printTracks(const char* label, const std::array<tracks::AnimTrack, N>& tracks,
                 const std::array<const char*, N>& names, float time) {
    std::printf("%s:", label);
    for (size_t k = 0; k < N; ++k)
        std::printf(" %s=%s", names[k], number(tracks::evaluateTrack(tracks[k], time)).c_str());
    std::printf("\n");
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
    std::fprintf(stderr, "usage: demotool project state FILE.exp --scene S --camera C --time T\n");
    return 2;
}

} // namespace

int projectStateCommand(int argc, char** argv) {
    if (argc != 7) return usage();
    const char* path = argv[0];
    int sceneIndex = -1, cameraIndex = -1;
    float time = 0.0f;
    bool haveScene = false, haveCamera = false, haveTime = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--scene"))
            haveScene = parseInt(argv[i + 1], sceneIndex);
        else if (!std::strcmp(argv[i], "--camera"))
            haveCamera = parseInt(argv[i + 1], cameraIndex);
        else if (!std::strcmp(argv[i], "--time"))
            haveTime = parseFloat(argv[i + 1], time);
        else
            return usage();
    }
    if (!haveScene || !haveCamera || !haveTime) return usage();
    timeline::loadProject(path); // problems go to standard error; the state shows what was read
    if (sceneIndex < 0 || sceneIndex >= scene::MaxScenes) {
        std::fprintf(stderr, "demotool: scene %d is outside 0..%d\n", sceneIndex, scene::MaxScenes - 1);
        return 2;
    }
    if (cameraIndex < 0 || cameraIndex >= scene::MaxCameras) {
        std::fprintf(stderr, "demotool: camera %d is outside 0..%d\n", cameraIndex, scene::MaxCameras - 1);
        return 2;
    }
    const scene::Scene& sc = scene::scenes[sceneIndex];
    std::printf("scene %d of %d at time %s\n", sceneIndex, scene::sceneCount, number(time).c_str());
    if (sceneIndex >= scene::sceneCount) std::printf("(scene beyond the project's count: reset values)\n");
    if (cameraIndex >= sc.cameraCount) std::printf("(camera beyond the scene's count: the reset camera)\n");
    char label[64];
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
        std::printf("zone %d effective radius: %s\n", z,
                    number(tracks::evaluateTrack(radius, time) * radius.scale).c_str());
    }
    return 0;
}

} // namespace demotool
