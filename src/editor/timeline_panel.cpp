// editor/timeline_panel: pure helpers first, then the drawing and gestures.
//
// Sections: view | beats and grid | ruler | layout | edit arguments | drawing
#include "editor/timeline_panel.h"

#include "editor/timeline_session.h"
#include "editor/waveform.h"
#include "timeline/clip_parameters.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace editor {

// ---------------------------------------------------------------- view

double msAtX(const TimelineView& view, float x) { return view.leftMs + (static_cast<double>(x) - view.x) * view.msPerPixel; }

// The inverse of msAtX. With the view at x 30, its left edge at 1000 ms and 10 ms a pixel, 1500 ms
// lies at 80. The offset from the left edge is taken in double and only the pixel is narrowed to
// float.
float xAtMs(const TimelineView& view, double ms) {
    return static_cast<float>(view.x + (ms - view.leftMs) / view.msPerPixel);
}

// A factor above 1 zooms out. The time under x is read before the scale changes, then leftMs is
// solved so that msAtX gives it again: 100 px into a view starting at 0 with 10 ms a pixel the
// anchor is 1000 ms, and a factor of 2 moves the left edge to -1000 ms.
void zoomViewAt(TimelineView& view, float x, double factor) {
    const double anchor = msAtX(view, x);
    // Clamped before leftMs is worked out, so the anchor holds at the zoom limits too.
    view.msPerPixel = std::clamp(view.msPerPixel * factor, MinMsPerPixel, MaxMsPerPixel);
    view.leftMs = anchor - (static_cast<double>(x) - view.x) * view.msPerPixel;
}

// Leaves 2% of the span free on either side. For 0 to 10000 ms in 1040 px the margin is 200 ms,
// the scale 10 ms a pixel and the left edge -200 ms. An empty or reversed range counts as 1 ms
// long.
void fitView(TimelineView& view, double fromMs, double toMs) {
    const double span = std::max(toMs - fromMs, 1.0);
    const double margin = span * 0.02;
    view.msPerPixel = std::clamp((span + 2 * margin) / std::max(1.0f, view.width), MinMsPerPixel, MaxMsPerPixel);
    view.leftMs = fromMs - margin;
}

// Turns the page rather than scrolling: once the time passes 95% of the width, or lies left of the
// view, the view moves so that it stands at 10%. With 10000 ms in view from 0, a time of 9600 ms
// sets the left edge to 8600 ms.
void followInView(TimelineView& view, double ms) {
    const double span = view.width * view.msPerPixel;
    if (ms < view.leftMs || ms > view.leftMs + span * 0.95) view.leftMs = ms - span * 0.1;
}

// Clip times are stored in units of timelineMinutes minutes. Widening before the multiplication
// keeps the result from being rounded to single precision a second time.
double unitsToMs(float units) { return static_cast<double>(units) * timeline::timelineMinutes * 60000.0; }

// ---------------------------------------------------------------- beats and grid

const char* snapGridName(SnapGrid grid) {
    switch (grid) {
    case SnapGrid::Bar: return "bar";
    case SnapGrid::Beat: return "beat";
    case SnapGrid::HalfBeat: return "1/2 beat";
    case SnapGrid::QuarterBeat: return "1/4 beat";
    }
    return "";
}

double gridStepBeats(SnapGrid grid, const Tempo& tempo) {
    switch (grid) {
    case SnapGrid::Bar: return tempo.beatsPerBar;
    case SnapGrid::Beat: return 1.0;
    case SnapGrid::HalfBeat: return 0.5;
    case SnapGrid::QuarterBeat: return 0.25;
    }
    // A value outside the enumeration counts as a beat, so snapBeats has a step it can divide by.
    return 1.0;
}

// Beats count from the tempo's origin and are negative before it. At 120 beats a minute with the
// origin at 0.5 s, 2500 ms is beat 4.
double beatsAtMs(const Tempo& tempo, double ms) {
    return (ms / 1000.0 - tempo.originSeconds) * tempo.beatsPerMinute / 60.0;
}

// The inverse of beatsAtMs. It divides by the tempo, so callers first check that beatsPerMinute is
// above zero.
double msAtBeats(const Tempo& tempo, double beats) {
    return (beats * 60.0 / tempo.beatsPerMinute + tempo.originSeconds) * 1000.0;
}

// Rounds to the nearest multiple of the step counted from the origin, not from time zero. On the
// bar grid in 4/4, beat 5.9 goes to 4 and beat 6.1 to 8.
double snapBeats(const Tempo& tempo, SnapGrid grid, double ms) {
    const double step = gridStepBeats(grid, tempo);
    return std::round(beatsAtMs(tempo, ms) / step) * step;
}

// Picks the nearest target within SnapPixels, then lets the grid replace it if a grid line is
// nearer. The grid has no reach of its own, so with a tempo the result is always a target or a
// grid line. With a reach of 60 ms, 1000 ms goes to a target at 1050 when the nearest line is at
// 900, but to the line when that is at 980.
SnapResult snapPosition(const TimelineView& view, const Tempo* tempo, SnapGrid grid, double ms, const double* targets,
                        int targetCount) {
    SnapResult result;
    const double reach = SnapPixels * view.msPerPixel;
    double nearest = reach;
    bool found = false;
    for (int i = 0; i < targetCount; ++i)
        if (const double d = std::fabs(targets[i] - ms); d <= nearest) {
            nearest = d;
            result.ms = targets[i];
            found = true;
        }
    if (tempo && tempo->given && tempo->beatsPerMinute > 0) {
        const double beats = snapBeats(*tempo, grid, ms);
        const double at = msAtBeats(*tempo, beats);
        // The strict comparison gives a tie to the target.
        if (!found || std::fabs(at - ms) < nearest) {
            result.ms = at;
            result.onGrid = true;
            result.beats = beats;
        }
        return result;
    }
    // With neither a target nor a tempo the position still lands on a whole millisecond.
    if (!found) result.ms = std::round(ms);
    return result;
}

void formatBarBeat(char* out, size_t capacity, const Tempo& tempo, double beats) {
    // Thousandths of a beat: what the ruler can show, and no float noise.
    const double rounded = std::round(beats * 1000.0) / 1000.0;
    // Bars count from 0, and floor keeps the beat from going negative before the origin: in 4/4,
    // beat -1 prints as -1:3. Rounding comes first because 7.9999996 would otherwise fall in bar 1
    // and print as 1:4 instead of 2:0.
    const double bar = std::floor(rounded / tempo.beatsPerBar);
    const double beat = rounded - bar * tempo.beatsPerBar;
    std::snprintf(out, capacity, "%.0f:%g", bar, beat);
}

// ---------------------------------------------------------------- ruler

