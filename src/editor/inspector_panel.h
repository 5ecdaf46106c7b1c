// editor/inspector_panel: the selected clip's parameters by name beside the
// timeline, each shown as its value (an interpolated pair as "from → to" with
// the value at the cursor, an index with what it names) and dragged or typed.
// While a drag is held the panel asks for the value to be shown live (straight
// into the clip table); the release, or a typed value, is one `set` edit, so
// undo, save and the rebuild see one change.
// Owns: nothing global; an InspectorPanel is the caller's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "timeline/clip_parameters.h"
#include "timeline/json.h"

namespace timeline {
struct DemoProject;
}

namespace editor {

struct InspectorPanel {
    int32_t dragClip = -1;  // the clip and parameter a held drag is on
    int32_t dragIndex = -1;
    float dragValue = 0.0f;
};

struct InspectorFrame {
    int32_t musicMs = 0;
    int32_t selected = -1;                  // the timeline's selected clip
    const timeline::Json* document = nullptr; // the source document, for names; null read-only
    const ManifestNames* names = nullptr;   // texture names; null when unknown
    const char* picked = nullptr;           // what the latest Ctrl+click picked, said at the top
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // the panel's rectangle
};

struct InspectorActions {
    std::vector<std::string> edit; // edit operation arguments; empty for none
    bool live = false;             // show params[liveIndex] of liveClip as liveValue this frame
    int32_t liveClip = -1;
    int32_t liveIndex = -1;
    float liveValue = 0.0f;
    bool pointerOver = false;
};

// The edit that sets parameter p of clip `clip` to value: `set clips[N].NAME V`
// with V the shortest text that reads back to the same float.
std::vector<std::string> parameterEdit(int32_t clip, const timeline::ClipParameter& p, float value);
// The value an interpolated pair plays at the music time (what the clip shows there).
float pairValueAt(float clipStart, float clipEnd, float from, float to, int32_t musicMs);
// What an index parameter names in the source document: "scene 1 \"city\"",
// "camera 0 \"orbit\"", "render target 2", "texture 3 \"logo.png\""; empty for
// plain values. scene is the clip's scene index (for Camera).
std::string indexMeaning(const timeline::Json* document, const ManifestNames* names, timeline::ParameterRole role,
                        float value, float scene);

void drawInspectorPanel(InspectorPanel& panel, const timeline::DemoProject& project, const InspectorFrame& frame,
                        InspectorActions& actions);

} // namespace editor
