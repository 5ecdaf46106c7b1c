// editor/curve_view: what the curve editor draws and hits, as pure functions
// over one AnimTrack and a view (a window of the track's 0..1 position and of
// its values, mapped onto a pixel rectangle). The polyline's every point is
// evaluateTrack at its position, so the curve shown is the curve played; the
// key points, hit-testing, framing the view on the curve, snapping a dragged
// key to a clip's beats and its value to a step, and the key limit live here
// too. No GL: the panel draws these points.
// Depends on tracks and the source's tempo.
#pragma once
#include <array>
#include <cstdint>

#include "editor/project_source.h"
#include "tracks/track.h"

namespace editor {

// A window of the curve: positions timeFrom..timeTo across widthPixels,
// values valueFrom (bottom row) .. valueTo (top row) down heightPixels.
// Pixel y grows downward, as the panels draw.
struct CurveView {
    float timeFrom = 0.0f;
    float timeTo = 1.0f;
    float valueFrom = 0.0f;
    float valueTo = 1.0f;
    int widthPixels = 512;
    int heightPixels = 256;
};

struct CurvePoint {
    float time = 0.0f;  // track position
    float value = 0.0f; // evaluateTrack(track, time), scale applied
    float x = 0.0f;     // pixels
    float y = 0.0f;
};

// One sample per pixel column at most this many columns; the rest of the
// capacity holds the key positions and both sides of every repeat boundary.
inline constexpr int MaxCurveColumns = 4096;
inline constexpr int MaxCurvePoints = 8192;

struct CurvePolyline {
    int count = 0;
    std::array<CurvePoint, MaxCurvePoints> points; // ascending time
};

// The points the curve is drawn through over the view's time window: one per
// pixel column, every key position inside the window (so corners are drawn
// where they are) and both sides of every place where the repeat wraps (so a
// jump is drawn as a jump). A NaN value (two keys at one time) is kept; the
// panel breaks the line there.
void sampleCurve(const tracks::AnimTrack& track, const CurveView& view, CurvePolyline& out);

// Where a key stands in the view. With repeat n > 1 the key sequence runs n
// times over 0..1, so key i is shown once per run r at (r + time) / n; with
// repeat 0 or below it is shown at its own time. The value is the key's value
// times the track's scale (where a Linear or Smooth curve passes through it).
struct KeyPoint {
    int key = -1;
    int run = 0;
    float time = 0.0f;
    float value = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};
inline constexpr int MaxKeyPoints = 1024;
struct KeyPoints {
    int count = 0;
    std::array<KeyPoint, MaxKeyPoints> points;
};
// The key points inside the view's time window, in key order per run.
void keyPoints(const tracks::AnimTrack& track, const CurveView& view, KeyPoints& out);

// The nearest key point strictly before (direction < 0) or after (direction > 0)
// the position, over every run, for jumping the cursor from key to key; false
// when there is none that way.
bool adjacentKey(const tracks::AnimTrack& track, float position, int direction, KeyPoint& found);

// The track position of key `key` in run `run`, and back: the key time a
// position in that run stands for.
float keyPosition(const tracks::AnimTrack& track, int key, int run);
float keyTimeAtPosition(const tracks::AnimTrack& track, float position, int run);
// Runs of the key sequence shown over 0..1: repeat when above 1, else 1.
int shownRuns(const tracks::AnimTrack& track);
// The run a position plays in (evaluation wraps repeat x position into (0, 1]),
// so that "key here" keys the key time that plays at that position.
int runAtPosition(const tracks::AnimTrack& track, float position);

float pixelX(const CurveView& view, float time);
float pixelY(const CurveView& view, float value);
float timeAtPixel(const CurveView& view, float x);
float valueAtPixel(const CurveView& view, float y);

// The key point nearest the pointer within radiusPixels; false when none is.
// Ties go to the later key, which is drawn on top.
bool hitKey(const tracks::AnimTrack& track, const CurveView& view, float x, float y, float radiusPixels, KeyPoint& hit);

// "Frame the view on the curve": the time window spans the key points of all
// runs (the whole 0..1 when they span nothing) with a margin, the value window
// the curve's values there and the key values, with a margin; a flat curve
// gets a window of one unit around its value. The pixel size is kept.
CurveView frameCurve(const tracks::AnimTrack& track, const CurveView& view);

// A clip's scene-time mapping, as the clip renderer plays it: between its start
// and end (timeline units) the scene time goes from sceneTimeFrom to sceneTimeTo.
struct ClipTiming {
    float start = 0.0f;
    float end = 0.0f;
    float sceneTimeFrom = 0.0f;
    float sceneTimeTo = 1.0f;
};

// The scene time the clip shows at the music time `seconds`, computed as the
// player does (single precision, progress then interpolation).
float clipSceneTime(const ClipTiming& clip, double seconds);

// The scene time of the clip's beat (of 1/beatDivision beat steps) nearest to
// sceneTime, among the beats inside the clip; false when the clip holds no beat
// or shows one scene time throughout (then nothing is snapped).
bool snapToBeat(const ClipTiming& clip, const Tempo& tempo, int beatDivision, float sceneTime, float& snapped);

// value rounded to the nearest multiple of step (step <= 0: value unchanged).
float snapToStep(float value, float step);

// The key limit: whether one more key (two on an Oscillate track, a pair) fits.
bool canAddKey(const tracks::AnimTrack& track);
// Keys left before the limit.
int keysLeft(const tracks::AnimTrack& track);

} // namespace editor
