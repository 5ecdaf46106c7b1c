// editor/curve_panel: the curve, its keys and the edits a gesture makes.
#include "editor/curve_panel.h"

#include "scene/scene_data.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace editor {

namespace {

// Turns mouse gestures on a drawn animation curve into lists of text arguments for editing the
// project, and draws that curve with its keys. Each frame drawCurvePanel finds the selected clip's
// scene, resolves panel.track to a live track through curvePanelTrack, and draws it. A finished
// drag or a double-click then fills the caller's edit list through moveKeyEdit or addKeyEdit; the
// track itself is not written here. A drag lasts over many frames, so its state lives in the
// panel, with dragKey at -1 when none is running. curvePanelTrack gives null until drawCurvePanel
// has taken over the selected clip's scene.
std::string number(float v) {
    std::string text;
    timeline::appendJsonFloat(text, v);
    return text;
}

// Keys of tracks in this mode are edited differently: a new key takes one more argument, and a
// drag changes only its time.
bool oscillate(const tracks::AnimTrack& track) {
    return track.trackMode == static_cast<int32_t>(tracks::TrackMode::Oscillate);
}

// The scene a SceneView clip shows, or -1.
int32_t clipScene(const timeline::DemoProject& project, int32_t selected) {
    if (selected < 0 || selected >= project.clipCount) return -1;
    const timeline::Clip& clip = project.clips[static_cast<size_t>(selected)];
    if (clip.clipKind != static_cast<int32_t>(timeline::ClipKind::SceneView)) return -1;
    const float s = clip.params[0];
    // Written as a negated comparison so that NaN is refused too. The floor test refuses
    // fractions: 2.5 gives -1 rather than being cut to scene 2.
    if (!(s >= 0.0f) || s >= static_cast<float>(scene::sceneCount) || s != std::floor(s)) return -1;
    return static_cast<int32_t>(s);
}

// The result carries its own leading space and quotes, or is empty when any step of the walk
// fails, so labels can append it without a test.
std::string elementName(const timeline::Json* document, int32_t scene, const char* list, int32_t element) {
    if (!document) return {};
    const timeline::Json* scenes = document->member("scenes");
    // A negative index becomes a huge size_t, so this one upper bound covers both ends.
    if (!scenes || scenes->type != timeline::Json::Type::Array || size_t(scene) >= scenes->items.size()) return {};
    const timeline::Json* items = scenes->items[size_t(scene)].member(list);
    if (!items || items->type != timeline::Json::Type::Array || size_t(element) >= items->items.size()) return {};
    const timeline::Json* name = items->items[size_t(element)].member("name");
    return name && name->type == timeline::Json::Type::String ? " \"" + name->text + "\"" : std::string();
}

// The slot indexes the name table unchecked, so ref must hold a valid slot. An unnamed element
// still gets a label from its number, such as "object 2" followed by the track name.
std::string trackLabel(const timeline::Json* document, int32_t scene, const CurveTrackRef& ref) {
    char text[64];
    if (ref.owner == CurveOwner::Object) {
        std::snprintf(text, sizeof text, "object %d", ref.element);
        return text + elementName(document, scene, "objects", ref.element) + " " +
               scene::objectTrackNames[size_t(ref.slot)];
    }
    std::snprintf(text, sizeof text, "camera %d", ref.element);
    return text + elementName(document, scene, "cameras", ref.element) + " " +
           scene::viewCameraTrackNames[size_t(ref.slot)];
}

} // namespace

std::string curveObjectName(const timeline::Json* document, int32_t scene, int32_t object) {
    return elementName(document, scene, "objects", object);
}

// Object 2 of scene 1 gives "scenes[1].objects[2].tracks." plus the track name; a camera uses
// "cameras" and "view" instead. trackInDocument walks the same members, so the two must change
// together.
std::string curveTrackPath(int32_t scene, const CurveTrackRef& ref) {
    const std::string s = "scenes[" + std::to_string(scene) + "].";
    if (ref.owner == CurveOwner::Object)
        return s + "objects[" + std::to_string(ref.element) + "].tracks." + scene::objectTrackNames[size_t(ref.slot)];
    return s + "cameras[" + std::to_string(ref.element) + "].view." + scene::viewCameraTrackNames[size_t(ref.slot)];
}

std::vector<std::string> addKeyEdit(const std::string& path, const tracks::AnimTrack& track, float time, float value) {
    time = std::clamp(time, 0.0f, 1.0f);
    if (oscillate(track)) return {"key", path, number(time), number(value), "0"};
    return {"key", path, number(time), number(value)};
}

