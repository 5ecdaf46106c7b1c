// demotool/player_path: where the player that `demotool live` starts is.
#include "demotool/player_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

// The player's folder relative to demotool's installed folder, as a suffix
// ("/../games" when games go to games/ and tools to bin/, empty when both go
// to one folder), set by the build.
#ifndef DEMOPLAY_PLAYER_FROM_TOOL
#define DEMOPLAY_PLAYER_FROM_TOOL ""
#endif

namespace demotool {

namespace {

bool isExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string findPlayer() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string folder(self);
        folder.erase(folder.rfind('/'));
        // Root's PATH has no games folder, so the configured one comes before PATH.
        for (const std::string& candidate : {folder + DEMOPLAY_PLAYER_FROM_TOOL "/demoplay", folder + "/demoplay",
                                             folder + "/../src/app/demoplay"})
            if (isExecutable(candidate)) {
                char path[PATH_MAX];
                return realpath(candidate.c_str(), path) ? std::string(path) : candidate;
            }
    }
    return "demoplay";
}

} // namespace demotool
