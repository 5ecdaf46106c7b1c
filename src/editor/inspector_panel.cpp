// editor/inspector_panel: the parameter list, its names and its edits.
#include "editor/inspector_panel.h"

#include "timeline/clip_renderer.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace editor {

namespace {

// The element `index` of the document's list `list` (of `within` when given).
const timeline::Json* listElement(const timeline::Json* within, const char* list, float index) {
    // Parameters are floats, so an index can be NaN, negative or fractional. Those are refused
    // before the cast to size_t, which is undefined for NaN and negative whole numbers; 2.5 names
    // no element rather than element 2.
    if (!within || !std::isfinite(index) || index < 0 || index != std::floor(index)) return nullptr;
    const timeline::Json* items = within->member(list);
    if (!items || items->type != timeline::Json::Type::Array) return nullptr;
    const size_t i = static_cast<size_t>(index);
    return i < items->items.size() ? &items->items[i] : nullptr;
}

// A null element is reported as "scene 7 (none such)". An element whose name is absent or not a
// string shows its number alone.
std::string named(const char* what, float value, const timeline::Json* element) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", what, static_cast<double>(value));
    std::string out = text;
    if (!element) return out + " (none such)";
    const timeline::Json* name = element->member("name");
    if (name && name->type == timeline::Json::Type::String) out += " \"" + name->text + "\"";
    return out;
}

} // namespace

// The value travels as text because an edit is a list of command arguments; for clip 2 the path is
// "clips[2]." followed by the parameter's name.
std::vector<std::string> parameterEdit(int32_t clip, const timeline::ClipParameter& p, float value) {
    std::string text;
    timeline::appendJsonFloat(text, value);
    return {"set", "clips[" + std::to_string(clip) + "]." + p.name, text};
}

// Takes the clip's progress at the music time, as clipSceneTime does. Halfway through the clip, a
// pair from 0 to 4 gives 2. Progress is not clamped, and clipStart and clipEnd must differ.
float pairValueAt(float clipStart, float clipEnd, float from, float to, int32_t musicMs) {
    const float t = timeline::timelineTime(musicMs);
    return timeline::lerp(from, to, (t - clipStart) / (clipEnd - clipStart));
}

std::string indexMeaning(const timeline::Json* document, const ManifestNames* names, timeline::ParameterRole role,
                         float value, float scene) {
    using R = timeline::ParameterRole;
    char text[64];
    switch (role) {
    case R::Scene: return named("scene", value, listElement(document, "scenes", value));
    case R::Camera: {
        // Camera numbers count within one scene, so the scene is resolved first. A scene index
        // that finds nothing leaves the camera without an element too.
        const timeline::Json* s = listElement(document, "scenes", scene);
        return named("camera", value, s ? listElement(s, "cameras", value) : nullptr);
    }
    case R::OutputTarget:
        if (value == -1.0f) return "the band";
        if (value == 0.0f) return "the corner square and render target 0";
        std::snprintf(text, sizeof text, "render target %g", static_cast<double>(value));
        return text;
    case R::CopyTarget:
        std::snprintf(text, sizeof text, "render target %g", static_cast<double>(value));
        return text;
    case R::LayerTexture: {
        // One number covers two lists: 0 up to 3 selects a render target, and from 3 on it counts
        // textures, so 5 means texture 2.
        if (value >= 0.0f && value < 3.0f) {
            std::snprintf(text, sizeof text, "render target %g", static_cast<double>(value));
            return text;
        }
        std::snprintf(text, sizeof text, "texture %g", static_cast<double>(value - 3.0f));
        std::string out = text;
        const float i = value - 3.0f;
        // The name is added only for a whole index inside the manifest's list; otherwise the
        // number stands alone.
        if (names && i >= 0 && i == std::floor(i) && static_cast<size_t>(i) < names->textures.size())
            out += " \"" + names->textures[static_cast<size_t>(i)] + "\"";
        return out;
    }
    default: return {};
    }
}

