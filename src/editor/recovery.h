// editor/recovery: unsaved edits kept beside the sources, so a crash, a
// hang-up or a kill does not lose them. The file is SRC/.recovery/demo.json,
// the session's document as the one writer writes it, written whole (a
// temporary beside it, renamed over it). At start a recovery file is offered
// only when it is newer than the source: an older one was overtaken by a save.
//
// Owns: nothing global.
#pragma once
#include <cstdint>
#include <string>

namespace editor {

// SRC/.recovery/demo.json for the sources folder SRC.
std::string recoveryPath(const std::string& sourcesFolder);

// What a start does with a recovery file, from the two files' modification
// times (nanoseconds; -1 for a file that is not there).
enum class RecoveryChoice { Nothing, Offer };
RecoveryChoice chooseRecovery(int64_t recoveryModifiedNs, int64_t sourceModifiedNs);
// The same from the files themselves.
RecoveryChoice chooseRecoveryFiles(const std::string& recovery, const std::string& source);
// The modification time of path in nanoseconds, -1 when it is not there.
int64_t fileModifiedNs(const std::string& path);

// Writes text to path atomically, making its folder; false with one line in message.
bool writeRecoveryFile(const std::string& path, const std::string& text, std::string& message);

} // namespace editor
