// platform/file_watch: inotify folders and the quiet rule.
#include "platform/file_watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace platform {

namespace {

// Covers both ways of saving a file: writing in place (modify, close) and renaming a finished
// temporary over it (moved to). The two SELF events report the watched folder's own move or
// removal.
inline constexpr uint32_t WatchedEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF |
    IN_DELETE_SELF;

void copyPath(WatchPath& to, const char* from) {
    std::snprintf(to.data(), to.size(), "%s", from);
}

// A path already listed returns before the capacity check, so repeated writes to a known file do
// not mark a full table as overflowed.
void addPending(FileWatch& watch, const char* path) {
    for (int i = 0; i < watch.pendingCount; ++i)
        if (!std::strcmp(watch.pending[i].data(), path)) return;
    if (watch.pendingCount == MaxPendingChanges) {
        watch.overflowed = true;
        return;
    }
    copyPath(watch.pending[watch.pendingCount++], path);
}

} // namespace

int64_t monotonicMs() {
    timespec now{};
    // The monotonic clock does not jump when the wall clock is set, so differences between two
    // readings can be compared with QuietMs.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool openFileWatch(FileWatch& watch) {
    // Resets every field, accepts and its context included, so a filter has to be set after
    // opening. A watch that is still open must be closed first, or its descriptor is lost.
    watch = FileWatch{};
    // Non-blocking mode is what lets readFileWatchEvents loop until the queue is empty instead of
    // hanging on the last read.
    watch.descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.descriptor < 0) {
        std::fprintf(stderr, "watch: cannot watch files here: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

void closeFileWatch(FileWatch& watch) {
    // Closing the descriptor makes the kernel drop all its watches, so they need no removal one by
    // one.
    if (watch.descriptor >= 0) close(watch.descriptor);
    watch.descriptor = -1;
    watch.folderCount = 0;
}

bool watchFolder(FileWatch& watch, const char* folder) {
    if (watch.descriptor < 0) return false;
    if (watch.folderCount == MaxWatchedFolders) {
        std::fprintf(stderr, "watch: %s: more than %d folders, not watched\n", folder, MaxWatchedFolders);
        return false;
    }
    // IN_ONLYDIR makes the call fail for anything but a folder.
    const int wd = inotify_add_watch(watch.descriptor, folder, WatchedEvents | IN_ONLYDIR);
    if (wd < 0) return false;
    // inotify returns the existing descriptor for a folder it already watches, even under another
    // path. The first name is kept, and no second slot is used.
    for (int i = 0; i < watch.folderCount; ++i)
        if (watch.watchDescriptors[i] == wd) return true; // the same folder given twice
    watch.watchDescriptors[watch.folderCount] = wd;
    // Trailing slashes go so that event paths join with a single one; "/" alone is left as it is.
    std::string_view name(folder);
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    std::snprintf(watch.folders[watch.folderCount].data(), WatchPathBytes, "%.*s", static_cast<int>(name.size()),
                  name.data());
    ++watch.folderCount;
    return true;
}

bool watchTree(FileWatch& watch, const char* root) {
    // The folder is watched before it is listed, so an entry created during the listing still
    // raises an event. A subfolder created later is reported but not itself watched until it is
    // added.
    if (!watchFolder(watch, root)) return false;
    DIR* dir = opendir(root);
    if (!dir) return true;
    while (dirent* entry = readdir(dir)) {
        // Besides hidden entries this skips "." and "..", which would otherwise make the recursion
        // endless.
        if (entry->d_name[0] == '.') continue;
        char path[WatchPathBytes];
        if (std::snprintf(path, sizeof path, "%s/%s", root, entry->d_name) >= static_cast<int>(sizeof path)) continue;
        struct stat info {};
        // lstat does not follow symbolic links, so a link to a parent folder cannot cause a loop.
        // A subfolder that cannot be watched does not fail the whole call.
        if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) watchTree(watch, path);
    }
    closedir(dir);
    return true;
}

void unwatchAll(FileWatch& watch) {
    // Each removal queues an IN_IGNORED event that arrives later; with the table emptied it
    // matches no slot and is skipped.
    for (int i = 0; i < watch.folderCount; ++i) inotify_rm_watch(watch.descriptor, watch.watchDescriptors[i]);
    watch.folderCount = 0;
}

void noteChange(FileWatch& watch, const char* path) {
    // This bypasses the accepts filter and restarts the quiet time.
    addPending(watch, path);
    watch.lastEventMs = monotonicMs();
}

void dropChanges(FileWatch& watch) {
    watch.pendingCount = 0;
    watch.overflowed = false;
}

void readFileWatchEvents(FileWatch& watch) {
    if (watch.descriptor < 0) return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = read(watch.descriptor, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advances before any continue below, so skipped events are passed too. The length
            // covers the name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The kernel's overflow event belongs to no folder, so it must be handled before the
            // slot lookup would discard it.
            if (event->mask & IN_Q_OVERFLOW) {
                watch.overflowed = true;
                watch.lastEventMs = monotonicMs();
                continue;
            }
            int slot = -1;
            for (int i = 0; i < watch.folderCount; ++i)
                if (watch.watchDescriptors[i] == event->wd) slot = i;
            if (slot < 0) continue; // a watch dropped by re-arming
            if (event->mask & IN_IGNORED) {
                // The folder is gone (or was unwatched): its slot goes to the last one.
                --watch.folderCount;
                watch.watchDescriptors[slot] = watch.watchDescriptors[watch.folderCount];
                watch.folders[slot] = watch.folders[watch.folderCount];
                continue;
            }
            const char* folder = watch.folders[slot].data();
            char path[WatchPathBytes];
            // An event without a name concerns the watched folder itself, so the folder's path is
            // reported.
            if (event->len > 0)
                std::snprintf(path, sizeof path, "%s/%s", folder, event->name);
            else
                std::snprintf(path, sizeof path, "%s", folder);
            if (watch.accepts && !watch.accepts(path, watch.acceptsContext)) continue;
            addPending(watch, path);
            // Each accepted event restarts the quiet time, even if its path was already pending.
            watch.lastEventMs = monotonicMs();
        }
    }
}

void waitFileWatchEvents(FileWatch& watch, int timeoutMs) {
    if (watch.descriptor < 0) return;
    pollfd entry{watch.descriptor, POLLIN, 0};
    // A timeout or an interrupted wait reads nothing; queued events stay for the next call.
    if (poll(&entry, 1, timeoutMs) > 0) readFileWatchEvents(watch);
}

int takeQuietChanges(FileWatch& watch, int64_t nowMs, WatchPath* out, int capacity, bool& overflowed) {
    overflowed = false;
    if (watch.pendingCount == 0 && !watch.overflowed) return 0;
    // With the last event at 1000 ms, a call at 1100 returns 0 and keeps everything pending; from
    // 1150 on the changes are handed out.
    if (nowMs - watch.lastEventMs < QuietMs) return 0;
    int count = 0;
    for (int i = 0; i < watch.pendingCount; ++i) {
        // With five pending and room for three, the first three are copied; the other two are
        // cleared below and show only through overflowed.
        if (count < capacity) out[count++] = watch.pending[i];
        else overflowed = true;
    }
    overflowed = overflowed || watch.overflowed;
    watch.pendingCount = 0;
    watch.overflowed = false;
    // An overflow with no name kept still counts as one change, of no named path.
    if (count == 0 && overflowed && capacity > 0) {
        out[0][0] = '\0';
        return 1;
    }
    return count;
}

} // namespace platform