// True only when the document itself holds a non-empty keys array for the track. A missing level
// at any depth gives false, which makes moveKeyEdit add a key instead of moving one.
bool trackInDocument(const timeline::Json* document, int32_t scene, const CurveTrackRef& ref) {
    if (!document) return false;
    const timeline::Json* scenes = document->member("scenes");
    if (!scenes || scenes->type != timeline::Json::Type::Array || size_t(scene) >= scenes->items.size()) return false;
    const bool object = ref.owner == CurveOwner::Object;
    const timeline::Json* items = scenes->items[size_t(scene)].member(object ? "objects" : "cameras");
    if (!items || items->type != timeline::Json::Type::Array || size_t(ref.element) >= items->items.size())
        return false;
    const timeline::Json* table = items->items[size_t(ref.element)].member(object ? "tracks" : "view");
    if (!table) return false;
    const timeline::Json* track =
        table->member(object ? scene::objectTrackNames[size_t(ref.slot)] : scene::viewCameraTrackNames[size_t(ref.slot)]);
    const timeline::Json* keys = track ? track->member("keys") : nullptr;
    return keys && keys->type == timeline::Json::Type::Array && !keys->items.empty();
}

// Returns up to two commands in one flat list. A key at 0.25 with value 1, dragged to 0.5 and
// value 2, gives move-key from 0.25 to 0.5, then key at 0.5 with value 2. The list is empty for a
// bad index or when nothing changed.
std::vector<std::string> moveKeyEdit(const std::string& path, const tracks::AnimTrack& track, int32_t key, float time,
                                     float value, bool inDocument) {
    std::vector<std::string> args;
    if (key < 0 || key >= track.keyCount) return args;
    const float from = track.keyTimes[size_t(key)];
    time = std::clamp(time, 0.0f, 1.0f);
    // The document has no key to move here, so the dragged position is sent as a new key.
    if (!inDocument) {
        if (time == from && value == track.keyValues[size_t(key)]) return args;
        return addKeyEdit(path, track, time, value);
    }
    // The move goes first because the value command after it names the key by its new time.
    if (time != from) args.insert(args.end(), {"move-key", path, number(from), number(time)});
    if (!oscillate(track) && value != track.keyValues[size_t(key)])
        args.insert(args.end(), {"key", path, number(time), number(value)});
    return args;
}

// The key is named by its stored time, not its index. A track without keys in the document has
// nothing to delete, so the list stays empty.
std::vector<std::string> deleteKeyEdit(const std::string& path, const tracks::AnimTrack& track, int32_t key,
                                       bool inDocument) {
    if (!inDocument || key < 0 || key >= track.keyCount) return {};
    return {"delete-key", path, number(track.keyTimes[size_t(key)])};
}

// Returns a pointer into the scene tables, not a copy. Null when the clip shows another scene than
// the panel last drew, since the element numbers in panel.track count only within that scene.
const tracks::AnimTrack* curvePanelTrack(const CurvePanel& panel, const timeline::DemoProject& project,
                                         int32_t selected) {
    const int32_t s = clipScene(project, selected);
    if (s < 0 || s != panel.scene) return nullptr;
    const scene::Scene& sc = scene::scenes[size_t(s)];
    const CurveTrackRef& r = panel.track;
    if (r.owner == CurveOwner::Object) {
        if (r.element < 0 || r.element >= sc.objectCount || r.slot < 0 || r.slot >= scene::ObjectTrackCount)
            return nullptr;
        return &sc.objects[size_t(r.element)].tracks[size_t(r.slot)];
    }
    if (r.element < 0 || r.element >= sc.cameraCount || r.slot < 0 || r.slot >= scene::ViewCameraTrackCount)
        return nullptr;
    return &sc.viewCameras[size_t(r.element)].tracks[size_t(r.slot)];
}