namespace {

// Fills out with the multiples of step that lie in view. Steps are in the ruler's own unit,
// seconds or beats, and the two function pointers convert to and from milliseconds, so both rulers
// share this loop. The previous contents of out are overwritten.
void addTicks(const TimelineView& view, double step, double labelStep, double (*toMs)(const Tempo&, double),
              double (*fromMs)(const Tempo&, double), const Tempo& tempo, RulerTicks& out) {
    out.count = 0;
    out.step = step;
    const double first = std::ceil(fromMs(tempo, view.leftMs) / step);
    const double last = std::floor(fromMs(tempo, view.leftMs + view.width * view.msPerPixel) / step);
    // k counts whole steps and each value is k times the step, so no rounding error builds up
    // along the ruler. When the table is full the remaining ticks on the right are left out.
    for (double k = first; k <= last && out.count < MaxRulerTicks; k += 1.0) {
        RulerTick& t = out.ticks[static_cast<size_t>(out.count++)];
        t.value = k * step;
        t.ms = toMs(tempo, t.value);
        const double inLabels = t.value / labelStep;
        // The tolerance is needed because steps such as 0.2 are not exact in binary: 3 * 0.2
        // divided by 0.2 comes out slightly above 3.
        t.labelled = std::fabs(inLabels - std::round(inLabels)) < 1e-6;
    }
}

// These two ignore the tempo; they take it so that their signatures match msAtBeats and beatsAtMs
// for addTicks.
double secondsToMs(const Tempo&, double seconds) { return seconds * 1000.0; }
double msToSeconds(const Tempo&, double ms) { return ms / 1000.0; }

// 1, 2, 5 x 10^n: the n-th of that sequence from 1 ms up.
double niceStep(int n) {
    static constexpr double mantissa[] = {1, 2, 5};
    // The integer division picks the decade and the remainder the mantissa, in seconds: n = 0
    // gives 0.001, n = 4 gives 0.02 and n = 9 gives 1.
    return mantissa[n % 3] * std::pow(10.0, n / 3 - 3);
}

} // namespace

// Takes the finest step whose ticks are at least minPixels apart, then searches on from there for
// labels at least 70 px apart. At 10 ms a pixel and minPixels 8, the ticks are 0.1 s apart (10 px)
// and the labels 1 s apart (100 px).
void secondsTicks(const TimelineView& view, float minPixels, RulerTicks& out) {
    const double pixelsPerSecond = 1000.0 / view.msPerPixel;
    int n = 0;
    while (niceStep(n) * pixelsPerSecond < minPixels && n < 30) ++n;
    int label = n;
    while (niceStep(label) * pixelsPerSecond < 70.0 && label < 30) ++label;
    addTicks(view, niceStep(n), niceStep(label), secondsToMs, msToSeconds, Tempo{}, out);
}

// Needs beatsPerMinute above zero. At 120 beats a minute and 10 ms a pixel a beat is 50 px wide:
// with minPixels 6 the ticks fall on quarter beats (12.5 px), and in 4/4 the labels on bars (200
// px), since a beat is short of the 56 px a label needs.
void beatTicks(const TimelineView& view, const Tempo& tempo, float minPixels, RulerTicks& out) {
    const double pixelsPerBeat = 60000.0 / tempo.beatsPerMinute / view.msPerPixel;
    // A quarter, a half, a beat, a bar, 2 bars, 4 bars...
    auto stepOf = [&](int n) { return n < 3 ? 0.25 * (1 << n) : tempo.beatsPerBar * (1 << (n - 3)); };
    int n = 0;
    while (stepOf(n) * pixelsPerBeat < minPixels && n < 24) ++n;
    // Index 2 is a whole beat, so halves and quarters get ticks but no text.
    int label = std::max(n, 2);
    while (stepOf(label) * pixelsPerBeat < 56.0 && label < 24) ++label;
    addTicks(view, stepOf(n), stepOf(label), msAtBeats, beatsAtMs, tempo, out);
}

// ---------------------------------------------------------------- layout

PanelLayout panelLayout(int screenWidth, int screenHeight) {
    PanelLayout l;
    // At least one pixel each way, so a window reported with no size still gives a layout that can
    // be divided by.
    const float w = static_cast<float>(std::max(screenWidth, 1));
    const float h = static_cast<float>(std::max(screenHeight, 1));
    // The panel stands at the bottom of the screen and takes a fixed share of its height, though
    // no less than MinPanelHeight and no more than the screen has.
    const float height = std::min(h, std::max(MinPanelHeight, std::floor(h * PanelHeightFraction)));
    l.panel = {0.0f, h - height, w, h};
    // The strips stack downwards, each starting where the one above ends, and the rows take what
    // is left. Time starts right of the gutter in all of them but the toolbar; the gutter holds
    // the layer numbers.
    l.gutter = 30.0f;
    l.toolbar = {0.0f, l.panel.y0, w, l.panel.y0 + 26.0f};
    l.ruler = {l.gutter, l.toolbar.y1, w, l.toolbar.y1 + 34.0f};
    l.waveform = {l.gutter, l.ruler.y1, w, l.ruler.y1 + 30.0f};
    l.rows = {l.gutter, l.waveform.y1, w, h};
    // layerAtY divides by the row height, so it must not reach zero in a very low panel.
    l.rowHeight = std::max(1.0f, (l.rows.y1 - l.rows.y0) / PanelLayers);
    return l;
}

// Layer 0 is the bottom row and the highest layer the top one; layerAtY has to turn the order
// round in the same way.
PanelRect layerRow(const PanelLayout& l, int layer) {
    const float top = l.rows.y0 + static_cast<float>(PanelLayers - 1 - layer) * l.rowHeight;
    return {l.rows.x0, top, l.rows.x1, top + l.rowHeight};
}

int layerAtY(const PanelLayout& l, float y) {
    if (y < l.rows.y0 || y >= l.rows.y0 + l.rowHeight * PanelLayers) return -1;
    const int fromTop = static_cast<int>((y - l.rows.y0) / l.rowHeight);
    // The clamp catches a quotient that rounds up to PanelLayers right at the lower edge.
    return PanelLayers - 1 - std::clamp(fromTop, 0, PanelLayers - 1);
}

// Spreads overlapping clips of a layer over lanes within its row. Clips are taken by start time,
// and each goes to the first lane that is free by then: clips from 0 to 4, 2 to 6 and 4 to 8 get
// lanes 0, 1 and 0, and the layer counts two lanes. When all lanes are taken the last one is
// shared. Clips left out of the sort keep lane 0.
void assignLanes(const timeline::DemoProject& project, ClipLanes& lanes) {
    lanes.lane.assign(static_cast<size_t>(project.clipCount), 0);
    lanes.counts.fill(1);
    std::vector<int32_t> order;
    for (int layer = 0; layer < PanelLayers; ++layer) {
        order.clear();
        for (int32_t j = 0; j < project.clipCount; ++j) {
            const timeline::Clip& c = project.clips[static_cast<size_t>(j)];
            // A NaN start would break the ordering the sort relies on.
            if (c.layer == layer && std::isfinite(c.start) && std::isfinite(c.end)) order.push_back(j);
        }
        // Stable, so clips with the same start keep the project's order and do not swap lanes
        // between calls.
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return project.clips[static_cast<size_t>(a)].start < project.clips[static_cast<size_t>(b)].start;
        });
        std::array<float, MaxLanes> laneEnd;
        laneEnd.fill(-INFINITY);
        int used = 1;
        for (const int32_t j : order) {
            const timeline::Clip& c = project.clips[static_cast<size_t>(j)];
            int lane = 0;
            while (lane < MaxLanes - 1 && laneEnd[static_cast<size_t>(lane)] > c.start) ++lane;
            // The lane's end never moves back, even when a shorter clip joins the shared last lane
            // or a clip ends before it starts.
            laneEnd[static_cast<size_t>(lane)] = std::max(laneEnd[static_cast<size_t>(lane)], c.end);
            lanes.lane[static_cast<size_t>(j)] = static_cast<uint8_t>(lane);
            used = std::max(used, lane + 1);
        }
        // At least 1 even for an empty layer, as clipRectangle divides the row height by it.
        lanes.counts[static_cast<size_t>(layer)] = static_cast<uint8_t>(used);
    }
}

