// app/reload_status: what the watcher's last reload of the production did, as
// plain text. The watcher writes it; the overlay only reads it.
#pragma once
#include <array>

namespace app {

inline constexpr int MaxReloadProblems = 16;
inline constexpr int ReloadLineCapacity = 256;

struct ReloadStatus {
    bool watching = false; // --watch is on
    int reloads = 0;       // reloads done since start
    // The last "reload: ..." line, without its newline; empty before the first.
    std::array<char, ReloadLineCapacity> lastLine{};
    // Problems of the last refused reload, one line each; 0 after a good reload.
    int problemCount = 0;
    std::array<std::array<char, ReloadLineCapacity>, MaxReloadProblems> problems{};
};

extern ReloadStatus reloadStatus;

} // namespace app
