// app/editor_prompts: the tempo thread and line, recovery, the quit dialog.
#include "app/editor_prompts.h"

#include "app/frame_loop.h"
#include "app/gl_window.h"
#include "app/source_session.h"
#include "app/stop_signals.h"
#include "app/timeline_editor.h"
#include "assets/manifest.h"
#include "audio/tempo_detect.h"
#include "editor/recovery.h"
#include "editor/source_writer.h"
#include "editor/timeline_panel.h"
#include "editor/timeline_session.h"
#include "platform/file_watch.h"
#include "platform/keyboard.h"
#include "timeline/project_file.h"

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace app {

namespace {

// ---- Tempo ------------------------------------------------------------------

// Shared with the detecting thread, which is detached (a quit never waits for
// it) and so never freed: the thread may still write into it at exit.
struct TempoJob {
    // Also the hand-over flag: the thread stores 2 or 3 after its last write to beats and found,
    // so the main thread may read found only once state is 2 or 3.
    std::atomic<int> state{0}; // 0 not started, 1 running, 2 found, 3 none found
    audio::HeardBeats beats;
    audio::DetectedTempo found;
    std::string path;
};
// Null until detection starts, then the same job for the rest of the run.
TempoJob* tempoJob = nullptr;
editor::Tempo detected; // given once found
// What the bpm, first beat and per bar controls edit and "set tempo" submits. A finished detection
// replaces the bpm and the first beat once.
double typedBpm = 120.0, typedOrigin = 0.0;
int typedBeatsPerBar = 4;
bool typedFromDetection = false;

// Starts at most one detection per run. With no music path it leaves tempoJob null, so a later
// call can still start one.
void startTempoDetection() {
    if (tempoJob || !assets::musicPath[0]) return;
    tempoJob = new TempoJob;
    // The job keeps its own copy of the path, so the thread doesn't read assets::musicPath while
    // the main thread goes on.
    tempoJob->path = assets::musicPath.data();
    // Set before the thread exists; set afterwards, it could overwrite the thread's 2 or 3 and the
    // result would never be picked up.
    tempoJob->state = 1;
    TempoJob* job = tempoJob;
    std::thread([job] {
        const bool ok = audio::detectTempo(job->path.c_str(), job->beats, job->found);
        job->state = ok ? 2 : 3;
    }).detach();
}

// Moves the thread's result into detected on the main thread. Once detected.given is set the
// function returns early, so the rounded values stay fixed while the ruler and the beat conversion
// use them.
void pollTempo() {
    if (!tempoJob || tempoJob->state.load() < 2 || detected.given) return;
    if (tempoJob->state.load() == 2) {
        detected.given = true;
        // As shown: what the detection can tell apart, not its float noise.
        detected.beatsPerMinute = std::round(tempoJob->found.beatsPerMinute * 100.0) / 100.0;
        // Kept to whole milliseconds: 0.48372 s becomes round(483.72) / 1000 = 0.484 s.
        detected.originSeconds = std::round(tempoJob->found.originSeconds * 1000.0) / 1000.0;
        // Fixed here, not taken from the detection; another bar length has to come from the "per
        // bar" slider and "set tempo".
        detected.beatsPerBar = 4.0;
        std::fprintf(stderr, "editor: detected tempo %.2f bpm, first beat at %.3f s (not in the sources until accepted)\n",
                     detected.beatsPerMinute, detected.originSeconds);
    } else {
        std::fprintf(stderr, "editor: no tempo detected in %s: %s\n", tempoJob->path.c_str(), tempoJob->found.reason);
        detected.beatsPerMinute = 0;
    }
    // Done once, so that later polls don't undo what is dragged in the controls.
    if (!typedFromDetection && detected.given) {
        typedBpm = detected.beatsPerMinute;
        typedOrigin = detected.originSeconds;
        typedFromDetection = true;
    }
}

// Shared by "accept" and "set tempo". On success the session has a tempo of its own, which takes
// precedence over the detected one; on refusal only the message is shown.
void acceptTempo(const editor::Tempo& tempo) {
    std::string message;
    if (!editor::setTimelineTempo(timelineEditorSession(), tempo, timeline::demoProject, message)) {
        sayInTimelineEditor(message, true);
        return;
    }
    // Relies on a successful setTimelineTempo leaving at least one entry in lastChanges; front()
    // on an empty list is undefined.
    sayInTimelineEditor(timelineEditorSession().lastChanges.front() + " (Ctrl+S writes it)", false);
}

// Above the panel's toolbar, while the sources have no tempo.
void drawTempoLine() {
    const editor::TimelineSession& session = timelineEditorSession();
    // Returns before Begin, so that Begin and End stay paired.
    if (!session.open || session.tempo.given) return;
    const ImGuiIO& io = ImGui::GetIO();
    const editor::PanelLayout l =
        editor::panelLayout(static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    // The offset equals the window's height, so its bottom edge meets the panel's top: a panel
    // starting at y 500 gets a line from 470 to 500.
    ImGui::SetNextWindowPos(ImVec2(l.panel.x0, l.panel.y0 - 30.0f));
    ImGui::SetNextWindowSize(ImVec2(l.panel.x1 - l.panel.x0, 30.0f));
    ImGui::Begin("##tempo", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    // Loaded once, so that the branches below judge the same state even if the thread finishes in
    // between.
    const int state = tempoJob ? tempoJob->state.load() : 0;
    if (state <= 1 && !tempoJob) ImGui::TextUnformatted("no tempo in the sources and no music to detect it from");
    else if (state == 1) ImGui::TextUnformatted("no tempo in the sources: detecting it from the music...");
    else if (detected.given) {
        ImGui::Text("detected %.2f bpm, first beat %.3f s (the ruler uses it)", detected.beatsPerMinute,
                    detected.originSeconds);
        ImGui::SameLine();
        if (ImGui::Button("accept")) acceptTempo(detected);
    } else {
        ImGui::Text("no tempo detected: %s", tempoJob->found.reason);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("  or:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    // Dragged with the mouse (the panels take no typed text yet).
    const double minBpm = 1.0, maxBpm = 999.0, minOrigin = -60.0, maxOrigin = 600.0;
    // ImGui reads the value and both limits through untyped pointers, so all three must be doubles
    // to match ImGuiDataType_Double.
    ImGui::DragScalar("bpm", ImGuiDataType_Double, &typedBpm, 0.05f, &minBpm, &maxBpm, "%.2f");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    ImGui::DragScalar("first beat s", ImGuiDataType_Double, &typedOrigin, 0.001f, &minOrigin, &maxOrigin, "%.3f");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    ImGui::SliderInt("per bar", &typedBeatsPerBar, 1, 16);
    ImGui::SameLine();
    if (ImGui::Button("set tempo")) {
        editor::Tempo typed;
        typed.given = true;
        typed.beatsPerMinute = typedBpm;
        typed.originSeconds = typedOrigin;
        typed.beatsPerBar = typedBeatsPerBar;
        acceptTempo(typed);
    }
    ImGui::End();
}

// ---- Recovery ---------------------------------------------------------------

inline constexpr int64_t RecoveryEveryMs = 60000;
// -1 until the first poll with an open session, which starts the clock; the first timed write
// therefore comes a full minute later, not at once.
int64_t lastRecoveryMs = -1;
// 0 when this run has neither written nor restored one. Comparing it with session.currentId keeps
// an unchanged document from being written again every minute.
uint64_t recoveredId = 0; // the document the recovery file holds
bool recoveryOffered = false;
bool recoveryPromptOpen = false;

std::string recoveryFile() { return editor::recoveryPath(sourcesFolder); }

// Writes the document as it stands in memory. On failure recoveredId keeps its old value, so the
// edits still count as unsaved and the next interval tries again.
void writeRecovery() {
    const editor::TimelineSession& session = timelineEditorSession();
    std::string message;
    if (!editor::writeRecoveryFile(recoveryFile(), editor::writeProjectSource(session.document), message)) {
        std::fprintf(stderr, "editor: %s\n", message.c_str());
        return;
    }
    recoveredId = session.currentId;
    std::fprintf(stderr, "editor: unsaved edits kept in %s\n", recoveryFile().c_str());
}

// Edits saved or thrown away leave nothing to recover.
void dropRecovery() {
    // Without a sources folder there is no recovery file to remove. A file that doesn't exist is
    // no error here: the result of remove is ignored.
    if (!sourcesFolder.empty()) std::remove(recoveryFile().c_str());
    recoveredId = 0;
}

// Puts the file's document in place of the session's. Either failure returns with the file still
// on disk and recoveredId unchanged.
void restoreRecovery() {
    std::ifstream in(recoveryFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    timeline::Json document;
    std::string error;
    if (!timeline::parseJson(text.str(), document, error)) {
        sayInTimelineEditor(recoveryFile() + ": " + error + "; not restored", true);
        return;
    }
    if (!editor::replaceTimelineDocument(timelineEditorSession(), std::move(document), timeline::demoProject, error)) {
        sayInTimelineEditor(error + " (in " + recoveryFile() + "; not restored)", true);
        return;
    }
    // The file already holds this document, so the next poll needn't write it again. Being
    // non-zero, the id also lets the poll remove the file once the session is no longer dirty.
    recoveredId = timelineEditorSession().currentId;
    sayInTimelineEditor("restored the unsaved edits of " + recoveryFile() + " (Ctrl+S saves them, Ctrl+Z undoes them)",
                        false);
}

void drawRecoveryPrompt() {
    if (!recoveryPromptOpen) return;
    // recoveryPromptOpen decides, not ImGui: while the flag is set, a popup that has gone is
    // opened again on the next frame.
    if (!ImGui::IsPopupOpen("Recovered edits")) ImGui::OpenPopup("Recovered edits");
    // At a fixed place (its width follows the path): the left of the upper middle.
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.25f, io.DisplaySize.y * 0.3f), ImGuiCond_Appearing);
    // EndPopup may be called only when this returned true, hence the return without it.
    if (!ImGui::BeginPopupModal("Recovered edits", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("%s holds unsaved edits newer than the sources.", recoveryFile().c_str());
    if (ImGui::Button("restore")) {
        restoreRecovery();
        recoveryPromptOpen = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("discard")) {
        dropRecovery();
        sayInTimelineEditor("recovered edits discarded", false);
        recoveryPromptOpen = false;
    }
    // Has to run between BeginPopupModal and EndPopup, where this popup is the current one. A
    // restore that failed closes the prompt too.
    if (!recoveryPromptOpen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// ---- Locked layers ------------------------------------------------------------

bool layerLocked[editor::PanelLayers] = {};

// A click on a layer's label in the gutter toggles its lock. The locks live only in layerLocked;
// editTouchesLockedLayer is what refuses edits because of them.
void drawLayerLocks() {
    const ImGuiIO& io = ImGui::GetIO();
    const editor::PanelLayout l =
        editor::panelLayout(static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    // -1 when the mouse is outside the gutter, which switches off both the click and the tooltip.
    const int layer = io.MousePos.x >= 0 && io.MousePos.x < l.gutter ? editor::layerAtY(l, io.MousePos.y) : -1;
    // With a popup open the click belongs to the popup, so a label beneath it must not toggle.
    if (layer >= 0 && ImGui::IsMouseClicked(0) && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
        layerLocked[layer] = !layerLocked[layer];
        sayInTimelineEditor("layer " + std::to_string(layer) + (layerLocked[layer] ? " locked" : " unlocked"), false);
    }
    if (layer >= 0) ImGui::SetTooltip("layer %d: a click %s it", layer, layerLocked[layer] ? "unlocks" : "locks");
    // The foreground list is drawn over all ImGui windows, so the shade covers the row's contents.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    for (int j = 0; j < editor::PanelLayers; ++j) {
        if (!layerLocked[j]) continue;
        const editor::PanelRect row = editor::layerRow(l, j);
        draw->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), IM_COL32(0, 0, 0, 90));
        draw->AddText(ImVec2(18.0f, row.y0 + 1.0f), IM_COL32(230, 160, 60, 255), "L");
    }
}

// ---- Quitting ---------------------------------------------------------------

bool quitDialogOpen = false;
// Never cleared once set: from then on quitOrAskAboutUnsavedEdits lets every quit through.
bool quitDecided = false;

// The flag comes before the request, so that the unsaved edits don't raise the question again.
void quitNow() {
    quitDecided = true;
    if (currentWindow) requestQuit(*currentWindow);
}

void drawQuitDialog() {
    if (!quitDialogOpen) return;
    if (!ImGui::IsPopupOpen("Unsaved edits")) ImGui::OpenPopup("Unsaved edits");
    if (!ImGui::BeginPopupModal("Unsaved edits", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("The timeline has unsaved edits.");
    if (ImGui::Button("Save")) {
        quitDialogOpen = false;
        // A failed save closes the dialog but doesn't quit; the edits stay, and the next attempt
        // to quit asks again.
        if (saveTimelineEditor()) quitNow();
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard")) {
        quitDialogOpen = false;
        // Removes the file as well, or the discarded edits could be offered again at the next
        // start.
        dropRecovery();
        quitNow();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) quitDialogOpen = false;
    if (!quitDialogOpen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace

// Offers the recovery file at most once per run. Calls before the session is open don't use up
// that one chance.
void lookForRecovery() {
    const editor::TimelineSession& session = timelineEditorSession();
    if (recoveryOffered || !session.open || sourcesFolder.empty()) return;
    recoveryOffered = true;
    if (editor::chooseRecoveryFiles(recoveryFile(), session.path) != editor::RecoveryChoice::Offer) return;
    recoveryPromptOpen = true;
    std::fprintf(stderr, "editor: %s holds unsaved edits newer than the sources: restore or discard them in the timeline\n",
                 recoveryFile().c_str());
}

// Meant to be called repeatedly: it advances the tempo detection, answers a termination signal and
// keeps the recovery file in step with the session.
void pollEditorPrompts() {
    const editor::TimelineSession& session = timelineEditorSession();
    if (session.open && !session.tempo.given && timelineEditorShown) startTempoDetection();
    pollTempo();
    if (!session.open) return;
    const int64_t now = platform::monotonicMs();
    if (lastRecoveryMs < 0) lastRecoveryMs = now;
    // Dirty alone isn't enough: edits the recovery file already holds need no second write.
    const bool unsaved = session.dirty() && session.currentId != recoveredId;
    // A signal leaves no time for a dialog, so the edits go to the recovery file and the quit goes
    // ahead without asking.
    if (const int signal = terminateSignal()) {
        if (unsaved) writeRecovery();
        std::fprintf(stderr, "editor: %s: quitting\n", signal == SIGHUP ? "hang-up" : "terminated");
        quitNow();
        return;
    }
    if (now - lastRecoveryMs >= RecoveryEveryMs) {
        lastRecoveryMs = now;
        if (unsaved) writeRecovery();
    }
    // Saved (or undone back to the saved document): nothing left to recover.
    if (!session.dirty() && recoveredId != 0) dropRecovery();
}

// Rewrites absolute beat positions as seconds while only the detected tempo is known. At 120 bpm
// with the first beat at 0.5 s, "8beat" becomes 8 * 60 / 120 + 0.5 = "4.5s".
void secondsForDetectedBeats(std::vector<std::string>& args) {
    const editor::TimelineSession& session = timelineEditorSession();
    if (!session.open || session.tempo.given || !detected.given) return;
    for (std::string& arg : args) {
        // At least one character must precede "beat". Signed values are left alone: adding the
        // first beat's time would be wrong for a relative step.
        if (arg.size() < 5 || arg.compare(arg.size() - 4, 4, "beat") != 0 || arg[0] == '+' || arg[0] == '-') continue;
        char* end = nullptr;
        const double beats = std::strtod(arg.c_str(), &end);
        // The number must end exactly where "beat" begins, so "8xbeat" stays as it is.
        if (end != arg.c_str() + arg.size() - 4) continue;
        char text[48];
        // 17 significant digits carry a double through text and back unchanged.
        std::snprintf(text, sizeof text, "%.17gs", beats * 60.0 / detected.beatsPerMinute + detected.originSeconds);
        arg = text;
    }
}

const editor::Tempo* editorRulerTempo() {
    const editor::TimelineSession& session = timelineEditorSession();
    if (!session.open) return nullptr;
    // The sources' tempo wins. With neither known this still returns the session's, whose given is
    // false, so callers must check given as well as null. The pointer is to live state, not a
    // copy.
    return session.tempo.given || !detected.given ? &session.tempo : &detected;
}

// Checks the layer the clip in args[1] is on and, for "layer", also the destination in args[2]:
// {"layer", "3", "5"} is refused if clip 3's layer or layer 5 is locked.
bool editTouchesLockedLayer(const std::vector<std::string>& args, std::string& why) {
    if (args.size() < 2) return false;
    auto locked = [](const std::string& text, bool isLayer) {
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        // Only a whole, non-negative decimal number counts; anything else yields -1, the same as
        // "not locked".
        if (text.empty() || *end != '\0' || n < 0) return -1L;
        if (!isLayer) {
            if (n >= timeline::demoProject.clipCount) return -1L;
            const long layer = timeline::demoProject.clips[static_cast<size_t>(n)].layer;
            return layer >= 0 && layer < editor::PanelLayers && layerLocked[layer] ? layer : -1L;
        }
        return n < editor::PanelLayers && layerLocked[n] ? n : -1L;
    };
    long layer = locked(args[1], false);
    if (layer < 0 && args[0] == "layer" && args.size() >= 3) layer = locked(args[2], true);
    if (layer < 0) return false;
    why = "layer " + std::to_string(layer) + " is locked (a click on its label unlocks it)";
    return true;
}

// The tempo line isn't counted, since it asks nothing that has to be answered.
bool editorPromptPending() { return recoveryPromptOpen || quitDialogOpen; }

void drawEditorPrompts() {
    drawTempoLine();
    // Guarded here because drawLayerLocks, unlike drawTempoLine, doesn't check for an open session
    // itself.
    if (timelineEditorSession().open) drawLayerLocks();
    drawRecoveryPrompt();
    drawQuitDialog();
}

// True means the quit may go ahead. False means the dialog now has the decision, and its Save or
// Discard asks for the quit again through quitNow.
bool quitOrAskAboutUnsavedEdits() {
    if (quitDecided || !timelineEditorUnsaved()) return true;
    // Printed only when the dialog isn't open yet, so repeated quit requests don't repeat the
    // line.
    if (!quitDialogOpen) std::fprintf(stderr, "editor: unsaved edits: Save, Discard or Cancel\n");
    quitDialogOpen = true;
    if (!timelineEditorShown) setTimelineEditorShown(true);
    return false;
}

} // namespace app