// Gives the clip's rectangle on screen, or false with rect untouched when the clip is out of view,
// on a layer the panel does not have, or has a time that is not finite. Drawing and hit testing
// both go through here, so what is seen is what can be grabbed. Without lanes the clip takes the
// full height of its row.
bool clipRectangle(const PanelLayout& l, const TimelineView& view, const timeline::Clip& clip, PanelRect& rect,
                   const ClipLanes* lanes, int32_t index) {
    if (clip.layer < 0 || clip.layer >= PanelLayers || !std::isfinite(clip.start) || !std::isfinite(clip.end))
        return false;
    // A clip that ends before it starts is treated as having no length, and the minimum width
    // below keeps it visible.
    const double start = unitsToMs(clip.start), end = unitsToMs(std::max(clip.start, clip.end));
    const double right = view.leftMs + view.width * view.msPerPixel;
    if (end < view.leftMs || start > right) return false;
    // Clamped to a little past the view, so a far-away end stays a sane float.
    float x0 = xAtMs(view, std::max(start, view.leftMs - 10 * view.msPerPixel));
    float x1 = xAtMs(view, std::min(end, right + 10 * view.msPerPixel));
    if (x1 - x0 < MinClipPixels) x1 = x0 + MinClipPixels;
    const PanelRect row = layerRow(l, clip.layer);
    rect = {x0, row.y0 + 1.0f, x1, row.y1 - 1.0f};
    if (lanes && index >= 0 && static_cast<size_t>(index) < lanes->lane.size()) {
        // In a row 20 px high with two lanes, the clip in lane 1 runs from 10.5 to 19.5 px below
        // the row's top. The gap is halved when lanes share the row, to leave more of the height
        // to the clips.
        const float count = lanes->counts[static_cast<size_t>(clip.layer)];
        const float height = (row.y1 - row.y0) / count;
        const float top = row.y0 + height * lanes->lane[static_cast<size_t>(index)];
        rect.y0 = top + (count > 1 ? 0.5f : 1.0f);
        rect.y1 = top + height - (count > 1 ? 0.5f : 1.0f);
    }
    return true;
}

ClipPart clipPartAt(const PanelRect& r, float x, float y) {
    if (!r.contains(x, y)) return ClipPart::None;
    // With less than three edge widths there would be little or no body left between the edges, so
    // a narrow clip can only be moved until the view is zoomed in.
    if (r.x1 - r.x0 < 3 * EdgePixels) return ClipPart::Body;
    if (x < r.x0 + EdgePixels) return ClipPart::StartEdge;
    if (x >= r.x1 - EdgePixels) return ClipPart::EndEdge;
    return ClipPart::Body;
}

// Returns the clip under the pointer and the part hit, or -1 with part set to None. The gutter
// counts as no clip.
int32_t clipAt(const timeline::DemoProject& project, const PanelLayout& l, const TimelineView& view, float x, float y,
               ClipPart& part, const ClipLanes* lanes) {
    part = ClipPart::None;
    const int layer = layerAtY(l, y);
    if (layer < 0 || x < l.rows.x0) return -1;
    // Backwards, because drawClips draws in ascending order: where clips overlap, the one on top
    // is found first.
    for (int32_t j = project.clipCount - 1; j >= 0; --j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        PanelRect r;
        if (clip.layer != layer || !clipRectangle(l, view, clip, r, lanes, j)) continue;
        const ClipPart p = clipPartAt(r, x, y);
        if (p == ClipPart::None) continue;
        part = p;
        return j;
    }
    return -1;
}

// ---------------------------------------------------------------- edit arguments

std::string beatsArgument(double beats) {
    char text[48];
    // Seventeen significant digits bring back exactly the same double when read, so the edit lands
    // on the grid position that was previewed.
    std::snprintf(text, sizeof text, "%.17gbeat", beats);
    return text;
}

// Takes milliseconds and writes seconds, at the same precision as beatsArgument: 2500 gives 2.5s.
std::string secondsArgument(double ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%.17gs", ms / 1000.0);
    return text;
}

// ---------------------------------------------------------------- drawing

