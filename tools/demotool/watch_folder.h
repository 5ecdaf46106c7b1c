// demotool/watch_folder: the source folder of `build --watch` followed by its
// path. When the folder at the path goes away (moved or removed) the watcher
// says so in one line and waits for a folder to stand there again; when one
// does (copied back, or another moved in), its tree is watched and counted as
// changed, so the next quiet time builds it.
#pragma once
#include "platform/file_watch.h"

#include <sys/types.h>

#include <string>

namespace demotool {

struct FollowedFolder {
    std::string path;
    bool present = false; // a folder stands at the path
    dev_t device = 0;     // and this is the one whose tree is watched
    ino_t inode = 0;
};

// Watches the tree at `path` and starts following it.
FollowedFolder followFolder(platform::FileWatch& watch, const std::string& path);
// Looks at the path again; call before each hand-out of changes. False while
// no folder stands there (nothing to build, its changes dropped).
bool keepFollowing(platform::FileWatch& watch, FollowedFolder& folder);

} // namespace demotool
