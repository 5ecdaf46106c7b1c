// editor/tracker_view: rows by beat, cell values and cell edits.
#include "editor/tracker_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace editor {

namespace {

// Seconds per row: 120 beats per minute with 4 rows per beat gives 60 / 120 / 4 = 0.125. The tempo
// must be above 0, which trackerRowCount checks before it calls this.
double rowStep(const TrackerRows& rows) { return 60.0 / rows.tempo.beatsPerMinute / std::max(rows.rowsPerBeat, 1); }

// The first row's step number after the origin.
double firstStep(const TrackerRows& rows) {
    // Rows lie on the tempo's grid, not on the clip's start. With origin 0 and 0.5 s steps, a clip
    // starting at 1.1 s has its first row at step 3, 1.5 s. The step is negative for a clip that
    // starts well before the origin.
    return std::ceil((static_cast<double>(rows.clip.start) * SecondsPerUnit - rows.tempo.originSeconds) / rowStep(rows));
}

// A float as text that reads back as the same float.
std::string exactText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

bool runEdit(EditSession& session, const std::vector<std::string>& args, std::string& message) {
    size_t at = 0;
    return applyEdit(session, args, at, message) == EditResult::Done;
}

// Both cell edits call this before they dereference column.track.
bool usable(const TrackerRows& rows, const TrackerColumn& column, int row, std::string& message) {
    if (!column.track) {
        message = column.path + ": no loaded track";
        return false;
    }
    if (row < 0 || row >= trackerRowCount(rows)) {
        message = column.path + ": row " + std::to_string(row) + " is outside the clip";
        return false;
    }
    return true;
}

} // namespace

int trackerRowCount(const TrackerRows& rows) {
    // Written as negated comparisons so that a NaN tempo also gives no rows.
    if (!(rows.tempo.beatsPerMinute > 0) || !(rows.clip.end > rows.clip.start)) return 0;
    const double last =
        std::floor((static_cast<double>(rows.clip.end) * SecondsPerUnit - rows.tempo.originSeconds) / rowStep(rows));
    // Both ends count: with 0.5 s steps, 1.1 s to 3.0 s holds steps 3 to 6, four rows. From 1.1 s
    // to 1.4 s the first is 3 and the last 2, so the count is 0. The cap keeps the cast within
    // int.
    const double count = last - firstStep(rows) + 1;
    return count > 0 ? static_cast<int>(std::min(count, 1e6)) : 0;
}

double trackerRowSeconds(const TrackerRows& rows, int row) {
    return rows.tempo.originSeconds + (firstStep(rows) + row) * rowStep(rows);
}

float trackerRowSceneTime(const TrackerRows& rows, int row) {
    return clipSceneTime(rows.clip, trackerRowSeconds(rows, row));
}

std::string trackerRowLabel(const TrackerRows& rows, int row) {
    const long long step = static_cast<long long>(firstStep(rows)) + row;
    const long long perBeat = std::max(rows.rowsPerBeat, 1);
    const long long perBar = perBeat * std::max(1LL, std::llround(rows.tempo.beatsPerBar));
    // Rounds down for rows before the origin too, where plain division would round towards 0. With
    // 16 rows per bar and 4 per beat, step -1 is bar -1 with inBar 15, labelled "-1:3.3".
    const long long bar = step >= 0 ? step / perBar : -((-step + perBar - 1) / perBar);
    const long long inBar = step - bar * perBar;
    std::string label = std::to_string(bar) + ":" + std::to_string(inBar / perBeat);
    if (perBeat > 1) label += "." + std::to_string(inBar % perBeat);
    return label;
}

TrackerCell trackerCell(const TrackerRows& rows, const tracks::AnimTrack& track, int row) {
    TrackerCell cell;
    const float here = trackerRowSceneTime(rows, row);
    cell.value = tracks::evaluateTrack(track, here);
    // A key belongs to the row it is nearest: the played times are rounded, so a
    // key on a beat may lie a little either side of the row's time.
    const float before = 0.5f * (trackerRowSceneTime(rows, row - 1) + here);
    const float after = 0.5f * (here + trackerRowSceneTime(rows, row + 1));
    // Sorted, so the test below also holds where scene time falls from one row to the next.
    const float lo = std::min(before, after), hi = std::max(before, after);
    const int keys = std::clamp(track.keyCount, 0, tracks::MaxTrackKeys);
    const int runs = shownRuns(track);
    // Only the runs that can reach the row are looked at.
    const int firstRun = std::max(0, runs > 1 ? static_cast<int>(std::floor(static_cast<double>(lo) * runs)) - 1 : 0);
    const int lastRun = std::min(runs - 1, runs > 1 ? static_cast<int>(std::floor(static_cast<double>(hi) * runs)) + 1 : 0);
    for (int r = firstRun; r <= lastRun; ++r)
        for (int k = 0; k < keys; ++k) {
            const float p = keyPosition(track, k, r);
            // The half-open range gives a key on the midpoint to one row only. The equality covers
            // rows whose neighbours show the same scene time, where lo equals hi and the range is
            // empty.
            if ((p >= lo && p < hi) || p == here) {
                cell.key = k;
                cell.run = r;
                return cell;
            }
        }
    return cell;
}

bool editTrackerCell(EditSession& session, const TrackerRows& rows, const TrackerColumn& column, int row, float value,
                     std::string& message) {
    if (!usable(rows, column, row, message)) return false;
    const tracks::AnimTrack& track = *column.track;
    if (track.trackMode == static_cast<int32_t>(tracks::TrackMode::Oscillate)) {
        message = column.path + ": an Oscillate track's keys are centre and swing pairs; key it in the curve view";
        return false;
    }
    if (track.scale == 0.0f) {
        message = column.path + ": the track's scale is 0, so every value plays as 0";
        return false;
    }
    const TrackerCell cell = trackerCell(rows, track, row);
    float time = 0.0f;
    if (cell.key >= 0) {
        // The key's own time is passed on, not the row's, so a key slightly off the beat is set
        // where it stands instead of gaining a neighbour.
        time = track.keyTimes[static_cast<size_t>(cell.key)];
    } else {
        const float position = trackerRowSceneTime(rows, row);
        // A repeating track shows its keys once per run, so the row's position is turned back into
        // a key time within the run it falls in.
        time = keyTimeAtPosition(track, position, runAtPosition(track, position));
    }
    // The typed value is what plays, so the scale is divided out: 90 on a track with scale 45 is
    // stored as 2. The zero check above has to come first.
    return runEdit(session, {"key", column.path, exactText(time), exactText(value / track.scale)}, message);
}

bool clearTrackerCell(EditSession& session, const TrackerRows& rows, const TrackerColumn& column, int row,
                      std::string& message) {
    if (!usable(rows, column, row, message)) return false;
    const TrackerCell cell = trackerCell(rows, *column.track, row);
    if (cell.key < 0) {
        message = column.path + ": no key in row " + trackerRowLabel(rows, row);
        return false;
    }
    // The key is named by its stored time, written exactly. In a repeating track the same key is
    // shown in the other runs, so it disappears from those as well.
    return runEdit(session, {"delete-key", column.path, exactText(column.track->keyTimes[static_cast<size_t>(cell.key)])},
                   message);
}

} // namespace editor