// edit is assigned only when a drag ends or a key is added; on other frames it keeps what the
// caller passed in.
void drawCurvePanel(CurvePanel& panel, const timeline::DemoProject& project, const CurveFrame& frame,
                    std::vector<std::string>& edit) {
    ImGui::SetNextWindowPos(ImVec2(frame.x0, frame.y0));
    ImGui::SetNextWindowSize(ImVec2(frame.x1 - frame.x0, frame.y1 - frame.y0));
    ImGui::Begin("Curve", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    // Read before the early returns, so it is current even when no curve is drawn.
    panel.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    const int32_t s = clipScene(project, frame.selected);
    if (s < 0) {
        ImGui::TextDisabled("select a SceneView clip to see its scene's tracks");
        panel.dragKey = -1;
        // ImGui needs End for each Begin, so every return below Begin has to call it first.
        ImGui::End();
        return;
    }
    // Track, framing, selection and drag all refer to the old scene's elements, so they are
    // dropped together.
    if (s != panel.scene) {
        panel.scene = s;
        panel.track = {};
        panel.framed = false;
        panel.selectedKey = -1;
        panel.dragKey = -1;
    }
    const scene::Scene& sc = scene::scenes[size_t(s)];
    ImGui::SetNextItemWidth(std::min(320.0f, frame.x1 - frame.x0 - 20.0f));
    if (ImGui::BeginCombo("##track", trackLabel(frame.document, s, panel.track).c_str())) {
        auto option = [&](CurveTrackRef ref) {
            const bool chosen = ref.owner == panel.track.owner && ref.element == panel.track.element &&
                                ref.slot == panel.track.slot;
            // Picking the track already shown changes nothing, which keeps its zoom and selected
            // key.
            if (ImGui::Selectable(trackLabel(frame.document, s, ref).c_str(), chosen) && !chosen) {
                panel.track = ref;
                panel.framed = false;
                panel.selectedKey = -1;
            }
        };
        for (int32_t o = 0; o < sc.objectCount; ++o)
            for (int32_t t = 0; t < scene::ObjectTrackCount; ++t) option({CurveOwner::Object, o, t});
        for (int32_t c = 0; c < sc.cameraCount; ++c)
            for (int32_t t = 0; t < scene::ViewCameraTrackCount; ++t) option({CurveOwner::Camera, c, t});
        ImGui::EndCombo();
    }
    const tracks::AnimTrack* track = curvePanelTrack(panel, project, frame.selected);
    if (!track) {
        ImGui::TextDisabled("no such track");
        ImGui::End();
        return;
    }
    static const char* modes[] = {"Linear", "Smooth", "Oscillate"};
    const int32_t mode = track->trackMode;
    ImGui::Text("%s, repeat %d, scale %g, keys %d (%d left); F frames, double-click adds, Delete removes; no per-key tangents",
                mode >= 0 && mode < 3 ? modes[mode] : "Linear", track->repeat, static_cast<double>(track->scale),
                track->keyCount, keysLeft(*track));

    // Taken before the button is placed, because that moves ImGui's cursor. Mouse and curve pixels
    // below are relative to this corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The lower limit keeps the view and the button from having zero size in a tiny window. The
    // size is set before frameCurve, which receives the view.
    panel.view.widthPixels = std::max(16, static_cast<int>(avail.x));
    panel.view.heightPixels = std::max(16, static_cast<int>(avail.y));
    if (!panel.framed || panel.frameWanted) {
        panel.view = frameCurve(*track, panel.view);
        panel.framed = true;
        panel.frameWanted = false;
    }
    ImGui::InvisibleButton("##curve", ImVec2(float(panel.view.widthPixels), float(panel.view.heightPixels)));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(origin.x + float(panel.view.widthPixels), origin.y + float(panel.view.heightPixels));
    draw->AddRectFilled(origin, end, IM_COL32(20, 22, 28, 230));
    draw->PushClipRect(origin, end, true);
    // The value 0 line and the track's 0..1 edges.
    const float zeroY = origin.y + pixelY(panel.view, 0.0f);
    draw->AddLine(ImVec2(origin.x, zeroY), ImVec2(end.x, zeroY), IM_COL32(70, 70, 80, 255));
    for (const float t : {0.0f, 1.0f}) {
        const float x = origin.x + pixelX(panel.view, t);
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, end.y), IM_COL32(70, 70, 80, 255));
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float mx = mouse.x - origin.x, my = mouse.y - origin.y;
    const std::string path = curveTrackPath(s, panel.track);
    // Static buffers are reused by every call, so the panel must be drawn from one thread. Each
    // drawLine overwrites line.
    static CurvePolyline line;
    static KeyPoints keys;
    auto drawLine = [&](const tracks::AnimTrack& t, ImU32 colour) {
        sampleCurve(t, panel.view, line);
        for (int i = 1; i < line.count; ++i) {
            const CurvePoint& a = line.points[size_t(i - 1)];
            const CurvePoint& b = line.points[size_t(i)];
            // NaN marks a gap in the samples; both segments touching it are left out.
            if (std::isnan(a.value) || std::isnan(b.value)) continue;
            draw->AddLine(ImVec2(origin.x + a.x, origin.y + a.y), ImVec2(origin.x + b.x, origin.y + b.y), colour, 1.5f);
        }
    };
    const bool editable = frame.document != nullptr;
    // The curve is drawn in scaled values while keys store unscaled ones: with scale 2, the mouse
    // at height 6 means a key value of 3. A zero scale is replaced by 1 to avoid dividing by zero.
    const float scale = track->scale != 0.0f ? track->scale : 1.0f;
    // The upper bound drops the drag if the track now has fewer keys than when it was grabbed.
    if (panel.dragKey >= 0 && panel.dragKey < track->keyCount) {
        // The ghost: the curve as it is, under the curve as it would be.
        drawLine(*track, IM_COL32(120, 120, 120, 160));
        // The preview changes a copy, so the scene keeps its real curve until the edit is applied.
        tracks::AnimTrack moved = *track;
        panel.dragTime = std::clamp(keyTimeAtPosition(*track, timeAtPixel(panel.view, mx), panel.dragRun), 0.0f, 1.0f);
        // An Oscillate key keeps its stored value, so vertical mouse motion has no effect on it.
        panel.dragValue = oscillate(*track) ? track->keyValues[size_t(panel.dragKey)]
                                            : valueAtPixel(panel.view, my) / scale;
        moved.keyTimes[size_t(panel.dragKey)] = panel.dragTime;
        moved.keyValues[size_t(panel.dragKey)] = panel.dragValue;
        drawLine(moved, IM_COL32(255, 200, 90, 255));
        const float px = pixelX(panel.view, keyPosition(moved, panel.dragKey, panel.dragRun));
        const float py = pixelY(panel.view, panel.dragValue * track->scale);
        draw->AddCircleFilled(ImVec2(origin.x + px, origin.y + py), 5.0f, IM_COL32(255, 230, 120, 255));
        ImGui::SetTooltip("time %.4f  value %.4g", static_cast<double>(panel.dragTime),
                          static_cast<double>(panel.dragValue));
        if (!ImGui::IsMouseDown(0)) {
            // A release within 2 pixels of the press on both axes counts as a plain click: it
            // selects the key but makes no edit.
            const bool moved = std::fabs(mouse.x - panel.pressX) > 2.0f || std::fabs(mouse.y - panel.pressY) > 2.0f;
            if (moved)
                edit = moveKeyEdit(path, *track, panel.dragKey, panel.dragTime, panel.dragValue,
                                   trackInDocument(frame.document, s, panel.track));
            panel.dragKey = -1;
        }
    } else {
        panel.dragKey = -1;
        drawLine(*track, IM_COL32(110, 200, 255, 255));
    }
    // Built from the unmoved track, so during a drag the squares stay at the old places and only
    // the circle follows the mouse.
    keyPoints(*track, panel.view, keys);
    for (int i = 0; i < keys.count; ++i) {
        const KeyPoint& k = keys.points[size_t(i)];
        const ImU32 colour = k.key == panel.selectedKey ? IM_COL32(255, 230, 120, 255) : IM_COL32(230, 230, 230, 255);
        draw->AddRectFilled(ImVec2(origin.x + k.x - 3.5f, origin.y + k.y - 3.5f),
                            ImVec2(origin.x + k.x + 3.5f, origin.y + k.y + 3.5f), colour);
    }
    // The cursor's scene time: where the clip's scene is now.
    if (frame.selected >= 0 && frame.selected < project.clipCount) {
        const timeline::Clip& clip = project.clips[size_t(frame.selected)];
        const float at = clipSceneTime(ClipTiming{clip.start, clip.end, clip.params[2], clip.params[3]},
                                       frame.musicMs / 1000.0);
        const float x = origin.x + pixelX(panel.view, at);
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, end.y), IM_COL32(255, 210, 80, 255), 1.0f);
    }
    draw->PopClipRect();
    // Without a document the curve can be viewed but no gesture starts. A running drag does not
    // depend on hovering, so it can leave the curve area and still finish.
    if (hovered && editable && panel.dragKey < 0) {
        KeyPoint hit;
        const bool onKey = hitKey(*track, panel.view, mx, my, 6.0f, hit);
        // A double-click on a key falls through to the branch below, which treats it as a press on
        // that key.
        if (ImGui::IsMouseDoubleClicked(0) && !onKey) {
            if (canAddKey(*track)) {
                const float t = keyTimeAtPosition(*track, timeAtPixel(panel.view, mx), runAtPosition(*track, timeAtPixel(panel.view, mx)));
                edit = addKeyEdit(path, *track, t, valueAtPixel(panel.view, my) / scale);
            }
        } else if (ImGui::IsMouseClicked(0)) {
            // A click on empty space clears the selection.
            panel.selectedKey = onKey ? hit.key : -1;
            if (onKey) {
                panel.dragKey = hit.key;
                // The run under the mouse is kept for the whole drag, so later positions are
                // converted to key times within the same repeat.
                panel.dragRun = hit.run;
                panel.pressX = mouse.x;
                panel.pressY = mouse.y;
            }
        }
    }
    ImGui::End();
}

} // namespace editor
