// editor/curve_panel: one track of the selected clip's scene drawn as its
// curve (every point evaluateTrack, so what is drawn is what plays), its keys
// as points, a marker at the clip's scene time at the cursor. A key is dragged
// (move-key, then key for its value), added by a double-click and deleted with
// Delete; F frames the view on the curve. The track model has no per-key
// tangents, so no handles are drawn.
// Owns: nothing global; a CurvePanel is the caller's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/curve_view.h"
#include "timeline/json.h"

namespace timeline {
struct DemoProject;
}

namespace editor {

// Which track of a scene: an object's (tracks.NAME) or a view camera's (view.NAME).
enum class CurveOwner : int32_t { Object, Camera };
struct CurveTrackRef {
    CurveOwner owner = CurveOwner::Object;
    int32_t element = 0; // object or camera index in the scene
    int32_t slot = 0;    // track slot
};

struct CurvePanel {
    CurveTrackRef track;
    int32_t scene = -1; // the scene the reference is for; another resets it
    CurveView view;
    bool framed = false;
    bool frameWanted = false;
    int32_t selectedKey = -1;
    int32_t dragKey = -1, dragRun = 0;
    float dragTime = 0.0f, dragValue = 0.0f; // where the drag would land
    float pressX = 0.0f, pressY = 0.0f;      // a press that does not move is a click, no edit
    bool hovered = false;
};

struct CurveFrame {
    int32_t musicMs = 0;
    int32_t selected = -1; // the timeline's selected clip
    const timeline::Json* document = nullptr; // null: read-only
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The source path of a track: "scenes[S].objects[O].tracks.rotY", "scenes[S].cameras[C].view.yaw".
std::string curveTrackPath(int32_t scene, const CurveTrackRef& ref);
// The edit that moves key `key` of track to (time, value): move-key when the time
// changes, then key for the value (the time only on an Oscillate track, whose
// keys are pairs). Empty when nothing changes.
// A track the document does not write plays as a reset track (one key at 0.5);
// moving that key writes the track with the moved key alone (inDocument false).
std::vector<std::string> moveKeyEdit(const std::string& path, const tracks::AnimTrack& track, int32_t key, float time,
                                     float value, bool inDocument = true);
// Whether the document writes the track's keys.
bool trackInDocument(const timeline::Json* document, int32_t scene, const CurveTrackRef& ref);
// key PATH TIME VALUE (an Oscillate track: the value as centre, swing 0).
std::vector<std::string> addKeyEdit(const std::string& path, const tracks::AnimTrack& track, float time, float value);
// Empty for a track the document does not write (its reset key is no key of the source).
std::vector<std::string> deleteKeyEdit(const std::string& path, const tracks::AnimTrack& track, int32_t key,
                                       bool inDocument = true);

// ' "name"' of object `object` of the scene in the document, or "".
std::string curveObjectName(const timeline::Json* document, int32_t scene, int32_t object);

// The track the panel shows, or null (no SceneView clip selected).
const tracks::AnimTrack* curvePanelTrack(const CurvePanel& panel, const timeline::DemoProject& project,
                                         int32_t selected);

void drawCurvePanel(CurvePanel& panel, const timeline::DemoProject& project, const CurveFrame& frame,
                    std::vector<std::string>& edit);

} // namespace editor
