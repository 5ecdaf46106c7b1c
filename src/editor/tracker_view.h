// editor/tracker_view: the tracker-style view of a clip's tracks, as sync
// editors give it: one row per beat (or part of a beat) of the clip, one column
// per track, each cell the track's value at the scene time the clip shows on
// that row, and a mark where a key falls within the row. Typing into a cell
// keys the track at that row (or sets the key already in it), clearing a cell
// deletes its key; both go through the edit operations, so they obey the key
// rules and land in the sources as `demotool edit` would write them.
// Pure: no GL; the panel draws what these return.
// Depends on the curve view's clip timing, the tracks and the edit operations.
#pragma once
#include <string>

#include "editor/curve_view.h"
#include "editor/source_edits.h"

namespace editor {

struct TrackerRows {
    ClipTiming clip;
    Tempo tempo;
    int rowsPerBeat = 1;
};

// One column: the track's place in the sources (scenes[0].objects["lamp"].tracks.rotY)
// and the loaded track it compiles to.
struct TrackerColumn {
    std::string path;
    const tracks::AnimTrack* track = nullptr;
};

// Rows of the clip: the beat steps inside its start and end. 0 when it holds none.
int trackerRowCount(const TrackerRows& rows);
// Music time of a row, seconds.
double trackerRowSeconds(const TrackerRows& rows, int row);
// The scene time the clip shows on a row, as the player computes it.
float trackerRowSceneTime(const TrackerRows& rows, int row);
// "BAR:BEAT" counted from 0 after the tempo's origin, with ".PART" for rows between beats.
std::string trackerRowLabel(const TrackerRows& rows, int row);

struct TrackerCell {
    float value = 0.0f; // evaluateTrack at the row's scene time
    int key = -1;       // a key whose position is nearer this row's scene time than the rows beside it, else -1
    int run = 0;        // the repeat run that key is shown in
};
TrackerCell trackerCell(const TrackerRows& rows, const tracks::AnimTrack& track, int row);

// Keys the column at the row: the key in the row gets the value, or a new key is
// added at the row's scene time. The value is what plays (the key value times
// the track's scale). An Oscillate track is refused: its keys come in pairs.
bool editTrackerCell(EditSession& session, const TrackerRows& rows, const TrackerColumn& column, int row, float value,
                     std::string& message);
// Deletes the key in the row; false with a message when the row holds none.
bool clearTrackerCell(EditSession& session, const TrackerRows& rows, const TrackerColumn& column, int row,
                      std::string& message);

} // namespace editor
