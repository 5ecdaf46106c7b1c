// editor/timeline_panel: the timeline in the running player, drawn with Dear
// ImGui over the production's frame (inside the caller's ImGui frame): a
// ruler in seconds and in bars:beats from the project's tempo (counted from
// 0, as the sources count), the music's waveform under it, one row per layer
// 0..9 from the bottom up (as they are drawn), the clips as bars, the loop
// range, the markers and the play cursor. A click on the ruler seeks to the
// millisecond under the pointer, a drag of an end of the loop range moves it; the wheel zooms about the pointer (Shift:
// pans), the middle or right button drags the view.
//
// Editing asks, never does: a drag of a clip's body (move), of an edge
// (trim), and the commands (delete, duplicate, split, layer up and down) come
// out as the arguments of an edit operation, which the caller runs on its
// TimelineSession. Snapping goes to another clip's edge, a marker or the
// cursor when one is near, else to the grid (bar, beat, 1/2 or 1/4 beat) of
// the tempo; Shift held does not snap.
//
// What is drawn is computed by the pure helpers below (tested without GL);
// the drawing is a pass over them with fixed tables and no allocation per
// frame.
//
// Owns: nothing global; the caller's TimelinePanel holds the view and the
// gesture under way.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/project_source.h"

namespace timeline {
struct DemoProject;
struct Clip;
} // namespace timeline

namespace editor {

struct Marker;
struct Waveform;

inline constexpr int PanelLayers = 10;
inline constexpr int MaxRulerTicks = 400;

// ---- Pixels and music time (pure) --------------------------------------------

// The horizontal mapping: leftMs at pixel x, msPerPixel per pixel to the right.
struct TimelineView {
    double leftMs = 0.0;
    double msPerPixel = 20.0;
    float x = 0.0f;     // the left edge of the time area, window pixels
    float width = 1.0f; // its width
};
inline constexpr double MinMsPerPixel = 0.05;   // 20 px a millisecond
inline constexpr double MaxMsPerPixel = 5000.0; // 5 s a pixel

double msAtX(const TimelineView& view, float x);
float xAtMs(const TimelineView& view, double ms);
// Zooms by factor (> 1 zooms out) keeping the music under pointer x where it is.
void zoomViewAt(TimelineView& view, float x, double factor);
// Shows fromMs..toMs whole, with a little room at both ends.
void fitView(TimelineView& view, double fromMs, double toMs);
// Keeps ms in view while it plays: when it leaves the view (or comes within
// a twentieth of the right edge) the view pages so it stands at a tenth.
void followInView(TimelineView& view, double ms);

// A clip's start or end in music milliseconds (units are 3 minutes each).
double unitsToMs(float units);

// ---- Beats and the grid (pure) -----------------------------------------------

enum class SnapGrid : uint8_t { Bar, Beat, HalfBeat, QuarterBeat };
inline constexpr int SnapGridCount = 4;
const char* snapGridName(SnapGrid grid); // "bar", "beat", "1/2 beat", "1/4 beat"
double gridStepBeats(SnapGrid grid, const Tempo& tempo);
// Beats after the tempo's origin at ms, and the inverse.
double beatsAtMs(const Tempo& tempo, double ms);
double msAtBeats(const Tempo& tempo, double beats);
// The grid position nearest ms, in beats after the origin.
double snapBeats(const Tempo& tempo, SnapGrid grid, double ms);
// Where a dragged time lands: the nearest snap target (another clip's edge,
// a marker, the play cursor) within SnapPixels, else the nearest grid point
// (without a tempo, the millisecond).
inline constexpr float SnapPixels = 8.0f;
inline constexpr int MaxSnapTargets = 2048;
struct SnapResult {
    double ms = 0.0;
    bool onGrid = false;
    double beats = 0.0; // when onGrid
};
SnapResult snapPosition(const TimelineView& view, const Tempo* tempo, SnapGrid grid, double ms, const double* targets,
                        int targetCount);

// "B:b" counted from 0 ("3:0", "12:2.5"); a moment before the origin has a negative bar.
void formatBarBeat(char* out, size_t capacity, const Tempo& tempo, double beats);

// ---- The ruler (pure) --------------------------------------------------------

struct RulerTick {
    double ms = 0.0;
    double value = 0.0; // seconds, or beats after the origin
    bool labelled = false;
};
struct RulerTicks {
    std::array<RulerTick, MaxRulerTicks> ticks{};
    int count = 0;
    double step = 0.0; // between two ticks: seconds, or beats
};
// Seconds ticks across the view, steps of 1, 2 or 5 x 10^n s (at least
// minPixels apart); labelled are those on whole multiples of the first such
// step at least 70 px wide.
void secondsTicks(const TimelineView& view, float minPixels, RulerTicks& out);
// Beat ticks: a quarter beat, a half, a beat, then whole bars doubling, at
// least minPixels apart; labelled are those on whole multiples of the first
// step of a beat or more at least 56 px wide.
void beatTicks(const TimelineView& view, const Tempo& tempo, float minPixels, RulerTicks& out);

// ---- The panel's layout (pure) -----------------------------------------------

struct PanelRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
struct PanelLayout {
    PanelRect panel;    // the whole panel, across the window's bottom
    PanelRect toolbar;  // the line of controls and the position
    PanelRect ruler;    // seconds above, bars:beats below
    PanelRect waveform;
    PanelRect rows;     // layer 9 at the top, 0 at the bottom
    float rowHeight = 0;
    float gutter = 0;   // the layer labels' column on the left
};
inline constexpr float PanelHeightFraction = 0.42f;
inline constexpr float MinPanelHeight = 240.0f;
PanelLayout panelLayout(int screenWidth, int screenHeight);
// The row of a layer; the layer at y in the rows (-1 outside them).
PanelRect layerRow(const PanelLayout& layout, int layer);
int layerAtY(const PanelLayout& layout, float y);

// Clips of one layer that overlap in time share its row in lanes, so one
// drawn over another stays in sight: lane 0 at the top for the clip drawn
// first. A clip takes the first lane whose clips it does not overlap, in the
// order of the starts (then of the table); past MaxLanes they share the last.
inline constexpr int MaxLanes = 4;
struct ClipLanes {
    std::vector<uint8_t> lane;                 // by clip index
    std::array<uint8_t, PanelLayers> counts{}; // lanes in use per layer (at least 1)
};
void assignLanes(const timeline::DemoProject& project, ClipLanes& lanes);

// A clip's bar: false when it lies outside the view or is never drawn (layer
// outside 0..9, a bound not finite). At least MinClipPixels wide. With lanes,
// in its lane of the row.
inline constexpr float MinClipPixels = 3.0f;
bool clipRectangle(const PanelLayout& layout, const TimelineView& view, const timeline::Clip& clip, PanelRect& rect,
                   const ClipLanes* lanes = nullptr, int32_t index = -1);

enum class ClipPart : uint8_t { None, Body, StartEdge, EndEdge };
inline constexpr float EdgePixels = 6.0f;
// Which part of a bar x, y is on; a bar too narrow for two edges and a body is all body.
ClipPart clipPartAt(const PanelRect& rect, float x, float y);
// The clip under x, y: on its layer's row, the one drawn last (later in the
// table) wins, as the picture layers them. -1 when none.
int32_t clipAt(const timeline::DemoProject& project, const PanelLayout& layout, const TimelineView& view, float x,
               float y, ClipPart& part, const ClipLanes* lanes = nullptr);

// ---- Edit arguments (pure) ---------------------------------------------------

// A TIME argument for an edit: on the grid, "Nbeat" (exact beats after the
// origin); off it, seconds with every digit a double needs ("12.345s").
std::string beatsArgument(double beats);
std::string secondsArgument(double ms);

// ---- The panel ---------------------------------------------------------------

enum class PanelCommand : uint8_t {
    Delete,
    Duplicate,
    SplitAtCursor,
    LayerUp,
    LayerDown,
    ZoomToFit,
    ZoomToSelection,
    NudgeBack,    // one grid step earlier (0.1 s without a tempo)
    NudgeForward, // one grid step later
};

struct TimelinePanel {
    TimelineView view;
    bool viewFitted = false;
    bool follow = true; // the view follows the cursor while playing
    SnapGrid grid = SnapGrid::Beat;
    int32_t selected = -1;

