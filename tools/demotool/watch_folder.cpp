// demotool/watch_folder: following the watched source folder by its path.
#include "demotool/watch_folder.h"

#include <sys/stat.h>

#include <cstdio>

namespace demotool {

namespace {

bool folderAt(const std::string& path, dev_t& device, ino_t& inode) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

} // namespace

FollowedFolder followFolder(platform::FileWatch& watch, const std::string& path) {
    FollowedFolder folder;
    folder.path = path;
    folder.present = folderAt(path, folder.device, folder.inode);
    platform::watchTree(watch, path.c_str());
    return folder;
}

bool keepFollowing(platform::FileWatch& watch, FollowedFolder& folder) {
    dev_t device = 0;
    ino_t inode = 0;
    const bool present = folderAt(folder.path, device, inode);
    if (!present) {
        if (folder.present) {
            // The watches follow the moved folder, wherever it went: let them go.
            std::fprintf(stderr, "build: %s: gone (moved or removed); building again when it is back\n",
                         folder.path.c_str());
            platform::unwatchAll(watch);
            folder.present = false;
        }
        platform::dropChanges(watch);
        return false;
    }
    if (folder.present && device == folder.device && inode == folder.inode) return true;
    std::fprintf(stderr, "build: %s: %s; building it\n", folder.path.c_str(),
                 folder.present ? "replaced by another folder" : "back");
    folder.present = true;
    folder.device = device;
    folder.inode = inode;
    platform::unwatchAll(watch);
    platform::dropChanges(watch);
    platform::watchTree(watch, folder.path.c_str());
    // Built once its copying has been quiet for the quiet time.
    platform::noteChange(watch, folder.path.c_str());
    return true;
}

} // namespace demotool
