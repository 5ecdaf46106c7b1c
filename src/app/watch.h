// app/watch: the player's --watch. Watches the files the production loaded and
// the data folder itself (a build exchanges data/ whole), and once nothing has
// been written for the watcher's quiet time, reloads what changed: the same
// loading sequence a fresh start runs, from the same tables, the same GL state
// and the same random-generator state, so the picture is the one a fresh start
// with the new files gives at the same music position. The music keeps its
// position and pause state; its stream is kept when the music file did not
// change. The loaders report their problems into platform::loadProblems; a
// reload with a problem in a file that changed (or in no file) is refused: the
// running production stays as it was, its GL state and render targets too,
// and each problem is one line "reload: refused: FILE: PROBLEM" on standard
// error. A refused file stays refused until it changes and loads without a
// problem: what counts as loaded is always what the running production read.
// Only events of the loaded files and of the folders that hold them count, and
// the watches stay armed from one batch to the next.
//
// Owns the watch, the fresh-start copies of the tables the loading fills and
// the GL state saved on the attribute stack before the first load; fills
// reloadStatus.
#pragma once
#include <string>
#include <vector>

namespace app {

// Turns watching on (the player's --watch); call before the first frame.
bool startWatching();
bool watching();
// Frame-loop hook at the start of the loading sequence: keeps what a fresh start loads from.
void noteLoadingStart();
// Frame-loop hook before each frame's drawing: reloads when loaded files changed and are quiet.
void reloadWhenChanged();

// Loaded files (paths as the production names them) whose bytes on disk changed since they were loaded.
std::vector<std::string> changedLoadedFiles();
// Reloads the whole production now; `changed` names the files in the report line.
// False when the reload was refused (the running production is kept).
bool reloadProduction(const std::vector<std::string>& changed);

} // namespace app