    enum class Gesture : uint8_t { None, Seek, Pan, Move, TrimStart, TrimEnd, LoopFrom, LoopTo };
    Gesture gesture = Gesture::None;
    int32_t gestureClip = -1;
    double grabMs = 0;       // the music under the pointer when the gesture began
    double previewStartMs = 0; // a move or trim as it would land now
    double previewEndMs = 0;
    double previewBeats = 0;   // the snapped position, when snapped
    bool previewSnapped = false;
    int32_t previewLayer = 0;
    float panFromX = 0;
    double panFromLeftMs = 0;
    float pressX = 0, pressY = 0; // where a clip was grabbed, to tell a click from a drag
    ClipLanes lanes;
    uint64_t lanesGeneration = ~uint64_t{0};
    // What a drag snaps to besides the grid, gathered when it starts.
    std::array<double, MaxSnapTargets> snapTargets{};
    int snapTargetCount = 0;
};

// What the caller hands over each frame.
struct PanelFrame {
    int32_t musicMs = 0;
    bool paused = false;
    int32_t lengthMs = 1;     // the production's length, for zoom to fit
    bool loopStartSet = false;
    bool loopActive = false;
    int32_t loopFromMs = 0;
    int32_t loopToMs = 0;
    const Tempo* tempo = nullptr; // null or not given: no bars, no snapping
    bool tempoDetected = false;   // tempo was heard in the music, not read from the sources
    const std::vector<Marker>* markers = nullptr;
    const std::vector<std::string>* clipNames = nullptr;
    const Waveform* waveform = nullptr;
    bool editable = false; // sources to write to: drags edit
    bool unsaved = false;
    int undoCount = 0;
    int redoCount = 0;
    const char* status = nullptr; // one line (the latest edit or problem), or null
    bool statusIsProblem = false;
    // Changes whenever the clip table may have: the lanes are worked out again then.
    uint64_t clipsGeneration = 0;
};

// What the panel asks for.
struct PanelActions {
    bool seek = false;
    int32_t seekMs = 0;
    bool pointerOver = false;          // the pointer is over the panel: the player ignores its clicks
    bool setLoop = false;              // an end of the loop range was dragged: the range is now
    int32_t loopFromMs = 0;
    int32_t loopToMs = 0;
    std::vector<std::string> edit;     // one edit operation's arguments, or empty
};

// Draws the panel inside the current ImGui frame and runs its gestures.
void drawTimelinePanel(TimelinePanel& panel, const timeline::DemoProject& project, const PanelFrame& frame,
                       PanelActions& actions);

// The edit a command makes of the selection (split: at musicMs; a nudge by
// the grid of tempo, which may be null); false when it has nothing to act on.
bool panelCommandEdit(TimelinePanel& panel, const timeline::DemoProject& project, PanelCommand command,
                      int32_t musicMs, int32_t lengthMs, std::vector<std::string>& args, const Tempo* tempo = nullptr);

} // namespace editor
