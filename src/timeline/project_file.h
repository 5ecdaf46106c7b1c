// timeline/project_file: the demo project — the scene tables (scene::scenes,
// scene::sceneCount) and the timeline's clip table — with its reset, the
// reader of the binary project file and the writer of the same form.
// Reading never writes past a table: counts above a capacity are clamped and
// the excess is read past, so the rest of the file still parses; each problem
// is reported once as one line with the file name and byte offset.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/scene_data.h"
#include "tracks/track.h"

namespace timeline {

inline constexpr int MaxClipParams = 512;
inline constexpr int TimelineLayerCount = 10;
// Smallest stored clip: paramCount, clipKind, layer, start, end.
inline constexpr size_t ClipHeaderBytes = 20;

enum class ClipKind : int32_t {
    SceneView = 0,
    NoOp = 1,
    LayerStack = 2,
    Quit = 3,
    WarpLayers = 4,
    Clear = 5,
    ColorMask = 6,
    LogicOp = 7,
    CopyScreen = 8,
    OccludedScene = 9,
};
inline constexpr int ClipKindCount = 10;
// Name of a kind 0..9, nullptr for any other value.
const char* clipKindName(int32_t clipKind);

// One timeline entry. In the file start comes before end.
struct Clip {
    int32_t paramCount; // 0..MaxClipParams
    int32_t clipKind;   // ClipKind; other values draw nothing
    int32_t layer;      // 0..9 is drawn, other values never
    float end;          // timeline units (3 minutes of music each)
    float start;
    std::array<float, MaxClipParams> params; // 0 from paramCount on
};

// The timeline part of the project; the scenes are scene::scenes.
// Invariant: clips.size() == clipCount.
struct DemoProject {
    int32_t clipCount = 0;
    std::vector<Clip> clips; // sized once, when the file is read
    // Bytes after the last clip: the player ignores them, the writer keeps them.
    std::vector<uint8_t> trailingBytes;
};
extern DemoProject demoProject;

// Where problem lines go. Without a function they go to standard error (the
// first MaxReportedProblems of one load; then one line with the number left out).
struct ProblemSink {
    void (*report)(void* context, const char* line) = nullptr;
    void* context = nullptr;
};
inline constexpr int MaxReportedProblems = 20;
// Largest project file read (far above any real production); a larger one is not read.
inline constexpr size_t MaxProjectFileBytes = size_t{256} << 20;

// Reset values into every slot of every scene, used or not. Leaves
// scene::sceneCount and the clips alone.
void resetProject();

// Resets the project (scenes as resetProject, sceneCount 1, no clips), then
// reads the file at path. A file that cannot be opened leaves the reset
// project. Blocks that were not read whole keep their reset values.
// True when the whole file was read without a problem.
bool loadProject(const char* path, ProblemSink sink = {});
// The same over bytes already in memory; name is used in the problem lines.
bool loadProjectBytes(const uint8_t* data, size_t size, const char* name, ProblemSink sink = {});

// The stored form of the current project (scenes 0..sceneCount-1 and the clips),
// which loadProjectBytes reads back to the same tables. A kind that has no stored
// form with its flatNormals is an error the caller checks first with
// scene::encodeStoredKind; here it asserts.
std::vector<uint8_t> writeProject();
// writeProject into a file; false (with errno set) when it cannot be written.
bool writeProjectFile(const char* path);

} // namespace timeline
