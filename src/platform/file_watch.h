// platform/file_watch: folders watched for changes (Linux inotify) and the
// quiet rule that turns an editor's several writes into one change: the
// changed paths are handed out once nothing in the watched folders has been
// written for QuietMs. Used by the player's --watch and by demotool's builds.
//
// Owns its inotify descriptor and the watch descriptors of its folders.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

inline constexpr int QuietMs = 150;
inline constexpr int MaxWatchedFolders = 256;
inline constexpr int MaxPendingChanges = 64;
inline constexpr int WatchPathBytes = 512;

using WatchPath = std::array<char, WatchPathBytes>;

struct FileWatch {
    int descriptor = -1;
    int folderCount = 0;
    std::array<int, MaxWatchedFolders> watchDescriptors{};
    // Folder of each watch, relative to nothing: exactly as given, with no trailing '/'.
    std::array<WatchPath, MaxWatchedFolders> folders{};
    // Paths changed since the last hand-out ("folder/name"); a path is listed once.
    int pendingCount = 0;
    std::array<WatchPath, MaxPendingChanges> pending{};
    bool overflowed = false; // more changes than the table holds: the hand-out says so
    int64_t lastEventMs = 0;
    // When set, only paths it accepts count: the others neither become changes
    // nor hold back the quiet time (an editor's swap file beside a watched file).
    bool (*accepts)(const char* path, void* context) = nullptr;
    void* acceptsContext = nullptr;
};

// Milliseconds of a monotonic clock.
int64_t monotonicMs();

bool openFileWatch(FileWatch& watch);
void closeFileWatch(FileWatch& watch);
// Watches one folder (not its subfolders): writes, creations, removals and renames
// inside it, and its own move or removal (a change of the folder's own path).
// Watching a folder already watched keeps its watch and its queued events.
bool watchFolder(FileWatch& watch, const char* folder);
// Watches a folder and every folder below it; hidden folders are skipped.
bool watchTree(FileWatch& watch, const char* root);
// Drops every folder watch (pending changes stay), for re-arming after a folder was replaced.
void unwatchAll(FileWatch& watch);
// Counts `path` as changed now, as an event would (a folder that came back, say).
void noteChange(FileWatch& watch, const char* path);
// Forgets the pending changes (those of a folder that went away).
void dropChanges(FileWatch& watch);

// Reads what the kernel has queued, without waiting.
void readFileWatchEvents(FileWatch& watch);
// Waits up to timeoutMs for events, then reads them.
void waitFileWatchEvents(FileWatch& watch, int timeoutMs);
// When there are pending changes and nothing was written for QuietMs up to nowMs:
// copies them out (at most `capacity`), clears them and returns their count; else 0.
// `overflowed` reports that some changes were not kept by name.
int takeQuietChanges(FileWatch& watch, int64_t nowMs, WatchPath* out, int capacity, bool& overflowed);

} // namespace platform