void drawInspectorPanel(InspectorPanel& panel, const timeline::DemoProject& project, const InspectorFrame& frame,
                        InspectorActions& actions) {
    ImGui::SetNextWindowPos(ImVec2(frame.x0, frame.y0));
    ImGui::SetNextWindowSize(ImVec2(frame.x1 - frame.x0, frame.y1 - frame.y0));
    ImGui::Begin("Inspector", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    // Asked between Begin and End, because ImGui answers for the current window.
    actions.pointerOver = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    if (frame.picked) ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.45f, 1.0f), "%s", frame.picked);
    const int32_t j = frame.selected;
    if (j < 0 || j >= project.clipCount) {
        ImGui::TextDisabled("select a clip in the timeline");
        // Losing the selection drops a held drag without producing an edit. End is still called
        // before returning, since ImGui requires it after every Begin.
        panel.dragClip = -1;
        ImGui::End();
        return;
    }
    const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
    ImGui::Text("clips[%d]", j);
    const auto parameters = timeline::clipParameters(clip.clipKind);
    if (parameters.empty()) ImGui::TextDisabled("this clip kind has no parameters");
    const bool editable = frame.document != nullptr;
    if (!editable) ImGui::TextDisabled("read-only (no --sources)");
    const float scene = clip.params[0];
    for (size_t n = 0; n < parameters.size(); ++n) {
        const timeline::ClipParameter& p = parameters[n];
        const size_t at = static_cast<size_t>(p.index);
        float value = clip.params[at];
        // While a drag is held, the row shows the held value rather than the clip's, because the
        // edit is not made until release.
        if (panel.dragClip == j && panel.dragIndex == p.index) value = panel.dragValue;
        // The parameter index keeps the rows' ImGui ids apart. Any new early exit from this loop
        // body needs its own PopID.
        ImGui::PushID(p.index);
        // Relies on the "to" parameter directly following its "from" in the list. Either end may
        // be the one being dragged, so both take the held value and the "now" figure follows the
        // drag.
        if (p.role == timeline::ParameterRole::PairFrom && n + 1 < parameters.size()) {
            const timeline::ClipParameter& q = parameters[n + 1];
            const bool toHeld = panel.dragClip == j && panel.dragIndex == q.index;
            const float to = toHeld ? panel.dragValue : clip.params[static_cast<size_t>(q.index)];
            ImGui::Text("%s: %g \xe2\x86\x92 %g, now %g", p.meaning, static_cast<double>(value),
                        static_cast<double>(to),
                        static_cast<double>(pairValueAt(clip.start, clip.end, value, to, frame.musicMs)));
        }
        ImGui::SetNextItemWidth(std::max(60.0f, (frame.x1 - frame.x0) * 0.45f));
        float edited = value;
        ImGui::BeginDisabled(!editable);
        // Every role except a plain value or a pair is an index or target number, so it is shown
        // and stored whole.
        const bool integral = p.role != timeline::ParameterRole::Plain && p.role != timeline::ParameterRole::PairFrom &&
                              p.role != timeline::ParameterRole::PairTo;
        // Equal limits of 0 and 0 tell ImGui that the drag has no bounds.
        const bool changed = ImGui::DragFloat(p.name, &edited, integral ? 0.05f : 0.01f, 0.0f, 0.0f,
                                              integral ? "%.0f" : "%.4g");
        if (integral) edited = std::round(edited);
        ImGui::EndDisabled();
        // The order of these checks matters. Activation claims the drag first, so a change in the
        // same frame is stored and a release can then find it. The held value starts from the one
        // shown.
        if (ImGui::IsItemActivated()) {
            panel.dragClip = j;
            panel.dragIndex = p.index;
            panel.dragValue = value;
        }
        if (changed && panel.dragClip == j && panel.dragIndex == p.index) panel.dragValue = edited;
        if (ImGui::IsItemDeactivated() && panel.dragClip == j && panel.dragIndex == p.index) {
            // The edit is made only on release and only if the held value differs from the clip's,
            // so a click that changes nothing yields no edit.
            if (panel.dragValue != clip.params[at] ||
                (std::isnan(panel.dragValue) != std::isnan(clip.params[at])))
                actions.edit = parameterEdit(j, p, panel.dragValue);
            panel.dragClip = -1;
        }
        // Comes after the release check, which clears dragClip, so the release frame asks for no
        // live value. While held, the request is repeated each frame, even when the pointer rests.
        if (panel.dragClip == j && panel.dragIndex == p.index) {
            actions.live = true;
            actions.liveClip = j;
            actions.liveIndex = p.index;
            actions.liveValue = panel.dragValue;
        }
        if (ImGui::IsItemHovered() && p.meaning[0]) ImGui::SetTooltip("%s", p.meaning);
        // Uses the value read at the start of the row, so a change made this frame appears in the
        // label on the next one.
        const std::string meaning = indexMeaning(frame.document, frame.names, p.role, value, scene);
        if (!meaning.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", meaning.c_str());
        }
        ImGui::PopID();
    }
    ImGui::End();
}

} // namespace editor
