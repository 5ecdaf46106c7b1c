// demotool: values the player reads but cannot use, as problem values, for
// the build (which names source places) and check (which names bytes of the
// binaries) alike. Clips: a layer outside the drawn ones, an unknown kind,
// start not before end, a scene or camera index outside the project, a clip
// that starts once the Quit clip has ended the production. Model records: the
// shape generators' values that leave nothing to draw.
#include "demotool/check_command.h"

#include "assets/manifest.h"
#include "models/primitives.h"
#include "render/numeric.h"
#include "scene/scene_data.h"
#include "timeline/clip_parameters.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace demotool {

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool drawnLayer(const timeline::Clip& clip) { return clip.layer >= 0 && clip.layer < timeline::TimelineLayerCount; }

double clipSeconds(float units) { return static_cast<double>(units) * timeline::timelineMinutes * 60.0; }

} // namespace

int32_t firstQuitClip() {
    const timeline::DemoProject& project = timeline::demoProject;
    int32_t quit = -1;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        if (clip.clipKind == static_cast<int32_t>(timeline::ClipKind::Quit) && drawnLayer(clip) && clip.start < clip.end &&
            (quit < 0 || clip.start < project.clips[static_cast<size_t>(quit)].start))
            quit = j;
    }
    return quit;
}

void clipValueProblems(int32_t j, std::vector<std::string>& problems) {
    const timeline::Clip& clip = timeline::demoProject.clips[static_cast<size_t>(j)];
    if (!drawnLayer(clip)) problems.push_back("layer " + std::to_string(clip.layer) + " is outside 0..9; never drawn");
    if (!timeline::clipKindName(clip.clipKind))
        problems.push_back("clip kind " + std::to_string(clip.clipKind) + " is unknown; draws nothing");
    if (!(clip.start < clip.end)) problems.push_back("start is not before end; never drawn");
    // Index parameters, named as the sources name them; a camera belongs to the clip's scene.
    int32_t shownScene = -1;
    for (const timeline::ClipParameter& parameter : timeline::clipParameters(clip.clipKind)) {
        if (parameter.index >= clip.paramCount) continue;
        const int32_t value = render::truncToInt32(clip.params[static_cast<size_t>(parameter.index)]);
        if (parameter.role == timeline::ParameterRole::Scene) {
            if (value >= 0 && value < scene::sceneCount) shownScene = value;
            else
                problems.push_back(std::string(parameter.name) + " " + std::to_string(value) +
                                   " is not one of the project's " + std::to_string(scene::sceneCount) +
                                   " scenes; draws nothing");
        } else if (parameter.role == timeline::ParameterRole::Camera && shownScene >= 0) {
            const int32_t cameras = scene::scenes[static_cast<size_t>(shownScene)].cameraCount;
            if (value < 0 || value >= cameras)
                problems.push_back(std::string(parameter.name) + " " + std::to_string(value) + " is not one of scene " +
                                   std::to_string(shownScene) + "'s " + std::to_string(cameras) + " cameras" +
                                   (value < 0 || value >= scene::MaxCameras ? "; draws nothing" : ""));
        }
    }
    const int32_t quit = firstQuitClip();
    if (quit >= 0 && j != quit && drawnLayer(clip) && clip.start < clip.end) {
        const float quitStart = timeline::demoProject.clips[static_cast<size_t>(quit)].start;
        if (clip.start >= quitStart) {
            char text[200];
            std::snprintf(text, sizeof text, "starts at %.3f s, at or after the Quit clip %d's start (%.3f s); never shown",
                          clipSeconds(clip.start), quit, clipSeconds(quitStart));
            problems.push_back(text);
        }
    }
}

