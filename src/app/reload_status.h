// app/reload_status: what the watcher's last reload of the production did.
// The watcher writes it; the overlay only reads it.
#pragma once
#include "platform/problems.h"

#include <array>

namespace app {

inline constexpr int ReloadLineCapacity = 256;

struct ReloadStatus {
    bool watching = false; // --watch is on
    int reloads = 0;       // reloads done since start
    int refusals = 0;      // attempts refused since start
    // The last "reload: ..." line, without its newline; empty before the first.
    std::array<char, ReloadLineCapacity> lastLine{};
    // The problems that refused the last attempt, from the loaders' list; empty after a good reload.
    platform::ProblemList problems{};
};

extern ReloadStatus reloadStatus;

} // namespace app
