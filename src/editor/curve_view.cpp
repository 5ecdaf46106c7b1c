// editor/curve_view: curve sampling, key points, hit-testing, framing and snapping.
#include "editor/curve_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "timeline/clip_renderer.h"
#include "timeline/timeline.h"

namespace editor {

using tracks::AnimTrack;

namespace {

bool oscillating(const AnimTrack& track) { return track.trackMode == static_cast<int32_t>(tracks::TrackMode::Oscillate); }

// The clamp lets callers index keyTimes and keyValues up to this count without a bounds check,
// even when the stored count is negative or above the limit.
int keyCountOf(const AnimTrack& track) { return std::clamp(track.keyCount, 0, tracks::MaxTrackKeys); }

CurvePoint pointAt(const AnimTrack& track, const CurveView& view, float time) {
    const float value = tracks::evaluateTrack(track, time);
    return {time, value, pixelX(view, time), pixelY(view, value)};
}

} // namespace

float pixelX(const CurveView& view, float time) {
    const float span = view.timeTo - view.timeFrom;
    return span != 0.0f ? (time - view.timeFrom) / span * static_cast<float>(view.widthPixels) : 0.0f;
}

// Measured down from valueTo, so valueTo lands on row 0 and valueFrom on row heightPixels.
float pixelY(const CurveView& view, float value) {
    const float span = view.valueTo - view.valueFrom;
    return span != 0.0f ? (view.valueTo - value) / span * static_cast<float>(view.heightPixels) : 0.0f;
}

// Inverse of pixelX. x is not limited to the rectangle, so a pointer outside it gives a time
// outside the window.
float timeAtPixel(const CurveView& view, float x) {
    return view.widthPixels > 0 ? view.timeFrom + x / static_cast<float>(view.widthPixels) * (view.timeTo - view.timeFrom)
                                : view.timeFrom;
}

float valueAtPixel(const CurveView& view, float y) {
    return view.heightPixels > 0
               ? view.valueTo - y / static_cast<float>(view.heightPixels) * (view.valueTo - view.valueFrom)
               : view.valueTo;
}

int shownRuns(const AnimTrack& track) { return track.repeat > 1 ? track.repeat : 1; }

// The key index is clamped but the run is not, so the caller passes a run from 0 to shownRuns - 1.
// With repeat 4, key time 0.5 in run 2 stands at (2 + 0.5) / 4 = 0.625.
float keyPosition(const AnimTrack& track, int key, int run) {
    const float t = track.keyTimes[static_cast<size_t>(std::clamp(key, 0, tracks::MaxTrackKeys - 1))];
    if (track.repeat <= 1) return t;
    return static_cast<float>((static_cast<double>(run) + t) / track.repeat);
}

int runAtPosition(const AnimTrack& track, float position) {
    if (track.repeat <= 1) return 0;
    const float x = static_cast<float>(track.repeat) * position;
    // Written as a negated comparison so that NaN also ends in run 0 and never reaches the integer
    // cast.
    if (!(x > 1.0f)) return 0;
    // A position exactly on a boundary belongs to the run that ends there. With repeat 4, position
    // 0.5 gives x = 2 and run 1, while 0.51 gives 2.04 and run 2. The min keeps positions past 1
    // in the last run.
    return std::min(static_cast<int>(std::ceil(static_cast<double>(x))) - 1, track.repeat - 1);
}

bool adjacentKey(const AnimTrack& track, float position, int direction, KeyPoint& found) {
    const int keys = keyCountOf(track), runs = shownRuns(track);
    bool any = false;
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < keys; ++k) {
            const float t = keyPosition(track, k, r);
            const bool onSide = direction < 0 ? t < position : t > position;
            // Every key of every run is compared, so key times need not be sorted. Among keys at
            // the same time the first one scanned stays, in both directions.
            if (!onSide || (any && (direction < 0 ? t <= found.time : t >= found.time))) continue;
            any = true;
            // No view is at hand here, so the pixel fields stay 0. When nothing is found the
            // caller's KeyPoint is left untouched.
            found = KeyPoint{};
            found.key = k;
            found.run = r;
            found.time = t;
            found.value = track.keyValues[static_cast<size_t>(k)] * track.scale;
        }
    return any;
}

float keyTimeAtPosition(const AnimTrack& track, float position, int run) {
    if (track.repeat <= 1) return position;
    // Undoes keyPosition: with repeat 4 and run 2, position 0.625 gives 2.5 - 2 = 0.5. The result
    // is not clamped, so a position outside the run gives a key time outside 0..1.
    return static_cast<float>(static_cast<double>(position) * track.repeat - run);
}