namespace {

using Gesture = TimelinePanel::Gesture;

// Indexed by clip kind. A kind without an entry here would get the value zero, which is fully
// transparent.
constexpr ImU32 KindColours[timeline::ClipKindCount] = {
    IM_COL32(70, 130, 200, 230), IM_COL32(110, 110, 110, 230), IM_COL32(150, 100, 200, 230),
    IM_COL32(200, 60, 60, 230),  IM_COL32(90, 170, 150, 230),  IM_COL32(170, 150, 80, 230),
    IM_COL32(200, 120, 60, 230), IM_COL32(200, 80, 150, 230),  IM_COL32(80, 160, 90, 230),
    IM_COL32(60, 150, 190, 230)};
constexpr ImU32 Text = IM_COL32(235, 235, 235, 255);
constexpr ImU32 Quiet = IM_COL32(160, 160, 160, 255);

ImU32 kindColour(int32_t kind) {
    return kind >= 0 && kind < timeline::ClipKindCount ? KindColours[kind] : IM_COL32(90, 90, 90, 230);
}

// The test to make before any bar or beat arithmetic on the frame's tempo, which may be null and
// which the conversions divide by.
bool tempoGiven(const PanelFrame& frame) { return frame.tempo && frame.tempo->given && frame.tempo->beatsPerMinute > 0; }

// Names are matched to clips by index, and the list may be missing or shorter than the clips. A
// clip without a name shows its number, and a label longer than capacity is cut off.
void clipLabel(char* out, size_t capacity, const PanelFrame& frame, int32_t index, int32_t kind) {
    const char* kindName = timeline::clipKindName(kind);
    const bool named = frame.clipNames && static_cast<size_t>(index) < frame.clipNames->size() &&
                       !(*frame.clipNames)[static_cast<size_t>(index)].empty();
    if (named)
        std::snprintf(out, capacity, "%s  %s", (*frame.clipNames)[static_cast<size_t>(index)].c_str(),
                      kindName ? kindName : "?");
    else
        std::snprintf(out, capacity, "#%d  %s", index, kindName ? kindName : "?");
}

// Seconds go on the upper half and bars and beats on the lower. Both fill the same ticks table, so
// the seconds have to be drawn before beatTicks overwrites them.
void drawRuler(ImDrawList* draw, const PanelLayout& l, const TimelineView& view, const PanelFrame& frame,
               RulerTicks& ticks) {
    const PanelRect& r = l.ruler;
    draw->AddRectFilled(ImVec2(l.panel.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(30, 30, 34, 235));
    const float mid = r.y0 + (r.y1 - r.y0) * 0.5f;
    char text[32];
    secondsTicks(view, 8.0f, ticks);
    for (int i = 0; i < ticks.count; ++i) {
        const RulerTick& t = ticks.ticks[static_cast<size_t>(i)];
        const float x = xAtMs(view, t.ms);
        draw->AddLine(ImVec2(x, t.labelled ? r.y0 : mid - 5.0f), ImVec2(x, mid), Quiet);
        if (!t.labelled) continue;
        std::snprintf(text, sizeof text, "%gs", std::round(t.value * 1000.0) / 1000.0);
        draw->AddText(ImVec2(x + 3.0f, r.y0), Quiet, text);
    }
    if (tempoGiven(frame)) {
        beatTicks(view, *frame.tempo, 6.0f, ticks);
        for (int i = 0; i < ticks.count; ++i) {
            const RulerTick& t = ticks.ticks[static_cast<size_t>(i)];
            const float x = xAtMs(view, t.ms);
            draw->AddLine(ImVec2(x, t.labelled ? mid : r.y1 - 5.0f), ImVec2(x, r.y1), Text);
            if (!t.labelled) continue;
            formatBarBeat(text, sizeof text, *frame.tempo, t.value);
            draw->AddText(ImVec2(x + 3.0f, mid), Text, text);
        }
        if (frame.tempoDetected) {
            // Over the bars' labels: these bars are a guess until the tempo is accepted.
            const char* note = "detected";
            const ImVec2 size = ImGui::CalcTextSize(note);
            const ImVec2 at(r.x1 - size.x - 8.0f, mid);
            draw->AddRectFilled(ImVec2(at.x - 4.0f, at.y), ImVec2(r.x1, r.y1), IM_COL32(120, 80, 20, 255));
            draw->AddText(at, Text, note);
        }
    } else {
        draw->AddText(ImVec2(r.x0 + 4.0f, mid), Quiet, "no tempo in the sources: seconds only");
    }
    // The loop range over both lines of the ruler.
    if (frame.loopActive || frame.loopStartSet) {
        const float from = xAtMs(view, frame.loopFromMs);
        // While only the start is set, a strip 2 px wide marks it.
        const float to = frame.loopActive ? xAtMs(view, frame.loopToMs) : from + 2.0f;
        draw->AddRectFilled(ImVec2(std::max(from, r.x0), r.y0), ImVec2(std::min(to, r.x1), r.y1),
                            IM_COL32(60, 140, 230, 90));
        if (frame.loopActive) {
            // The ends are handles: drag them along the ruler.
            draw->AddRectFilled(ImVec2(from - 1.5f, r.y0), ImVec2(from + 1.5f, r.y1), IM_COL32(90, 170, 255, 255));
            draw->AddRectFilled(ImVec2(to - 1.5f, r.y0), ImVec2(to + 1.5f, r.y1), IM_COL32(90, 170, 255, 255));
        }
    }
}

// Draws one vertical line per pixel column, from the lowest to the highest sample in the time that
// column covers, so peaks stay visible at any zoom. Columns without data stay empty.
void drawWaveform(ImDrawList* draw, const PanelLayout& l, const TimelineView& view, const PanelFrame& frame) {
    const PanelRect& r = l.waveform;
    draw->AddRectFilled(ImVec2(l.panel.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(18, 22, 26, 235));
    if (!frame.waveform) return;
    const WaveformState state = waveformState(*frame.waveform);
    if (state == WaveformState::Decoding) {
        draw->AddText(ImVec2(r.x0 + 4.0f, r.y0 + 6.0f), Quiet, "reading the music...");
        return;
    }
    if (state != WaveformState::Ready) return;
    const float mid = (r.y0 + r.y1) * 0.5f, half = (r.y1 - r.y0) * 0.5f - 1.0f;
    for (float x = r.x0; x < r.x1; x += 1.0f) {
        float low = 0, high = 0;
        if (!waveformRange(*frame.waveform, msAtX(view, x), msAtX(view, x + 1.0f), low, high)) continue;
        // The extra pixel at the lower end keeps silence visible as a thin line; with low and high
        // both 0 the line would have no length.
        draw->AddLine(ImVec2(x + 0.5f, mid - high * half), ImVec2(x + 0.5f, mid - low * half + 1.0f),
                      IM_COL32(90, 190, 140, 220));
    }
}

void drawRows(ImDrawList* draw, const PanelLayout& l, const TimelineView& view, const PanelFrame& frame,
              RulerTicks& ticks) {
    char text[8];
    for (int layer = 0; layer < PanelLayers; ++layer) {
        const PanelRect row = layerRow(l, layer);
        draw->AddRectFilled(ImVec2(0.0f, row.y0), ImVec2(row.x1, row.y1),
                            layer % 2 ? IM_COL32(26, 26, 30, 225) : IM_COL32(34, 34, 38, 225));
        std::snprintf(text, sizeof text, "%d", layer);
        draw->AddText(ImVec2(8.0f, row.y0 + (l.rowHeight - ImGui::GetFontSize()) * 0.5f), Quiet, text);
    }
    // The grid the clips snap to, faintly across the rows.
    if (tempoGiven(frame)) {
        // Line spacing follows the zoom, at least 12 px, and not the chosen snap grid, so a clip
        // can also snap between two lines.
        beatTicks(view, *frame.tempo, 12.0f, ticks);
        for (int i = 0; i < ticks.count; ++i) {
            const float x = xAtMs(view, ticks.ticks[static_cast<size_t>(i)].ms);
            draw->AddLine(ImVec2(x, l.rows.y0), ImVec2(x, l.rows.y1),
                          ticks.ticks[static_cast<size_t>(i)].labelled ? IM_COL32(255, 255, 255, 40)
                                                                        : IM_COL32(255, 255, 255, 16));
        }
    }
}

// Draws the clips in project order, so later ones lie on top as clipAt expects, and then the
// outline of a running move or trim over them. The project does not change during the gesture, so
// the clip itself stays visible at its old place.
void drawClips(ImDrawList* draw, const PanelLayout& l, const TimelineView& view, const timeline::DemoProject& project,
               const TimelinePanel& panel, const PanelFrame& frame) {
    char label[160];
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    // The system's ImGui indexes a draw list with 16 bits: past these many
    // vertices labels go, then clips (a note says so), never the assertion.
    constexpr int LabelVertexLimit = 48000, ClipVertexLimit = 60000;
    bool cut = false;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        PanelRect r;
        if (!clipRectangle(l, view, clip, r, &panel.lanes, j)) continue;
        // Stopping at 60000 leaves some of the 65536 vertices that 16-bit indices can reach for
        // the note, the outline, the markers and the cursor, which come later in the same list.
        if (draw->VtxBuffer.Size > ClipVertexLimit) {
            cut = true;
            break;
        }
        // Square corners and a dark left edge: four vertices each, so a
        // thousand clips fit one draw list.
        draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), kindColour(clip.clipKind));
        draw->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x0 + 1.0f, r.y1), IM_COL32(0, 0, 0, 200));
        if (j == panel.selected)
            draw->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(255, 220, 90, 255), 0.0f, 0, 2.0f);
        // Under 24 px there is no useful room for text.
        if (r.x1 - r.x0 < 24.0f || draw->VtxBuffer.Size > LabelVertexLimit) continue;
        clipLabel(label, sizeof label, frame, j, clip.clipKind);
        // A lane lower than the font gets a smaller one, down to 8 px.
        const float size = std::clamp(r.y1 - r.y0, 8.0f, fontSize);
        // The text starts no further left than the rows do, so a clip that begins before the view
        // still shows its label, and it is cut at the clip's right edge.
        const ImVec4 clipRect(std::max(r.x0, l.rows.x0) + 3.0f, r.y0, r.x1 - 2.0f, r.y1);
        draw->AddText(font, size, ImVec2(std::max(r.x0, l.rows.x0) + 4.0f, r.y0 + (r.y1 - r.y0 - size) * 0.5f), Text,
                      label, nullptr, 0.0f, &clipRect);
    }
    if (cut) draw->AddText(ImVec2(l.rows.x0 + 4.0f, l.rows.y0 + 2.0f), Text, "too many clips in view to draw: zoom in");
    // The gesture's clip where it would land now.
    if ((panel.gesture == Gesture::Move || panel.gesture == Gesture::TrimStart || panel.gesture == Gesture::TrimEnd) &&
        panel.gestureClip >= 0 && panel.gestureClip < project.clipCount) {
        // The outline takes the full height of the target row, as the lane is only known once the
        // edit has been made and assignLanes has run again.
        const PanelRect row = layerRow(l, panel.previewLayer);
        const float x0 = xAtMs(view, panel.previewStartMs), x1 = std::max(xAtMs(view, panel.previewEndMs), x0 + 2.0f);
        draw->AddRect(ImVec2(x0, row.y0 + 1.0f), ImVec2(x1, row.y1 - 1.0f), IM_COL32(255, 255, 255, 255), 2.0f, 0, 2.0f);
        char text[48];
        if (panel.previewSnapped && tempoGiven(frame))
            formatBarBeat(text, sizeof text, *frame.tempo, panel.previewBeats);
        else
            std::snprintf(text, sizeof text, "%.3fs",
                          (panel.gesture == Gesture::TrimEnd ? panel.previewEndMs : panel.previewStartMs) / 1000.0);
        draw->AddText(ImVec2(panel.gesture == Gesture::TrimEnd ? x1 + 3.0f : x0 + 3.0f, row.y0 - fontSize - 1.0f),
                      IM_COL32(255, 255, 255, 255), text);
    }
}

