// app/inspector: where the inspector stands and its live value.
#include "app/inspector.h"

#include "editor/inspector_panel.h"
#include "editor/timeline_panel.h"
#include "editor/timeline_session.h"
#include "timeline/project_file.h"

#include <imgui.h>

#include <algorithm>

namespace app {

namespace {

editor::InspectorPanel panel;
// The clip table value a live drag replaced, to put back.
bool liveShown = false;
int32_t liveClip = -1, liveIndex = -1;
float liveOriginal = 0.0f;

void putBackLiveValue() {
    if (!liveShown) return;
    liveShown = false;
    if (liveClip < timeline::demoProject.clipCount)
        timeline::demoProject.clips[static_cast<size_t>(liveClip)].params[static_cast<size_t>(liveIndex)] = liveOriginal;
}

} // namespace

void drawInspector(const editor::TimelineSession* session, int32_t selected, int32_t musicMs,
                   std::vector<std::string>& edit) {
    putBackLiveValue();
    const ImGuiIO& io = ImGui::GetIO();
    const editor::PanelLayout l =
        editor::panelLayout(static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    editor::InspectorFrame in;
    in.musicMs = musicMs;
    in.selected = selected;
    if (session && session->open) {
        in.document = &session->document;
        in.names = &session->names;
    }
    in.x1 = io.DisplaySize.x - 10.0f;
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
        liveOriginal = value;
        value = actions.liveValue;
    }
    edit = std::move(actions.edit);
}

} // namespace app
