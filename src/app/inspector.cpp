// app/inspector: where the inspector stands and its live value.
#include "app/inspector.h"

#include "app/timeline_editor.h"

#include "app/fly_mode.h"
#include "app/reload_status.h"
#include "editor/curve_panel.h"
#include "editor/inspector_panel.h"
#include "editor/object_pick.h"
#include "platform/keyboard.h"
#include "render/frame_state.h"
#include "scene/scene_data.h"
#include "editor/project_source.h"
#include "editor/source_place.h"
#include "editor/timeline_panel.h"
#include "editor/timeline_session.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace app {

namespace {

// Both panels keep their state here between draws: drawInspector draws from it, a pick retargets
// the curve panel through it, and the key handling functions further down read it outside a draw.
editor::InspectorPanel panel;
editor::CurvePanel curves;
int32_t curveClip = -1;
// Borrowed pointer, refreshed by each drawInspector and null when no session is open.
// curvePanelDeleteEdit reads it between draws, so the document has to stay alive until then.
const timeline::Json* curveDocument = nullptr; // the session's, as last drawn
bool scenesSeen = false;
uint64_t scenesId = 0;
int scenesReloads = 0;
// The clip table value a live drag replaced, to put back.
bool liveShown = false;
int32_t liveClip = -1, liveIndex = -1;
float liveOriginal = 0.0f;
float liveShownValue = 0.0f;

// Runs at the start of each drawInspector, so a dragged value stays in the clip table only from
// one draw to the next.
void putBackLiveValue() {
    if (!liveShown) return;
    liveShown = false;
    // A table replaced since (undo, a reload) holds its own value: leave it.
    if (liveClip >= timeline::demoProject.clipCount) return;
    float& value = timeline::demoProject.clips[static_cast<size_t>(liveClip)].params[static_cast<size_t>(liveIndex)];
    // The exact compare tells whether the table still holds the dragged value. With original 1.0
    // and shown 2.5, a table reading 2.5 goes back to 1.0, while one reading 3.0 was written by
    // something else and is kept.
    if (value == liveShownValue) value = liveOriginal;
}

std::string picked; // the latest pick, said in the inspector

// Ctrl+click in the picture (over no panel): the object of the scene the
// clip shows under the pointer goes into the inspector and the curve panel.
void pickInPicture(const editor::TimelineSession* session, int32_t musicMs) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.MouseClicked[0] || ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) ||
        !platform::currentModifiers().ctrl)
        return;
    const int32_t j = sceneViewClipAt(musicMs);
    if (j < 0) {
        picked = "pick: no SceneView clip selected or at the cursor";
        return;
    }
    const timeline::Clip& clip = timeline::demoProject.clips[size_t(j)];
    const float s = clip.params[0], c = clip.params[1];
    // Written as negated ranges so that NaN is refused too. The scene is tested first because the
    // camera test indexes scenes with it. The casts below truncate: 2.7 passes when there are
    // three scenes and means scene 2.
    if (!(s >= 0.0f && s < float(scene::sceneCount)) || !(c >= 0.0f && c < float(scene::scenes[size_t(s)].cameraCount)))
        return;
    editor::PickRequest r;
    r.scene = static_cast<int32_t>(s);
    r.camera = static_cast<int32_t>(c);
    r.sceneTime = editor::clipSceneTime(editor::ClipTiming{clip.start, clip.end, clip.params[2], clip.params[3]},
                                        musicMs / 1000.0);
    r.width = static_cast<int>(render::screenWidth);
    r.height = static_cast<int>(render::screenHeight);
    r.x = static_cast<int>(io.MousePos.x);
    r.y = static_cast<int>(io.MousePos.y);
    const int32_t object = editor::pickObject(r);
    char text[96];
    if (object == editor::NoObject) {
        std::snprintf(text, sizeof text, "picked: nothing of scene %d there", r.scene);
        picked = text;
        return;
    }
    std::snprintf(text, sizeof text, "picked: scene %d object %d", r.scene, object);
    picked = text;
    if (session && session->open) picked += editor::curveObjectName(&session->document, r.scene, object);
    // The curve panel is drawn for the selected clip, so a pick through another clip only changes
    // the text.
    if (j == timelineEditorSelectedClip()) {
        // The curve panel shows that object's track of the same kind.
        const int32_t slot = curves.track.owner == editor::CurveOwner::Object ? curves.track.slot : 0;
        curves.scene = r.scene;
        curves.track = {editor::CurveOwner::Object, object, slot};
        curves.framed = false;
        // The key index belonged to the previous track; kept, it would let a delete remove an
        // unrelated key of the new one.
        curves.selectedKey = -1;
    }
}

} // namespace