std::string recordValueProblem(const models::E3DRecord& record) {
    using models::PrimitiveKind;
    const models::PrimitiveKindInfo* info = models::primitiveKindInfo(record.kind);
    if (!info) return {};
    auto p = [&](int i) { return i < static_cast<int>(record.params.size()) ? record.params[static_cast<size_t>(i)] : 0.0f; };
    auto said = [&](int i, const char* why = "draws nothing") {
        return std::string(info->parameters[static_cast<size_t>(i)]) + " " + number(p(i)) + " " + why;
    };
    // Beyond this a vertex's squared length overflows single precision, so its
    // normals and depth are not numbers and the shape never reaches the screen.
    constexpr float MaxDrawnExtent = 1e18f;
    auto unusable = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            if (!std::isfinite(p(i)) || std::fabs(p(i)) > MaxDrawnExtent) return i;
        return -1;
    };
    // A shape flat in two of its three directions is a line or a point: "sizeX 0 and sizeY 0", or empty.
    auto zeros = [&](int a, int b, int c) -> std::string {
        std::string names;
        int count = 0;
        for (int i : {a, b, c})
            if (p(i) == 0.0f) names += (count++ ? " and " : "") + std::string(info->parameters[static_cast<size_t>(i)]) + " 0";
        return count >= 2 ? names : std::string();
    };
    auto twoZero = [&](int a, int b, int c) -> std::string {
        const std::string names = zeros(a, b, c);
        return names.empty() ? names : names + " draw nothing";
    };
    // Segment and ring counts of 1 or less leave every face with two corners in
    // one place (one ring, one meridian, one side), so nothing covers a pixel.
    switch (static_cast<PrimitiveKind>(record.kind)) {
    case PrimitiveKind::Plane:
        if (int i = unusable(1, 2); i >= 0) return said(i);
        if (p(1) == 0.0f) return said(1);
        if (p(2) == 0.0f) return said(2);
        return {};
    case PrimitiveKind::Box:
        if (int i = unusable(1, 3); i >= 0) return said(i);
        return twoZero(1, 2, 3);
    case PrimitiveKind::Cylinder:
        if (int i = unusable(1, 3); i >= 0) return said(i);
        if (render::truncToInt32(p(4)) <= 1) return said(4);
        if (p(2) == 0.0f && p(3) == 0.0f) return "radiusX 0 and radiusZ 0 draw nothing";
        return {};
    case PrimitiveKind::Cone:
        if (int i = unusable(1, 2); i >= 0) return said(i);
        if (!(p(3) > 1.0f) || !std::isfinite(p(3))) return said(3);
        if (p(2) == 0.0f) return said(2);
        return {};
    case PrimitiveKind::Sphere:
        if (int i = unusable(1, 3); i >= 0) return said(i);
        if (!(p(4) > 1.0f) || !std::isfinite(p(4))) return said(4);
        if (!(p(5) > 1.0f) || !std::isfinite(p(5))) return said(5);
        return twoZero(1, 2, 3);
    case PrimitiveKind::Torus:
        if (!(p(1) > 1.0f)) return said(1);
        if (!(p(2) > 1.0f)) return said(2);
        if (int i = unusable(3, 4); i >= 0) return said(i);
        if (p(4) == 0.0f) return said(4);
        return {};
    case PrimitiveKind::Scale:
        if (int i = unusable(1, 3); i >= 0) return said(i, "leaves the mesh nothing to draw");
        if (const std::string names = zeros(1, 2, 3); !names.empty()) return names + " flatten the mesh to a line";
        return {};
    default: return {};
    }
}

void checkModelValues(const std::string& root, std::vector<std::string>& problems) {
    for (int32_t m = 0; m < assets::modelCount && m < assets::MaxManifestModels; ++m) {
        const char* path = assets::modelPaths[static_cast<size_t>(m)].data();
        if (!path[0] || assets::isHModelPath(path)) continue;
        std::vector<uint8_t> bytes;
        std::string error;
        models::E3DFile file;
        // A file that cannot be read is the assets check's to report.
        if (!models::readFileBytes((std::filesystem::path(root) / path).c_str(), bytes, error) ||
            !models::parseE3D(bytes, file, error))
            continue;
        for (size_t r = 0; r < file.records.size(); ++r)
            if (const std::string what = recordValueProblem(file.records[r]); !what.empty())
                problems.push_back(std::string(path) + ": record " + std::to_string(r) + " (" +
                                   models::primitiveKindName(file.records[r].kind) + "): " + what);
    }
}

} // namespace demotool
