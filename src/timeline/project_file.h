// timeline/project_file: the demo project — the scene tables (scene::scenes,
// scene::sceneCount) and the timeline's clip table — with its reset, the
// reader of the binary project file and the writer of the same form.
// Reading never writes past a table: counts above a capacity are clamped and
// the excess is read past, so the rest of the file still parses; each problem
// is reported once as one line with the file name and byte offset.
#pragma once
#include <algorithm>
#include <array>
#include <cassert>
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

// A clip's parameters, stored up to the last one given: a project of many
// clips of a few parameters each costs a few bytes per parameter, not 2 KB a
// clip. Every index from the stored count to MaxClipParams reads 0.
struct ClipParams {
    std::vector<float> values;

    float operator[](size_t i) const { return i < values.size() ? values[i] : 0.0f; }
    // Writing an index stores every one up to it (the new ones 0).
    float& operator[](size_t i) {
        assert(i < static_cast<size_t>(MaxClipParams) && "a clip holds at most MaxClipParams parameters");
        if (i >= values.size()) values.resize(i + 1, 0.0f);
        return values[i];
    }
    // All MaxClipParams of them, as the fixed table readers of many indices take.
    std::array<float, MaxClipParams> all() const {
        std::array<float, MaxClipParams> out{};
        std::copy(values.begin(), values.end(), out.begin());
        return out;
    }
};

// One timeline entry. In the file start comes before end.
struct Clip {
    int32_t paramCount; // 0..MaxClipParams
    int32_t clipKind;   // ClipKind; other values draw nothing
    int32_t layer;      // 0..9 is drawn, other values never
    float end;          // timeline units (3 minutes of music each)
    float start;
    ClipParams params; // 0 from paramCount on
};

// Where to look for the clips active at a time, one table per layer 0..9,
// so a frame touches the active clips and a logarithm's worth of nodes, never
// the clips that have ended or not begun. Clips with a NaN bound (never
// active) and on other layers are left out. Built by indexClips for the clip
// table it names; for any other table (replaced, resized) the timeline scans
// every clip instead.
struct ClipIndex {
    struct Layer {
        std::vector<float> starts;   // ascending
        std::vector<int32_t> clips;  // clip numbers in the order of starts
        std::vector<float> latestEnd; // a tree over clips: the latest end below each node (root 1)
        size_t leaves = 0;           // the tree's leaf count, a power of two
    };
    std::array<Layer, TimelineLayerCount> layers;
    const void* indexed = nullptr; // clips.data() when built
    int32_t count = -1;            // clipCount when built
};

// The timeline part of the project; the scenes are scene::scenes.
// Invariant: clips.size() == clipCount. Whoever changes clips calls indexClips.
struct DemoProject {
    int32_t clipCount = 0;
    std::vector<Clip> clips; // sized once, when the file is read
    // Bytes after the last clip: the player ignores them, the writer keeps them.
    std::vector<uint8_t> trailingBytes;
    ClipIndex index;
};

// Builds project.index over project.clips (after every load or change of clips).
void indexClips(DemoProject& project);
// Whether project.index was built for the clip table it now holds.
bool clipIndexCurrent(const DemoProject& project);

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