// Runs after the clips so that the lines stay visible across them. A marker outside the time area
// is skipped with its text.
void drawMarkersAndCursor(ImDrawList* draw, const PanelLayout& l, const TimelineView& view, const PanelFrame& frame) {
    const float top = l.ruler.y0, bottom = l.rows.y1;
    if (frame.markers)
        for (const Marker& m : *frame.markers) {
            const float x = xAtMs(view, m.seconds * 1000.0);
            if (x < l.rows.x0 || x > l.rows.x1) continue;
            draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32(240, 160, 60, 150));
            draw->AddText(ImVec2(x + 3.0f, l.waveform.y0 + 1.0f), IM_COL32(240, 170, 80, 255), m.name.c_str());
        }
    const float x = xAtMs(view, frame.musicMs);
    if (x >= l.rows.x0 && x <= l.rows.x1) {
        draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32(255, 210, 80, 255), 2.0f);
        draw->AddTriangleFilled(ImVec2(x - 6.0f, top), ImVec2(x + 6.0f, top), ImVec2(x, top + 8.0f),
                                IM_COL32(255, 210, 80, 255));
    }
}

void clipTooltip(const timeline::DemoProject& project, int32_t j, const PanelFrame& frame) {
    const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
    char label[160];
    clipLabel(label, sizeof label, frame, j, clip.clipKind);
    ImGui::BeginTooltip();
    ImGui::Text("clips[%d]: %s", j, label);
    const double start = unitsToMs(clip.start), end = unitsToMs(clip.end);
    ImGui::Text("layer %d, %.3f s to %.3f s (%.3f s)", clip.layer, start / 1000.0, end / 1000.0, (end - start) / 1000.0);
    if (tempoGiven(frame)) {
        char from[32], to[32];
        formatBarBeat(from, sizeof from, *frame.tempo, beatsAtMs(*frame.tempo, start));
        formatBarBeat(to, sizeof to, *frame.tempo, beatsAtMs(*frame.tempo, end));
        ImGui::Text("bar:beat %s to %s", from, to);
    }
    const auto parameters = timeline::clipParameters(clip.clipKind);
    if (!parameters.empty()) ImGui::Separator();
    // Each parameter carries its own index into the clip's values, so the order of this table need
    // not be that of params.
    for (const timeline::ClipParameter& p : parameters)
        ImGui::Text("%-18s %g", p.name, static_cast<double>(clip.params[static_cast<size_t>(p.index)]));
    ImGui::EndTooltip();
}

// The targets a drag of clip `moving` snaps to: the other clips' edges, the markers, the cursor.
void gatherSnapTargets(TimelinePanel& panel, const timeline::DemoProject& project, const PanelFrame& frame,
                       int32_t moving) {
    // The table has a fixed size, and the order here decides what is left out when it fills up:
    // the cursor goes in first, then the markers, then clip edges in project order. It is filled
    // once, at the press, so during playback the cursor's target stays where the cursor was then.
    int n = 0;
    auto add = [&](double ms) {
        if (n < MaxSnapTargets && std::isfinite(ms)) panel.snapTargets[static_cast<size_t>(n++)] = ms;
    };
    add(frame.musicMs);
    if (frame.markers)
        for (const Marker& m : *frame.markers) add(m.seconds * 1000.0);
    for (int32_t j = 0; j < project.clipCount; ++j) {
        // Its own edges would otherwise hold the clip at its old place.
        if (j == moving) continue;
        const timeline::Clip& c = project.clips[static_cast<size_t>(j)];
        if (c.layer < 0 || c.layer >= PanelLayers) continue;
        add(unitsToMs(c.start));
        add(unitsToMs(c.end));
    }
    panel.snapTargetCount = n;
}

