// The timeline panel's arithmetic, without GL: pixels and music time, the
// grid and snapping, the ruler's ticks, the rows and the clips' bars, the
// edits its commands ask for; and the waveform's buckets.
#include "editor/timeline_panel.h"
#include "editor/waveform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/source_edits.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

using namespace editor;

namespace {

// Sets the given flag along with the numbers. The origin is in seconds, while the panel's
// functions count in milliseconds: an origin of 0.5 puts beat 0 at 500 ms.
Tempo tempo(double bpm, double perBar, double origin) {
    Tempo t;
    t.given = true;
    t.beatsPerMinute = bpm;
    t.beatsPerBar = perBar;
    t.originSeconds = origin;
    return t;
}

// Start and end are in timeline units of 180 s, so 0.1 is 18 s. The braces zero every field that
// isn't set here.
timeline::Clip clipOf(int32_t layer, float start, float end) {
    timeline::Clip c{};
    c.clipKind = static_cast<int32_t>(timeline::ClipKind::NoOp);
    c.layer = layer;
    c.start = start;
    c.end = end;
    return c;
}

TEST(PanelView, PixelsAndMusicTimeMapBothWaysAndZoomKeepsThePointerStill) {
    TimelineView v;
    v.leftMs = 1000.0;
    v.msPerPixel = 4.0;
    v.x = 30.0f;
    v.width = 1000.0f;
    EXPECT_DOUBLE_EQ(msAtX(v, 30.0f), 1000.0);
    // The view's left edge, x = 30, shows leftMs, so 100 pixels further right is 1000 + 100 * 4 =
    // 1400 ms.
    EXPECT_DOUBLE_EQ(msAtX(v, 130.0f), 1400.0);
    EXPECT_FLOAT_EQ(xAtMs(v, 1400.0), 130.0f);
    for (const double factor : {0.5, 1.25, 3.0}) {
        TimelineView z = v;
        // The time under x = 430 is 1000 + 400 * 4 = 2600 ms. With factor 0.5 a pixel is 2 ms, so
        // leftMs has to move to 2600 - 400 * 2 = 1800 to hold it there. A factor above 1 zooms
        // out.
        zoomViewAt(z, 430.0f, factor);
        EXPECT_NEAR(msAtX(z, 430.0f), msAtX(v, 430.0f), 1e-9) << factor;
        EXPECT_DOUBLE_EQ(z.msPerPixel, 4.0 * factor);
    }
    TimelineView limits = v;
    // Factors this extreme pass both ends of the scale's range, so the result has to be exactly
    // the limit and never zero or unbounded.
    zoomViewAt(limits, 100.0f, 1e-9);
    EXPECT_DOUBLE_EQ(limits.msPerPixel, MinMsPerPixel);
    zoomViewAt(limits, 100.0f, 1e12);
    EXPECT_DOUBLE_EQ(limits.msPerPixel, MaxMsPerPixel);

    TimelineView fit = v;
    // Fitting leaves a margin on both sides: the view starts before 0 and ends after 78000 ms, by
    // less than 5 percent of the length.
    fitView(fit, 0.0, 78000.0);
    EXPECT_LT(fit.leftMs, 0.0);
    EXPECT_GT(msAtX(fit, fit.x + fit.width), 78000.0);
    EXPECT_LT(msAtX(fit, fit.x + fit.width), 78000.0 * 1.05);
}

TEST(PanelView, TheViewFollowsThePlayCursorByPages) {
    TimelineView v;
    v.msPerPixel = 10.0;
    v.width = 1000.0f; // 10 s across
    // Paging starts in the last twentieth, past 9500 ms of the 10000 shown, and puts the cursor
    // 1000 ms from the left: 9600 gives 9600 - 1000 = 8600. A cursor outside the view on either
    // side is placed the same way.
    const struct {
        double leftMs, cursorMs, expectedLeftMs;
    } cases[] = {
        {0, 5000, 0},          // in view: stays
        {0, 9400, 0},          // not yet at the last twentieth
        {0, 9600, 8600},       // near the right edge: pages, cursor at a tenth
        {20000, 3000, 2000},   // seeked back out of view
        {0, 50000, 49000},     // seeked far ahead
    };
    for (const auto& c : cases) {
        v.leftMs = c.leftMs;
        followInView(v, c.cursorMs);
        EXPECT_DOUBLE_EQ(v.leftMs, c.expectedLeftMs) << c.cursorMs;
    }
}

TEST(PanelGrid, SnappingGoesToTheNearestGridPointOfTheTempo) {
    const Tempo t = tempo(120, 4, 0.5); // a beat is 500 ms, the first bar starts at 500 ms
    // Results are in beats whatever the grid is, so the second bar is 4, not 1. On the bar grid
    // 1600 ms is (1600 - 500) / 500 = 2.2 beats, or 0.55 of a bar, which rounds up to beat 4. On
    // the half-beat grid 1130 ms is 1.26 beats, or 2.52 steps, which rounds to 3 steps, beat 1.5.
    // Times before the origin snap to negative beats: 0 ms is beat -1.
    const struct {
        SnapGrid grid;
        double ms;
        double beats;
    } cases[] = {
        {SnapGrid::Beat, 500, 0},        {SnapGrid::Beat, 740, 0},         {SnapGrid::Beat, 760, 1},
        {SnapGrid::Bar, 1400, 0},        {SnapGrid::Bar, 1600, 4},         {SnapGrid::HalfBeat, 1130, 1.5},
        {SnapGrid::QuarterBeat, 1130, 1.25}, {SnapGrid::Beat, 0, -1},     {SnapGrid::Bar, -1000, -4},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(snapBeats(t, c.grid, c.ms), c.beats) << snapGridName(c.grid) << " at " << c.ms;
        EXPECT_NEAR(beatsAtMs(t, msAtBeats(t, c.beats)), c.beats, 1e-12);
    }
    // A bar's step comes from the tempo's beats per bar, so in three-four time it is 3 beats, not
    // a fixed 4.
    EXPECT_DOUBLE_EQ(gridStepBeats(SnapGrid::Bar, tempo(90, 3, 0)), 3.0);
}

TEST(PanelGrid, ADragSnapsToANearTargetBeforeTheGrid) {
    const Tempo t = tempo(120, 4, 0); // beats every 500 ms
    TimelineView v;
    v.msPerPixel = 10.0; // targets reach 80 ms
    const double targets[] = {1230.0, 2990.0, 7777.5};
    // A target wins only if it is within 8 pixels and nearer than the grid. From 3010 the target
    // 2990 is 20 ms away and the beat at 3000 only 10, so the beat wins; from 2985 the same two
    // are 5 and 15 ms away, so the target does.
    const struct {
        const Tempo* tempo;
        double ms;
        double expected;
        bool onGrid;
    } cases[] = {
        {&t, 1200.0, 1230.0, false}, // a target within reach
        {&t, 1100.0, 1000.0, true},  // out of reach: the grid
        {&t, 3010.0, 3000.0, true},  // the grid point is nearer than the target
        {&t, 2985.0, 2990.0, false},
        {nullptr, 7750.0, 7777.5, false},
        {nullptr, 7600.4, 7600.0, false}, // no tempo, no target: the millisecond
    };
    for (const auto& c : cases) {
        const SnapResult r = snapPosition(v, c.tempo, SnapGrid::Beat, c.ms, targets, 3);
        EXPECT_DOUBLE_EQ(r.ms, c.expected) << c.ms;
        EXPECT_EQ(r.onGrid, c.onGrid) << c.ms;
        // The beats are checked only for a result on the grid, where they have to name the same
        // moment as its milliseconds.
        if (r.onGrid) {
            EXPECT_DOUBLE_EQ(msAtBeats(t, r.beats), r.ms);
        }
    }
}

TEST(PanelGrid, BarsAndBeatsAreCountedFromZero) {
    const Tempo t = tempo(133.333333, 4, 0);
    // Bars are rounded down, not towards zero, so beat -1 is beat 3 of bar -1. Rounding comes
    // before the split into bar and beat: 7.9999999 counts as 8 and reads 2:0, not 1:4. For 49.5,
    // twelve bars take 48 beats and leave 1.5.
    const struct {
        double beats;
        const char* text;
    } cases[] = {{0, "0:0"}, {3, "0:3"}, {4, "1:0"}, {49.5, "12:1.5"}, {-1, "-1:3"}, {7.9999999, "2:0"}};
    char out[32];
    for (const auto& c : cases) {
        formatBarBeat(out, sizeof out, t, c.beats);
        EXPECT_STREQ(out, c.text) << c.beats;
    }
}

TEST(PanelRuler, TicksKeepTheirSpacingAndLabelWholeSteps) {
    TimelineView v;
    v.width = 1200.0f;
    // The scales run from 120 ms to 16 minutes across the 1200 pixels, and each view starts before
    // the music, so ticks at negative times are covered too.
    for (const double msPerPixel : {0.1, 2.0, 20.0, 65.0, 800.0}) {
        v.msPerPixel = msPerPixel;
        v.leftMs = -777.0;
        RulerTicks ticks;
        secondsTicks(v, 8.0f, ticks);
        ASSERT_GT(ticks.count, 1) << msPerPixel;
        // The step is in seconds here and in beats further down. Both are turned into pixels to
        // check the least spacing that was asked for, 8 and 6 pixels.
        EXPECT_GE(ticks.step * 1000.0 / msPerPixel, 8.0) << msPerPixel;
        // A count that reached the array's size could mean that ticks at the right end were cut
        // off.
        EXPECT_LT(ticks.count, MaxRulerTicks);
        int labelled = 0;
        for (int i = 0; i < ticks.count; ++i) {
            const RulerTick& t = ticks.ticks[static_cast<size_t>(i)];
            EXPECT_GE(t.ms, v.leftMs);
            EXPECT_LE(t.ms, v.leftMs + v.width * msPerPixel);
            labelled += t.labelled;
        }
        EXPECT_GT(labelled, 0) << msPerPixel;

        const Tempo t = tempo(133.333333, 4, 0.25);
        beatTicks(v, t, 6.0f, ticks);
        ASSERT_GE(ticks.count, 1) << msPerPixel; // 120 ms across holds one quarter beat
        EXPECT_GE(ticks.step * 60000.0 / t.beatsPerMinute / msPerPixel, 6.0) << msPerPixel;
        for (int i = 0; i < ticks.count; ++i) {
            const RulerTick& tick = ticks.ticks[static_cast<size_t>(i)];
            EXPECT_NEAR(tick.ms, msAtBeats(t, tick.value), 1e-6);
            // Each tick has to be a whole multiple of the step counted from beat 0, not from the
            // view's left edge; otherwise the ticks would slide over the music while scrolling.
            const double inSteps = tick.value / ticks.step;
            EXPECT_NEAR(inSteps, std::round(inSteps), 1e-9) << "ticks lie on the grid";
            // Beat 4 lies at 250 + 4 * 450 = 2050 ms. At 2 ms a pixel the view ends at 1623 ms, so
            // this check first applies at 20 ms a pixel.
            if (tick.labelled && tick.value >= t.beatsPerBar) {
                EXPECT_NEAR(std::fmod(tick.value, t.beatsPerBar), 0.0, 1e-9) << "a labelled bar tick is a whole bar";
            }
        }
    }
}

TEST(PanelLayout, LayersGoBottomUpAndClipBarsFollowTheirTimes) {
    const PanelLayout l = panelLayout(1280, 720);
    EXPECT_FLOAT_EQ(l.panel.y1, 720.0f);
    EXPECT_GE(l.panel.y1 - l.panel.y0, MinPanelHeight);
    EXPECT_LT(layerRow(l, 0).y0, 720.0f);
    // Window y grows downwards, so the lower layer has the larger y0.
    EXPECT_GT(layerRow(l, 0).y0, layerRow(l, 9).y0) << "layer 0 at the bottom";
    for (int layer = 0; layer < PanelLayers; ++layer) {
        const PanelRect row = layerRow(l, layer);
        // layerAtY has to undo layerRow for the middle of each row. Above the rows or below the
        // window it gives -1, which is no layer.
        EXPECT_EQ(layerAtY(l, (row.y0 + row.y1) * 0.5f), layer);
    }
    EXPECT_EQ(layerAtY(l, l.rows.y0 - 1.0f), -1);
    EXPECT_EQ(layerAtY(l, 10000.0f), -1);

    TimelineView v;
    v.x = l.rows.x0;
    v.width = l.rows.x1 - l.rows.x0;
    v.leftMs = 0.0;
    v.msPerPixel = 100.0;
    PanelRect r;
    // 0.1 units are 18 s: 180 px at 100 ms a pixel.
    ASSERT_TRUE(clipRectangle(l, v, clipOf(3, 0.1f, 0.2f), r));
    EXPECT_NEAR(r.x0, v.x + 180.0f, 1e-3);
    EXPECT_NEAR(r.x1, v.x + 360.0f, 1e-3);
    // The bar is inset on both sides, so it never touches the edges of its layer's row.
    EXPECT_GT(r.y0, layerRow(l, 3).y0);
    EXPECT_LT(r.y1, layerRow(l, 3).y1);
    ASSERT_TRUE(clipRectangle(l, v, clipOf(0, 0.1f, 0.1f), r));
    EXPECT_FLOAT_EQ(r.x1 - r.x0, MinClipPixels) << "a clip of no length is still seen";
    // A false result means there is nothing to draw: a layer outside the panel's rows, a start
    // that isn't a number, or a clip wholly beyond the view. Here 5 units are 900 s, while the
    // view shows less than 128 s.
    EXPECT_FALSE(clipRectangle(l, v, clipOf(10, 0.1f, 0.2f), r)) << "layer 10 is never drawn";
    EXPECT_FALSE(clipRectangle(l, v, clipOf(-1, 0.1f, 0.2f), r));
    EXPECT_FALSE(clipRectangle(l, v, clipOf(0, NAN, 0.2f), r));
    EXPECT_FALSE(clipRectangle(l, v, clipOf(0, 5.0f, 6.0f), r)) << "after the view";
    // The bar's right end is cut near the view, so an end of 1e30 units doesn't become a huge
    // pixel coordinate.
    ASSERT_TRUE(clipRectangle(l, v, clipOf(0, -1.0f, 1e30f), r));
    EXPECT_LT(r.x1, 1e5f) << "an endless clip ends a little past the view";
}

TEST(PanelLayout, ThePointerFindsTheClipDrawnLastAndItsEdges) {
    const PanelLayout l = panelLayout(1280, 720);
    TimelineView v;
    v.x = l.rows.x0;
    v.width = l.rows.x1 - l.rows.x0;
    v.msPerPixel = 100.0;
    timeline::DemoProject project;
    // At 100 ms a pixel the first two bars cover pixels 180 to 360 and 270 to 450 of layer 2. The
    // third lasts 18 ms, a fifth of a pixel, and is widened to the least width.
    project.clips = {clipOf(2, 0.1f, 0.2f), clipOf(2, 0.15f, 0.25f), clipOf(5, 0.1f, 0.1001f)};
    // The count is a field of its own and has to be set along with the vector.
    project.clipCount = 3;
    const PanelRect row = layerRow(l, 2);
    const float y = (row.y0 + row.y1) * 0.5f;
    // The points at 182 and 448 are 2 pixels inside a bar's end and take hold of that edge; 200 is
    // 20 pixels in and takes the body.
    const struct {
        float x;
        int32_t clip;
        ClipPart part;
    } cases[] = {
        {v.x + 200.0f, 0, ClipPart::Body},      {v.x + 182.0f, 0, ClipPart::StartEdge},
        {v.x + 300.0f, 1, ClipPart::Body},       // both there: the later one is drawn over
        {v.x + 448.0f, 1, ClipPart::EndEdge},   {v.x + 500.0f, -1, ClipPart::None},
        {v.x - 5.0f, -1, ClipPart::None},
    };
    for (const auto& c : cases) {
        ClipPart part = ClipPart::None;
        EXPECT_EQ(clipAt(project, l, v, c.x, y, part), c.clip) << c.x - v.x;
        EXPECT_EQ(part, c.part) << c.x - v.x;
    }
    ClipPart part = ClipPart::None;
    const PanelRect narrowRow = layerRow(l, 5);
    // One pixel from the start would be an edge on a wide bar. On a bar this narrow the edges
    // would leave no body to drag the clip by.
    EXPECT_EQ(clipAt(project, l, v, v.x + 181.0f, (narrowRow.y0 + narrowRow.y1) * 0.5f, part), 2);
    EXPECT_EQ(part, ClipPart::Body) << "a narrow bar is all body";
}

TEST(PanelLayout, OverlappingClipsOfALayerGetLanesSoNoneIsHidden) {
    timeline::DemoProject project;
    // Clips take the first free lane in index order. Clip 2 starts at 0.3, just where clip 0 ends,
    // so it goes back into lane 0; clip 3 overlaps both 0 and 1 and opens lane 2. Clip 6, whose
    // start isn't a number, still gets lane 0, so the list has an entry for each clip.
    project.clips = {clipOf(1, 0.1f, 0.3f),  clipOf(1, 0.2f, 0.4f), clipOf(1, 0.3f, 0.5f), clipOf(1, 0.25f, 0.26f),
                     clipOf(4, 0.1f, 0.2f),  clipOf(4, 0.2f, 0.3f), // touching is not overlapping
                     clipOf(7, NAN, 0.3f),   clipOf(1, 0.27f, 0.28f), clipOf(1, 0.27f, 0.29f), clipOf(1, 0.275f, 0.28f)};
    project.clipCount = static_cast<int32_t>(project.clips.size());
    ClipLanes lanes;
    assignLanes(project, lanes);
    // 7 fits after 3 in lane 2; 8 and 9 find no free lane of four and share the last.
    const std::vector<uint8_t> expected{0, 1, 0, 2, 0, 0, 0, 2, 3, 3};
    EXPECT_EQ(lanes.lane, expected);
    EXPECT_EQ(lanes.counts[1], MaxLanes);
    EXPECT_EQ(lanes.counts[4], 1);
    // A layer without clips counts one lane, not zero.
    EXPECT_EQ(lanes.counts[0], 1);

    const PanelLayout l = panelLayout(1280, 720);
    TimelineView v;
    v.x = l.rows.x0;
    v.width = l.rows.x1 - l.rows.x0;
    v.msPerPixel = 100.0;
    PanelRect first, second;
    // The lanes and the clip's index go together: the index looks up the lane, and the layer's
    // lane count tells how the row is divided. The calls in the tests above leave both out.
    ASSERT_TRUE(clipRectangle(l, v, project.clips[0], first, &lanes, 0));
    ASSERT_TRUE(clipRectangle(l, v, project.clips[1], second, &lanes, 1));
    EXPECT_LE(first.y1, second.y0) << "lane 0 above lane 1";
    const PanelRect row = layerRow(l, 1);
    EXPECT_GE(first.y0, row.y0);
    EXPECT_LE(second.y1, row.y1);
    ClipPart part = ClipPart::None;
    // At 0.25 units both clips 0 and 1 are under the pointer's x; the lane decides.
    const float x = xAtMs(v, unitsToMs(0.22f));
    // At 0.22 units the pointer is over clip 0, from 0.1 to 0.3, and clip 1, from 0.2 to 0.4.
    // Without lanes the later clip would win; with them, the one whose lane holds y does.
    EXPECT_EQ(clipAt(project, l, v, x, (first.y0 + first.y1) * 0.5f, part, &lanes), 0);
    EXPECT_EQ(clipAt(project, l, v, x, (second.y0 + second.y1) * 0.5f, part, &lanes), 1);
}

TEST(PanelEdits, TimeArgumentsReadBackExactly) {
    const Tempo t = tempo(133.333333, 4, 0.25);
    for (const double beats : {0.0, 1.0, 89.0, 12.25, 1000.75}) {
        double seconds = 0;
        // Starts as true so that the check below proves the parser clears it: a written position
        // must be read as absolute, not as a shift.
        bool relative = true;
        std::string message;
        // The text goes through the same parser that reads a time argument, so the writer has to
        // give enough digits. Beat 89 is 250 + 89 * 450 = 40300 ms, give or take the rounded
        // tempo.
        ASSERT_TRUE(parseTimeArgument(beatsArgument(beats), t, true, seconds, relative, message)) << message;
        EXPECT_FALSE(relative);
        EXPECT_DOUBLE_EQ(seconds * 1000.0, msAtBeats(t, beats)) << beats;
    }
    for (const double ms : {0.0, 1.0, 40050.0, 123456.0}) {
        double seconds = 0;
        bool relative = true;
        std::string message;
        ASSERT_TRUE(parseTimeArgument(secondsArgument(ms), t, true, seconds, relative, message)) << message;
        EXPECT_DOUBLE_EQ(seconds, ms / 1000.0);
    }
    // Snapped onto another clip's edge, a clip lands on exactly that float.
    for (const float units : {0.15f, 0.0123457f, 0.2225f, 1.0f / 3.0f}) {
        double seconds = 0;
        bool relative = true;
        std::string message;
        ASSERT_TRUE(parseTimeArgument(secondsArgument(unitsToMs(units)), t, true, seconds, relative, message));
        // This is an exact comparison. A start one float step before its neighbour's end would
        // count as an overlap and push the clip into another lane, where touching clips share one.
        EXPECT_EQ(static_cast<float>(seconds / SecondsPerUnit), units);
    }
}

TEST(PanelEdits, CommandsActOnTheSelection) {
    timeline::DemoProject project;
    project.clips = {clipOf(0, 0.1f, 0.2f), clipOf(9, 0.1f, 0.2f)};
    project.clipCount = 2;
    TimelinePanel panel;
    std::vector<std::string> args;
    // The result tells whether there is an edit to carry out, and args then holds its words. The
    // project stays as it is; only the panel's own state may change in the call.
    EXPECT_FALSE(panelCommandEdit(panel, project, PanelCommand::Delete, 0, 1000, args)) << "nothing selected";
    panel.selected = 0;
    const int32_t inside = 27000, outside = 40000; // the clip runs from 18 s to 36 s
    const struct {
        PanelCommand command;
        int32_t musicMs;
        // Empty args stand for a command that is refused, such as a split with the cursor outside
        // the clip.
        std::vector<std::string> args;
    } cases[] = {
        {PanelCommand::LayerUp, inside, {"layer", "0", "1"}},
        {PanelCommand::LayerDown, inside, {}}, // no layer below 0
        {PanelCommand::SplitAtCursor, inside, {"split", "0", "27s"}},
        {PanelCommand::SplitAtCursor, outside, {}},
        {PanelCommand::NudgeForward, inside, {"move", "0", "+1beat"}}, // the panel's grid: a beat
        {PanelCommand::Duplicate, inside, {"duplicate", "0"}},
    };
    const Tempo t = tempo(120, 4, 0);
    for (const auto& c : cases) {
        // Selected anew for each case, because a command may move the selection. Duplicate has to
        // stay last in the table: the check after the loop reads the selection it leaves.
        panel.selected = 0;
        EXPECT_EQ(panelCommandEdit(panel, project, c.command, c.musicMs, 1000, args, &t), !c.args.empty());
        // The same vector serves all cases, so a refused command has to empty it and not leave the
        // words of the one before.
        EXPECT_EQ(args, c.args);
    }
    EXPECT_EQ(panel.selected, 1) << "the copy is selected after a duplicate";
    panel.selected = 1;
    EXPECT_FALSE(panelCommandEdit(panel, project, PanelCommand::LayerUp, inside, 1000, args)) << "no layer above 9";
    ASSERT_TRUE(panelCommandEdit(panel, project, PanelCommand::Delete, inside, 1000, args));
    EXPECT_EQ(args, (std::vector<std::string>{"delete", "1"}));
    // Deleting clears the selection, so the index can't go on to point at whichever clip moves up
    // into its place.
    EXPECT_EQ(panel.selected, -1);
    panel.selected = 0;
    panel.grid = SnapGrid::QuarterBeat;
    ASSERT_TRUE(panelCommandEdit(panel, project, PanelCommand::NudgeBack, inside, 1000, args, &t));
    EXPECT_EQ(args, (std::vector<std::string>{"move", "0", "-0.25beat"}));
    // Without a tempo the beat grid has no length in time, so the quarter-beat setting is passed
    // over for a fixed step in seconds.
    ASSERT_TRUE(panelCommandEdit(panel, project, PanelCommand::NudgeBack, inside, 1000, args));
    EXPECT_EQ(args, (std::vector<std::string>{"move", "0", "-0.1s"})) << "without a tempo, a tenth of a second";
    // Zooming returns false because it asks for no edit of the source, yet it does change the
    // view. The clip runs from 18000 to 36000 ms, and a margin of 2 percent, 360 ms, puts the left
    // edge at 17640.
    EXPECT_FALSE(panelCommandEdit(panel, project, PanelCommand::ZoomToSelection, inside, 1000, args));
    EXPECT_NEAR(msAtX(panel.view, panel.view.x), 18000.0 - 18000.0 * 0.02, 0.01) << "the selection fills the view";
}

TEST(PanelWaveform, BucketsHoldEachTenMillisecondsLowestAndHighest) {
    // 1 s at 1000 Hz: 10 frames a bucket; the left channel ramps, the right is silent.
    std::vector<int16_t> stereo(2000);
    // The left channel climbs by 300 a frame from -30000 and starts again every 200 frames. The
    // odd samples stay at the zero the vector gave them.
    for (int i = 0; i < 1000; ++i) stereo[2 * static_cast<size_t>(i)] = static_cast<int16_t>((i % 200) * 300 - 30000);
    Waveform w;
    buildWaveform(w, stereo.data(), 1000, 1000);
    ASSERT_EQ(w.fineLow.size(), 100u);
    // 100 fine buckets don't divide evenly into 7, so the last coarse bucket is a partly filled
    // one that must not be dropped.
    ASSERT_EQ(w.coarseLow.size(), 7u);
    float low = 0, high = 0;
    ASSERT_TRUE(waveformRange(w, 0.0, 10.0, low, high));
    EXPECT_FLOAT_EQ(low, -15000 / 32768.0f); // mixed: half of the left channel
    // The first bucket holds frames 0 to 9. Its highest left sample is 9 * 300 - 30000 = -27300,
    // halved by the mix to -13650.
    EXPECT_FLOAT_EQ(high, ((9 * 300 - 30000) / 2) / 32768.0f);
    ASSERT_TRUE(waveformRange(w, 0.0, 1000.0, low, high)) << "a long range reads the coarse level";
    EXPECT_FLOAT_EQ(low, -15000 / 32768.0f);
    // The whole second holds the ramp's top, 199 * 300 - 30000 = 29700, which the mix makes 14850.
    // The coarse level has to keep such peaks, not average them.
    EXPECT_FLOAT_EQ(high, ((199 * 300 - 30000) / 2) / 32768.0f);
    EXPECT_FALSE(waveformRange(w, 2000.0, 3000.0, low, high)) << "after the music";
    // An empty range has no lowest or highest value, so it gives false even within the music.
    EXPECT_FALSE(waveformRange(w, 10.0, 10.0, low, high));
}

TEST(PanelWaveform, DecodesAMusicFileInTheBackground) {
    // The process number keeps test runs going on at the same time from writing to each other's
    // file.
    const std::string path = "/tmp/timeline-panel-waveform-" + std::to_string(getpid()) + ".wav";
    {
        // 0.5 s of 44.1 kHz stereo: silence, then a square of +-16000 from 250 ms.
        const uint32_t frames = 22050, bytes = frames * 4;
        // The inner block closes the stream, and so flushes it, before the decoder opens the file.
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // A RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
        // for the data chunk's header make 36, plus the samples.
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        for (uint32_t i = 0; i < frames; ++i) {
            // The sign flips every 50 frames, so a full wave takes 100. Ten milliseconds are 441
            // frames, so each full bucket of the loud half holds both peaks.
            const int16_t v = i < frames / 2 ? 0 : ((i / 50) % 2 ? 16000 : -16000);
            u16(static_cast<uint16_t>(v));
            u16(static_cast<uint16_t>(v));
        }
    }
    Waveform w;
    startWaveform(w, path);
    // Decoding runs on another thread, so the state is polled, for about 5 s at most; a decoder
    // that hangs fails the test instead of stalling it.
    for (int i = 0; i < 500 && waveformState(w) == WaveformState::Decoding; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The ranges are read only once the state is Ready, and a failure prints the decoder's own
    // message.
    ASSERT_EQ(waveformState(w), WaveformState::Ready) << w.problem;
    float low = 1, high = -1;
    // The two ranges stop 10 ms short of the change at 250 ms and start 10 ms after it, so the
    // bucket in which the square begins doesn't blur either result.
    ASSERT_TRUE(waveformRange(w, 0.0, 240.0, low, high));
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    ASSERT_TRUE(waveformRange(w, 260.0, 500.0, low, high));
    EXPECT_NEAR(low, -16000 / 32768.0f, 1e-3);
    EXPECT_NEAR(high, 16000 / 32768.0f, 1e-3);
    std::remove(path.c_str());

    Waveform missing;
    // A file that can't be opened shows up in the state, not as a result of the call, so this
    // waits in the same way. The message has to name the path, so the user can tell which file was
    // meant.
    startWaveform(missing, "/nonexistent/music.ogg");
    for (int i = 0; i < 500 && waveformState(missing) == WaveformState::Decoding; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(waveformState(missing), WaveformState::Failed);
    EXPECT_NE(missing.problem.find("/nonexistent/music.ogg"), std::string::npos);
}

} // namespace
