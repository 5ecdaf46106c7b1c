// The timeline panel's CPU time per frame: building its ImGui draw lists for
// 1000 clips on ten layers with a tempo, markers and a waveform, zoomed to
// fit (every clip in view) and zoomed in, timed around NewFrame .. Render
// (no GL: submitting the lists to the driver is the overlay's cost, not the
// panel's). Median of 5 runs of 600 frames each. A plain main.
#include "editor/timeline_panel.h"
#include "editor/timeline_session.h"
#include "editor/waveform.h"
#include "timeline/project_file.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    timeline::DemoProject project;
    project.clipCount = 1000;
    project.clips.assign(1000, timeline::Clip{});
    std::vector<std::string> names(1000);
    for (int j = 0; j < 1000; ++j) {
        timeline::Clip& c = project.clips[static_cast<size_t>(j)];
        c.clipKind = j % timeline::ClipKindCount;
        c.layer = j % 10;
        c.start = static_cast<float>(j / 10) * 0.01f; // 1.8 s apart on each layer
        c.end = c.start + 0.008f;
        c.params[12] = 1.0f;
        if (j % 3 == 0) names[static_cast<size_t>(j)] = "clip " + std::to_string(j);
    }
    timeline::indexClips(project);
    editor::Tempo tempo;
    tempo.given = true;
    tempo.beatsPerMinute = 133.333333;
    std::vector<editor::Marker> markers;
    for (int m = 0; m < 40; ++m) markers.push_back({"marker " + std::to_string(m), m * 4.5});
    editor::Waveform waveform;
    std::vector<int16_t> music(size_t(44100) * 180 * 2);
    for (size_t i = 0; i < music.size(); ++i) music[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    editor::buildWaveform(waveform, music.data(), static_cast<int64_t>(music.size() / 2), 44100);

    editor::PanelFrame frame;
    frame.lengthMs = 180000;
    frame.tempo = &tempo;
    frame.markers = &markers;
    frame.clipNames = &names;
    frame.waveform = &waveform;
    frame.editable = true;
    frame.paused = false;

    for (const double zoom : {0.0, 8.0}) {
        editor::TimelinePanel panel;
        std::vector<double> medians;
        for (int run = 0; run < 5; ++run) {
            std::vector<double> ms;
            for (int f = 0; f < 600; ++f) {
                frame.musicMs = (f * 17) % 180000;
                io.MousePos = ImVec2(900.0f, 1000.0f); // over a clip: the tooltip too
                const auto t0 = std::chrono::steady_clock::now();
                ImGui::NewFrame();
                editor::PanelActions actions;
                editor::drawTimelinePanel(panel, project, frame, actions);
                ImGui::Render();
                const auto t1 = std::chrono::steady_clock::now();
                ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                if (run == 0 && f == 0 && zoom > 0.0) {
                    panel.view.msPerPixel /= zoom;
                    panel.follow = false;
                }
            }
            std::sort(ms.begin(), ms.end());
            medians.push_back(ms[ms.size() / 2]);
        }
        std::sort(medians.begin(), medians.end());
        std::printf("timeline panel, 1000 clips, %s: %.3f ms a frame (median of 5 runs of 600 frames; runs %.3f .. "
                    "%.3f), %d vertices\n",
                    zoom > 0.0 ? "zoomed in 8x" : "zoomed to fit", medians[2], medians[0], medians[4],
                    ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext();
    return 0;
}