// The preview of a move or trim under the pointer.
void updatePreview(TimelinePanel& panel, const timeline::DemoProject& project, const PanelLayout& l,
                   const PanelFrame& frame, float mouseX, float mouseY, bool noSnap) {
    const timeline::Clip& clip = project.clips[static_cast<size_t>(panel.gestureClip)];
    const double start = unitsToMs(clip.start), end = unitsToMs(clip.end);
    // Measured from the time that was grabbed, so the clip does not jump to the pointer: a clip
    // starting at 1000 ms, grabbed at 1500 and dragged to 1730, has a raw start of 1230.
    const double delta = msAtX(panel.view, mouseX) - panel.grabMs;
    const double raw = panel.gesture == Gesture::TrimEnd ? end + delta : start + delta;
    double moved = std::round(raw); // whole milliseconds: what an author can read back
    panel.previewSnapped = false;
    if (!noSnap) {
        SnapResult snap = snapPosition(panel.view, frame.tempo, panel.grid, raw, panel.snapTargets.data(),
                                       panel.snapTargetCount);
        if (panel.gesture == Gesture::Move) {
            // The end may meet a target first; then the start follows it.
            const SnapResult byEnd = snapPosition(panel.view, nullptr, panel.grid, raw + (end - start),
                                                  panel.snapTargets.data(), panel.snapTargetCount);
            // The end is tried against the targets alone, as the null tempo leaves out the grid. A
            // clip of 2000 ms with a raw start of 1230 ends at 3230; with a target at 3250 in
            // reach and the start's own snap 70 ms away, the whole clip shifts by 20 and starts at
            // 1250.
            const double endShift = byEnd.ms - (raw + (end - start));
            // When no target is in reach, snapPosition returns the position rounded to a
            // millisecond. That tiny shift would beat nearly every real snap, so the last
            // condition rejects it.
            if (std::fabs(endShift) <= SnapPixels * panel.view.msPerPixel && std::fabs(endShift) < std::fabs(snap.ms - raw) &&
                byEnd.ms != std::round(raw + (end - start)))
                snap = SnapResult{raw + endShift, false, 0.0};
        }
        moved = snap.ms;
        panel.previewSnapped = snap.onGrid;
        panel.previewBeats = snap.beats;
    }
    // The clip keeps its own layer unless a move is over a row; above the rows layerAtY gives -1
    // and the original layer stays.
    panel.previewLayer = clip.layer;
    switch (panel.gesture) {
    case Gesture::Move: {
        panel.previewStartMs = moved;
        panel.previewEndMs = moved + (end - start);
        const int layer = layerAtY(l, mouseY);
        if (layer >= 0) panel.previewLayer = layer;
        break;
    }
    case Gesture::TrimStart:
        panel.previewStartMs = std::min(moved, end - 1.0);
        panel.previewEndMs = end;
        break;
    case Gesture::TrimEnd:
        panel.previewStartMs = start;
        panel.previewEndMs = std::max(moved, start + 1.0);
        break;
    default: break;
    }
}

// On the grid the edit is given in beats, so the source holds a musical position rather than its
// value in seconds; ms is then not used.
std::string timeArgument(const TimelinePanel& panel, double ms) {
    return panel.previewSnapped ? beatsArgument(panel.previewBeats) : secondsArgument(ms);
}

// The edit a finished move or trim asks for; nothing when it lands where it was.
void finishGesture(TimelinePanel& panel, const timeline::DemoProject& project, PanelActions& actions) {
    const int32_t j = panel.gestureClip;
    const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
    const std::string index = std::to_string(j);
    const double start = unitsToMs(clip.start), end = unitsToMs(clip.end);
    switch (panel.gesture) {
    case Gesture::Move:
        if (panel.previewStartMs != start) actions.edit = {"move", index, timeArgument(panel, panel.previewStartMs)};
        // One drag can change both time and layer. The layer edit is appended to the move, giving
        // for instance move 3 8beat layer 3 2, which applyEdit can take one operation after the
        // other. Since it is appended, actions.edit must be empty when the gesture ends.
        if (panel.previewLayer != clip.layer) {
            actions.edit.insert(actions.edit.end(), {"layer", index, std::to_string(panel.previewLayer)});
        }
        break;
    case Gesture::TrimStart:
        if (panel.previewStartMs != start && panel.previewStartMs < end)
            actions.edit = {"trim", index, "start", timeArgument(panel, panel.previewStartMs)};
        break;
    case Gesture::TrimEnd:
        if (panel.previewEndMs != end && panel.previewEndMs > start)
            actions.edit = {"trim", index, "end", timeArgument(panel, panel.previewEndMs)};
        break;
    default: break;
    }
}

// Shows position, snap grid, view controls and save state. It writes to the panel directly, so a
// new grid or a fit already applies to the rest of this frame.
void drawToolbar(TimelinePanel& panel, const PanelLayout& l, const PanelFrame& frame) {
    ImGui::SetCursorScreenPos(ImVec2(l.toolbar.x0 + 6.0f, l.toolbar.y0 + 3.0f));
    char position[64];
    if (tempoGiven(frame)) {
        char barBeat[32];
        formatBarBeat(barBeat, sizeof barBeat, *frame.tempo, beatsAtMs(*frame.tempo, frame.musicMs));
        std::snprintf(position, sizeof position, "%.3f s  %s", frame.musicMs / 1000.0, barBeat);
    } else {
        std::snprintf(position, sizeof position, "%.3f s", frame.musicMs / 1000.0);
    }
    ImGui::Text("%s%s", position, frame.paused ? "  paused" : "");
    // A fixed column, so the controls do not shift as the position text changes width.
    ImGui::SameLine(220.0f);
    ImGui::SetNextItemWidth(110.0f);
    if (ImGui::BeginCombo("snap", snapGridName(panel.grid))) {
        // Relies on the SnapGrid values running from 0 without gaps.
        for (int g = 0; g < SnapGridCount; ++g) {
            const auto grid = static_cast<SnapGrid>(g);
            if (ImGui::Selectable(snapGridName(grid), grid == panel.grid)) panel.grid = grid;
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("fit (F)")) fitView(panel.view, 0.0, frame.lengthMs);
    ImGui::SameLine();
    ImGui::Checkbox("follow", &panel.follow);
    ImGui::SameLine();
    if (!frame.editable)
        ImGui::TextColored(ImVec4(0.65f, 0.65f, 0.65f, 1.0f), "read-only (no --sources)");
    else
        ImGui::Text("%s  undo %d  redo %d", frame.unsaved ? "unsaved (Ctrl+S)" : "saved", frame.undoCount,
                    frame.redoCount);
    if (frame.status) {
        ImGui::SameLine();
        // The status goes in as an argument and not as the format, so a percent sign in it is
        // printed as it is.
        ImGui::TextColored(frame.statusIsProblem ? ImVec4(1.0f, 0.45f, 0.35f, 1.0f) : ImVec4(0.65f, 0.65f, 0.65f, 1.0f),
                           "%s", frame.status);
    }
}

} // namespace