// The scene tables as the session's document builds them, when the document
// changed (edit, undo, redo) or a reload put the built ones back.
void followSessionScenes(const editor::TimelineSession& session) {
    // The first call only records the state, taking the tables as already matching the document.
    if (!scenesSeen) {
        scenesSeen = true;
        scenesId = session.currentId;
        scenesReloads = reloadStatus.reloads;
        return;
    }
    const bool reloaded = reloadStatus.reloads != scenesReloads;
    // After a reload, an unchanged id still needs a rebuild if the session has unsaved edits,
    // since the reload put back tables without them. With a session that is not dirty, only the
    // reload count is noted.
    if (session.currentId == scenesId && !(reloaded && session.dirty())) {
        scenesReloads = reloadStatus.reloads;
        return;
    }
    // Recorded before loading, so a document that fails to build is reported once and not again on
    // each call until it changes.
    scenesId = session.currentId;
    scenesReloads = reloadStatus.reloads;
    std::string message;
    if (!loadSessionScenes(session, message)) std::fprintf(stderr, "editor: %s\n", message.c_str());
}

bool loadSessionScenes(const editor::TimelineSession& session, std::string& message) {
    timeline::Json numeric;
    editor::SourceProblem problem;
    // Lowering writes to a local document, so a failure here returns before the project is
    // touched.
    if (!editor::lowerProjectSource(session.document, session.names, numeric, problem)) {
        message = editor::placeMessage(session.shown, problem.path, problem.name, problem.message);
        return false;
    }
    // The clips are the session's already; the same document gives the same ones.
    std::string error;
    if (!timeline::projectFromJsonDocument(numeric, error)) {
        message = session.shown + ": " + error;
        return false;
    }
    return true;
}

bool curvePanelTakesKeys() { return curves.hovered; }

void frameCurvePanel() { curves.frameWanted = true; }

// Works on the clip and document of the last drawInspector. The result is empty when there is no
// track or no selected key.
std::vector<std::string> curvePanelDeleteEdit() {
    const tracks::AnimTrack* track = editor::curvePanelTrack(curves, timeline::demoProject, curveClip);
    if (!track || curves.selectedKey < 0) return {};
    auto edit = editor::deleteKeyEdit(editor::curveTrackPath(curves.scene, curves.track), *track, curves.selectedKey,
                                       editor::trackInDocument(curveDocument, curves.scene, curves.track));
    // Key indices shift after a deletion, so a repeated delete would otherwise take a neighbouring
    // key.
    curves.selectedKey = -1;
    return edit;
}

void drawInspector(const editor::TimelineSession* session, int32_t selected, int32_t musicMs,
                   std::vector<std::string>& edit) {
    // Has to come first: the pick and the inspector panel below then read the clip's own values,
    // not those of the last drag.
    putBackLiveValue();
    pickInPicture(session, musicMs);
    curveClip = selected;
    const ImGuiIO& io = ImGui::GetIO();
    const editor::PanelLayout l =
        editor::panelLayout(static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    editor::InspectorFrame in;
    in.musicMs = musicMs;
    in.selected = selected;
    if (!picked.empty()) in.picked = picked.c_str();
    if (session && session->open) {
        in.document = &session->document;
        in.names = &session->names;
    }
    in.x1 = io.DisplaySize.x - 10.0f;
    // At a display width of 1280 the panel spans 890 to 1270; at 300 the left edge stops at 10 and
    // the panel narrows to 280.
    in.x0 = std::max(10.0f, in.x1 - 380.0f);
    in.y0 = 10.0f;
    in.y1 = std::max(in.y0 + 60.0f, l.panel.y0 - 10.0f);
    editor::InspectorActions actions;
    editor::drawInspectorPanel(panel, timeline::demoProject, in, actions);
    if (actions.live && actions.liveClip < timeline::demoProject.clipCount) {
        float& value = timeline::demoProject.clips[static_cast<size_t>(actions.liveClip)]
                           .params[static_cast<size_t>(actions.liveIndex)];
        liveShown = true;
        liveClip = actions.liveClip;
        liveIndex = actions.liveIndex;
        // Because the previous live value was put back above, this is the value from before the
        // drag, even when the drag lasts many frames.
        liveOriginal = value;
        value = actions.liveValue;
        liveShownValue = value;
    }
    edit = std::move(actions.edit);
    editor::CurveFrame cf;
    cf.musicMs = musicMs;
    cf.selected = selected;
    cf.document = in.document;
    curveDocument = in.document;
    cf.x0 = 10.0f;
    // The curve panel fills the space left of the inspector, 10 pixels apart and at least 100
    // wide, even if that makes them overlap on a narrow display.
    cf.x1 = std::max(cf.x0 + 100.0f, in.x0 - 10.0f);
    cf.y1 = in.y1;
    cf.y0 = std::max(10.0f, cf.y1 - 260.0f);
    std::vector<std::string> curveEdit;
    editor::drawCurvePanel(curves, timeline::demoProject, cf, curveEdit);
    // One edit leaves per call: the inspector's wins, and a curve edit made in the same draw is
    // dropped.
    if (edit.empty()) edit = std::move(curveEdit);
}

} // namespace app