void sampleCurve(const AnimTrack& track, const CurveView& view, CurvePolyline& out) {
    out.count = 0;
    const float from = view.timeFrom, to = view.timeTo;
    const auto add = [&](float t) {
        // Stores the time only; value and pixels are filled in after sorting. Times outside the
        // window, NaN and anything beyond the capacity are dropped.
        if (out.count < MaxCurvePoints && t >= from && t <= to) out.points[static_cast<size_t>(out.count++)].time = t;
    };
    const int columns = std::clamp(view.widthPixels, 1, MaxCurveColumns);
    if (!(to > from)) {
        add(from);
    } else {
        // This takes columns + 1 samples, one on each column edge. The last uses `to` itself,
        // since a rounded result just above it would be dropped by add and the curve would stop
        // short.
        for (int c = 0; c <= columns; ++c)
            add(c == columns ? to : static_cast<float>(from + (static_cast<double>(to) - from) * c / columns));
    }
    // Keys, so a corner is drawn at its key and not between two columns.
    const int keys = keyCountOf(track), runs = shownRuns(track);
    // The product is taken in 64 bits because a large repeat could overflow an int. Above the cap,
    // the column samples alone draw the curve.
    if (static_cast<int64_t>(keys) * runs <= MaxCurveColumns)
        for (int r = 0; r < runs; ++r)
            for (int k = 0; k < keys; ++k) add(keyPosition(track, k, r));
    // Both sides of each wrap of the repeat: the value jumps there.
    if (runs > 1 && runs <= columns)
        for (int r = 1; r < runs; ++r) {
            // r / runs is often not exact as a float (1/3, for example), so the jump may lie on
            // either side of b. Adding the floats just below and just above b brackets it.
            const float b = static_cast<float>(static_cast<double>(r) / runs);
            add(std::nextafter(b, -std::numeric_limits<float>::infinity()));
            add(b);
            add(std::nextafter(b, std::numeric_limits<float>::infinity()));
        }
    auto* begin = out.points.data();
    // Columns, keys and boundaries were appended as separate groups, and std::unique removes only
    // neighbouring equals, so the sort has to come first.
    std::sort(begin, begin + out.count, [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
    out.count = static_cast<int>(
        std::unique(begin, begin + out.count, [](const CurvePoint& a, const CurvePoint& b) { return a.time == b.time; }) -
        begin);
    // Evaluated last, so evaluateTrack runs once per distinct time.
    for (int i = 0; i < out.count; ++i) {
        CurvePoint& p = out.points[static_cast<size_t>(i)];
        p = pointAt(track, view, p.time);
    }
}

void keyPoints(const AnimTrack& track, const CurveView& view, KeyPoints& out) {
    out.count = 0;
    const int keys = keyCountOf(track), runs = shownRuns(track);
    const float lo = std::min(view.timeFrom, view.timeTo), hi = std::max(view.timeFrom, view.timeTo);
    // Only the runs whose keys can reach the window are looked at: run r shows
    // key time t at (r + t) / runs.
    float tMin = 0.0f, tMax = 0.0f;
    for (int k = 0; k < keys; ++k) {
        const float t = track.keyTimes[static_cast<size_t>(k)];
        tMin = k == 0 ? t : std::min(tMin, t);
        tMax = k == 0 ? t : std::max(tMax, t);
    }
    int firstRun = 0, lastRun = runs - 1;
    if (runs > 1) {
        // With 100 runs, key times 0..1 and a window of 0.5..0.75, this looks at runs 48 to 76.
        // The spare run at each end absorbs rounding; the exact test is made per key below.
        // Clamping happens in double, before the cast to int.
        firstRun = static_cast<int>(std::clamp(std::floor(static_cast<double>(lo) * runs - tMax) - 1, 0.0, runs - 1.0));
        lastRun = static_cast<int>(std::clamp(std::ceil(static_cast<double>(hi) * runs - tMin) + 1, 0.0, runs - 1.0));
    }
    for (int r = firstRun; r <= lastRun && out.count < MaxKeyPoints; ++r) {
        for (int k = 0; k < keys && out.count < MaxKeyPoints; ++k) {
            const float t = keyPosition(track, k, r);
            if (t < lo || t > hi) continue;
            const float v = track.keyValues[static_cast<size_t>(k)] * track.scale;
            out.points[static_cast<size_t>(out.count++)] = {k, r, t, v, pixelX(view, t), pixelY(view, v)};
        }
    }
}

bool hitKey(const AnimTrack& track, const CurveView& view, float x, float y, float radiusPixels, KeyPoint& hit) {
    KeyPoints shown;
    keyPoints(track, view, shown);
    // Squared distances are compared, so no root is needed. The limit shrinks with each accepted
    // key, and a key exactly on the radius still counts.
    float best = radiusPixels * radiusPixels;
    bool found = false;
    for (int i = 0; i < shown.count; ++i) {
        const KeyPoint& p = shown.points[static_cast<size_t>(i)];
        const float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        if (d <= best) {
            best = d;
            hit = p;
            found = true;
        }
    }
    return found;
}

CurveView frameCurve(const AnimTrack& track, const CurveView& view) {
    CurveView framed = view;
    const int keys = keyCountOf(track), runs = shownRuns(track);
    // The infinities mean "nothing seen yet". A track without keys keeps them and falls through to
    // the 0..1 window below.
    float tMin = std::numeric_limits<float>::infinity(), tMax = -tMin;
    float vMin = tMin, vMax = -tMin;
    for (int k = 0; k < keys; ++k) {
        tMin = std::min(tMin, keyPosition(track, k, 0));
        tMax = std::max(tMax, keyPosition(track, k, runs - 1));
        const float v = track.keyValues[static_cast<size_t>(k)] * track.scale;
        if (std::isfinite(v)) vMin = std::min(vMin, v), vMax = std::max(vMax, v);
    }
    if (std::isfinite(tMin) && std::isfinite(tMax) && tMax > tMin) {
        const float margin = 0.05f * (tMax - tMin);
        framed.timeFrom = tMin - margin;
        framed.timeTo = tMax + margin;
    } else {
        framed.timeFrom = 0.0f;
        framed.timeTo = 1.0f;
    }
    static CurvePolyline curve; // 128 KB: kept off the stack; the panels run on one thread
    // The time window must be set by now, because sampling reads it. The samples catch values
    // between keys that lie outside the range of the key values.
    sampleCurve(track, framed, curve);
    for (int i = 0; i < curve.count; ++i) {
        const float v = curve.points[static_cast<size_t>(i)].value;
        if (std::isfinite(v)) vMin = std::min(vMin, v), vMax = std::max(vMax, v);
    }
    // vMin and vMax are updated together, so an infinite vMin means no finite value was found; the
    // view then centres on 0.
    if (!std::isfinite(vMin)) vMin = vMax = 0.0f;
    if (vMax > vMin) {
        // Values 0..2 give a window of -0.2..2.2; a curve flat at 3 takes the other branch and
        // gets 2.5..3.5.
        const float margin = 0.1f * (vMax - vMin);
        framed.valueFrom = vMin - margin;
        framed.valueTo = vMax + margin;
    } else {
        framed.valueFrom = vMin - 0.5f;
        framed.valueTo = vMin + 0.5f;
    }
    return framed;
}

float clipSceneTime(const ClipTiming& clip, double seconds) {
    // The music clock counts whole milliseconds.
    const double ms = std::clamp(std::round(seconds * 1000.0), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    const float t = timeline::timelineTime(static_cast<int32_t>(ms));
    // Progress is not clamped, so it falls below 0 before the clip and above 1 after it. The
    // clip's start and end must differ.
    const float progress = (t - clip.start) / (clip.end - clip.start);
    return timeline::lerp(clip.sceneTimeFrom, clip.sceneTimeTo, progress);
}

bool snapToBeat(const ClipTiming& clip, const Tempo& tempo, int beatDivision, float sceneTime, float& snapped) {
    // The negated comparisons turn away NaN as well. Equal scene times would make the progress
    // division below divide by zero.
    if (!(clip.end > clip.start) || clip.sceneTimeTo == clip.sceneTimeFrom || !(tempo.beatsPerMinute > 0)) return false;
    // At 120 beats per minute with division 2, a step is 60 / 120 / 2 = 0.25 s. A division below 1
    // counts as 1.
    const double step = 60.0 / tempo.beatsPerMinute / std::max(beatDivision, 1);
    const double startSeconds = static_cast<double>(clip.start) * SecondsPerUnit;
    const double endSeconds = static_cast<double>(clip.end) * SecondsPerUnit;
    // Step numbers counted from the tempo's origin. With origin 0 and step 0.25 s, a clip from 1.1
    // to 2.1 s holds steps 5 to 8; one from 1.1 to 1.2 s gives 5 and 4, so it holds none.
    const double first = std::ceil((startSeconds - tempo.originSeconds) / step);
    const double last = std::floor((endSeconds - tempo.originSeconds) / step);
    if (!(first <= last)) return false;
    const double progress = (static_cast<double>(sceneTime) - clip.sceneTimeFrom) /
                            (static_cast<double>(clip.sceneTimeTo) - clip.sceneTimeFrom);
    const double seconds = startSeconds + progress * (endSeconds - startSeconds);
    // The clamp pulls a scene time outside the clip to its first or last beat.
    const double nearest = std::clamp(std::round((seconds - tempo.originSeconds) / step), first, last);
    // The played scene times are rounded; the neighbours may land nearer.
    bool found = false;
    float bestDistance = 0.0f;
    for (double k = std::max(first, nearest - 1); k <= std::min(last, nearest + 1); k += 1.0) {
        // The result is what clipSceneTime gives at the beat, so a snapped key sits at exactly the
        // time computed for that beat. On equal distances the earlier beat stays.
        const float s = clipSceneTime(clip, tempo.originSeconds + k * step);
        const float d = std::fabs(s - sceneTime);
        if (!found || d < bestDistance) {
            found = true;
            bestDistance = d;
            snapped = s;
        }
    }
    return found;
}

float snapToStep(float value, float step) {
    if (!(step > 0.0f)) return value;
    // Halves round away from zero: with step 0.25, 0.37 gives 0.25 and -0.125 gives -0.25.
    return static_cast<float>(std::round(static_cast<double>(value) / step) * step);
}

int keysLeft(const AnimTrack& track) { return tracks::MaxTrackKeys - keyCountOf(track); }

bool canAddKey(const AnimTrack& track) { return keysLeft(track) >= (oscillating(track) ? 2 : 1); }

} // namespace editor