// One frame of the panel, in three stages: state left from the last frame is checked against the
// project, input is turned into view changes and actions, and then everything is drawn with the
// updated view. The project is only read; a finished drag leaves its edit in actions for the
// caller. A gesture lives in panel between frames until its button is released.
void drawTimelinePanel(TimelinePanel& panel, const timeline::DemoProject& project, const PanelFrame& frame,
                       PanelActions& actions) {
    const ImGuiIO& io = ImGui::GetIO();
    const PanelLayout l = panelLayout(static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    // Taken from the layout in each frame, as the window may have been resized; the zoom and the
    // left edge carry over.
    panel.view.x = l.rows.x0;
    panel.view.width = std::max(1.0f, l.rows.x1 - l.rows.x0);
    // Only on the first draw, so later frames keep the zoom the user chose.
    if (!panel.viewFitted) {
        fitView(panel.view, 0.0, frame.lengthMs);
        panel.viewFitted = true;
    }
    // An edit can leave fewer clips than the selection was made with.
    if (panel.selected >= project.clipCount) panel.selected = -1;
    // Sorting is skipped while the clips are unchanged. Whoever changes a clip's time or layer
    // must change clipsGeneration too, since the count alone does not show it; drawing would go on
    // with the old lanes.
    if (frame.clipsGeneration != panel.lanesGeneration || panel.lanes.lane.size() != static_cast<size_t>(project.clipCount)) {
        assignLanes(project, panel.lanes);
        panel.lanesGeneration = frame.clipsGeneration;
    }
    // updatePreview and finishGesture index the clips by gestureClip without a check, so a gesture
    // whose clip is gone has to end here.
    if (panel.gestureClip >= project.clipCount) panel.gesture = Gesture::None;

    ImGui::SetNextWindowPos(ImVec2(l.panel.x0, l.panel.y0));
    ImGui::SetNextWindowSize(ImVec2(l.panel.x1 - l.panel.x0, l.panel.y1 - l.panel.y0));
    // Must be pushed before Begin to apply to this window, and is popped after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##timeline", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground);
    // No window background: the rows, the ruler and the waveform fill their own
    // areas, and blending the panel's area once instead of twice is most of its GPU cost.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(l.toolbar.x0, l.toolbar.y0), ImVec2(l.toolbar.x1, l.toolbar.y1),
                                              IM_COL32(15, 15, 18, 200));
    drawToolbar(panel, l, frame);

    const ImVec2 mouse = io.MousePos;
    const bool overPanel = l.panel.contains(mouse.x, mouse.y);
    const bool overTime = overPanel && mouse.x >= l.rows.x0 && mouse.y >= l.ruler.y0;
    // Over a toolbar control ImGui has the pointer; the time area is ours.
    const bool widgetsBusy = ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    actions.pointerOver = overPanel;

    // The wheel: zoom about the pointer; Shift or the horizontal wheel pans.
    if (overTime && !widgetsBusy) {
        if (io.MouseWheel != 0.0f && !io.KeyShift) {
            // One notch up scales by 0.8 and zooms in, one notch down by 1.25; up and down again
            // gives the old scale unless a limit was met.
            zoomViewAt(panel.view, mouse.x, std::pow(1.25, -static_cast<double>(io.MouseWheel)));
            // During playback following would pull the view away from the point just zoomed to, so
            // it is switched off; while paused it does nothing and can stay on.
            panel.follow = panel.follow && frame.paused;
        }
        // One notch pans by a tenth of the view's width, whatever the zoom.
        const float pan = io.KeyShift ? io.MouseWheel : -io.MouseWheelH;
        if (pan != 0.0f) panel.view.leftMs -= pan * panel.view.width * 0.1 * panel.view.msPerPixel;
    }

    // Gestures start on a press in the time area.
    if (panel.gesture == Gesture::None && overTime && !widgetsBusy) {
        if (io.MouseClicked[1] || io.MouseClicked[2]) {
            panel.gesture = Gesture::Pan;
            panel.panFromX = mouse.x;
            panel.panFromLeftMs = panel.view.leftMs;
        } else if (io.MouseClicked[0]) {
            // A press is tried against the loop handles first, then as a seek on the ruler or
            // waveform, and last against the clips. The handles come first because otherwise each
            // press on them would seek.
            const bool nearFrom = frame.loopActive && std::fabs(mouse.x - xAtMs(panel.view, frame.loopFromMs)) <= EdgePixels;
            const bool nearTo = frame.loopActive && std::fabs(mouse.x - xAtMs(panel.view, frame.loopToMs)) <= EdgePixels;
            if (mouse.y < l.ruler.y1 && (nearFrom || nearTo)) {
                // When both handles are in reach the right one is taken.
                panel.gesture = nearTo ? Gesture::LoopTo : Gesture::LoopFrom;
                // A loop drag borrows the preview fields for its two ends; drawClips ignores them
                // as long as the gesture is not a move or a trim.
                panel.previewStartMs = frame.loopFromMs;
                panel.previewEndMs = frame.loopToMs;
            } else if (mouse.y < l.waveform.y1) {
                panel.gesture = Gesture::Seek;
            } else {
                ClipPart part = ClipPart::None;
                const int32_t j = clipAt(project, l, panel.view, mouse.x, mouse.y, part, &panel.lanes);
                // A press on an empty row gives -1 and clears the selection. Without sources a
                // clip can still be selected, but no drag starts.
                panel.selected = j;
                if (j >= 0 && frame.editable) {
                    panel.gesture = part == ClipPart::StartEdge ? Gesture::TrimStart
                                    : part == ClipPart::EndEdge ? Gesture::TrimEnd
                                                                : Gesture::Move;
                    panel.gestureClip = j;
                    panel.grabMs = msAtX(panel.view, mouse.x);
                    panel.pressX = mouse.x;
                    panel.pressY = mouse.y;
                    gatherSnapTargets(panel, project, frame, j);
                }
            }
        }
    }
    switch (panel.gesture) {
    case Gesture::Seek:
        actions.seek = true;
        // Seeks in each frame while the button is held, so dragging scrubs. The clamp comes before
        // the cast because converting a double outside the range of int32_t is undefined.
        actions.seekMs = static_cast<int32_t>(std::clamp(std::round(msAtX(panel.view, mouse.x)), 0.0, 2147483647.0));
        if (!io.MouseDown[0]) panel.gesture = Gesture::None;
        break;
    case Gesture::LoopFrom:
    case Gesture::LoopTo: {
        double ms = std::max(0.0, msAtX(panel.view, mouse.x));
        // Holding Shift, or having no tempo, gives whole milliseconds instead of the snap grid.
        // Snapping can lead below zero when the origin is later than zero, hence the second limit
        // on the next line.
        ms = !io.KeyShift && tempoGiven(frame) ? msAtBeats(*frame.tempo, snapBeats(*frame.tempo, panel.grid, ms))
                                               : std::round(ms);
        (panel.gesture == Gesture::LoopFrom ? panel.previewStartMs : panel.previewEndMs) = std::max(0.0, ms);
        // The dragged end may pass the other one; the two are put in order here, while the preview
        // fields keep track of which end is held.
        const double from = std::min(panel.previewStartMs, panel.previewEndMs);
        const double to = std::max(panel.previewStartMs, panel.previewEndMs);
        // A range under 1 ms is not sent, so the last valid loop stays in place.
        if (to - from >= 1.0) {
            actions.setLoop = true;
            actions.loopFromMs = static_cast<int32_t>(std::round(from));
            actions.loopToMs = static_cast<int32_t>(std::round(to));
        }
        if (!io.MouseDown[0]) panel.gesture = Gesture::None;
        break;
    }
    case Gesture::Pan:
        // Worked out from where the pan began and not from the last frame, so no error builds up.
        // At 10 ms a pixel, 50 px to the right shows times 500 ms earlier.
        panel.view.leftMs = panel.panFromLeftMs - (mouse.x - panel.panFromX) * panel.view.msPerPixel;
        if (!io.MouseDown[1] && !io.MouseDown[2]) panel.gesture = Gesture::None;
        break;
    case Gesture::Move:
    case Gesture::TrimStart:
    case Gesture::TrimEnd: {
        // Measured from the press in each frame: a click that shakes a little only selects, and
        // bringing the pointer back to within 3 px before letting go cancels the drag.
        const bool dragged = std::fabs(mouse.x - panel.pressX) >= 3.0f || std::fabs(mouse.y - panel.pressY) >= 3.0f;
        if (dragged || panel.gesture != Gesture::Move) updatePreview(panel, project, l, frame, mouse.x, mouse.y, io.KeyShift);
        // Until the pointer has moved far enough the outline lies on the clip itself, which also
        // replaces the preview a trim has just computed.
        if (!dragged) {
            const timeline::Clip& clip = project.clips[static_cast<size_t>(panel.gestureClip)];
            panel.previewStartMs = unitsToMs(clip.start);
            panel.previewEndMs = unitsToMs(clip.end);
            panel.previewLayer = clip.layer;
        }
        // The preview was updated above with this frame's pointer, so the edit uses the position
        // of the release.
        if (!io.MouseDown[0]) {
            if (dragged) finishGesture(panel, project, actions);
            panel.gesture = Gesture::None;
        }
        break;
    }
    case Gesture::None: break;
    }
    // Not during a gesture, where a jump of the view would change the time under a pointer held
    // still.
    if (panel.follow && !frame.paused && panel.gesture == Gesture::None) followInView(panel.view, frame.musicMs);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    static RulerTicks ticks; // one table, filled by each ruler in turn
    draw->PushClipRect(ImVec2(l.panel.x0, l.ruler.y0), ImVec2(l.panel.x1, l.panel.y1));
    drawRows(draw, l, panel.view, frame, ticks);
    drawWaveform(draw, l, panel.view, frame);
    drawRuler(draw, l, panel.view, frame, ticks);
    // A second, narrower clip region keeps clips, markers and the cursor out of the gutter, where
    // drawRows has put the layer numbers. Both regions are popped below.
    draw->PushClipRect(ImVec2(l.rows.x0, l.ruler.y0), ImVec2(l.rows.x1, l.panel.y1));
    drawClips(draw, l, panel.view, project, panel, frame);
    drawMarkersAndCursor(draw, l, panel.view, frame);
    draw->PopClipRect();
    draw->PopClipRect();

    if (panel.gesture == Gesture::None && overTime && mouse.y < l.ruler.y1 && frame.loopActive &&
        (std::fabs(mouse.x - xAtMs(panel.view, frame.loopFromMs)) <= EdgePixels ||
         std::fabs(mouse.x - xAtMs(panel.view, frame.loopToMs)) <= EdgePixels))
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (panel.gesture == Gesture::None && overTime && !widgetsBusy && mouse.y >= l.rows.y0) {
        ClipPart part = ClipPart::None;
        // The same test as for a press, so the pointer shape shows what a press here would start.
        const int32_t j = clipAt(project, l, panel.view, mouse.x, mouse.y, part, &panel.lanes);
        if (j >= 0) {
            if (frame.editable && (part == ClipPart::StartEdge || part == ClipPart::EndEdge))
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            clipTooltip(project, j, frame);
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

// Turns a command into edit arguments and returns true when there is an edit to run. The zoom
// commands change only the view and return false, as does a command that cannot apply. args is
// emptied in every case, and tempo may be null.
bool panelCommandEdit(TimelinePanel& panel, const timeline::DemoProject& project, PanelCommand command,
                      int32_t musicMs, int32_t lengthMs, std::vector<std::string>& args, const Tempo* tempo) {
    args.clear();
    // Handled before the selection is checked, as it needs no clip.
    if (command == PanelCommand::ZoomToFit) {
        fitView(panel.view, 0.0, lengthMs);
        return false;
    }
    const int32_t j = panel.selected;
    if (j < 0 || j >= project.clipCount) return false;
    const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
    const std::string index = std::to_string(j);
    switch (command) {
    case PanelCommand::Delete:
        args = {"delete", index};
        // After the deletion this index would name another clip or none.
        panel.selected = -1;
        return true;
    case PanelCommand::Duplicate:
        args = {"duplicate", index};
        // Moves the selection to the next index, where the copy is expected; drawTimelinePanel
        // drops it if no such clip exists.
        panel.selected = j + 1;
        return true;
    case PanelCommand::SplitAtCursor: {
        const float at = timeline::timelineTime(musicMs);
        // Compared in the clip's own unit, and strictly: at either edge one of the two parts would
        // have no length.
        if (!(clip.start < at && at < clip.end)) return false;
        args = {"split", index, secondsArgument(musicMs)};
        return true;
    }
    case PanelCommand::LayerUp:
    case PanelCommand::LayerDown: {
        const int32_t layer = clip.layer + (command == PanelCommand::LayerUp ? 1 : -1);
        // At the top or bottom layer the command does nothing rather than wrap round.
        if (layer < 0 || layer >= PanelLayers) return false;
        args = {"layer", index, std::to_string(layer)};
        return true;
    }
    case PanelCommand::ZoomToSelection:
        fitView(panel.view, unitsToMs(clip.start), unitsToMs(clip.end));
        // Otherwise playback would soon move the view away from the clip.
        panel.follow = false;
        return false;
    case PanelCommand::NudgeBack:
    case PanelCommand::NudgeForward: {
        // The leading sign makes the time relative for parseTimeArgument. The step is one unit of
        // the snap grid, so forward on quarter beats gives +0.25beat and back on bars in 4/4 gives
        // -4beat; without a tempo it is a tenth of a second.
        const char* sign = command == PanelCommand::NudgeBack ? "-" : "+";
        char step[48];
        if (tempo && tempo->given && tempo->beatsPerMinute > 0)
            std::snprintf(step, sizeof step, "%s%gbeat", sign, gridStepBeats(panel.grid, *tempo));
        else
            std::snprintf(step, sizeof step, "%s0.1s", sign);
        args = {"move", index, step};
        return true;
    }
    case PanelCommand::ZoomToFit: break;
    }
    return false;
}

} // namespace editor
