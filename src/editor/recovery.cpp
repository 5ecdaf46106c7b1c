// editor/recovery: the recovery file's place, choice and write.
#include "editor/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace editor {

std::string recoveryPath(const std::string& sourcesFolder) {
    // Trailing slashes are dropped so the joined path has no doubled one: "/srv/demo//" gives
    // "/srv/demo/.recovery/demo.json". The size test keeps the root "/" from becoming empty.
    std::string folder = sourcesFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/.recovery/demo.json";
}

RecoveryChoice chooseRecovery(int64_t recoveryModifiedNs, int64_t sourceModifiedNs) {
    // Without a source there is nothing to restore into.
    if (recoveryModifiedNs < 0 || sourceModifiedNs < 0) return RecoveryChoice::Nothing;
    // Equal times give Nothing, since the recovery file must be strictly newer.
    return recoveryModifiedNs > sourceModifiedNs ? RecoveryChoice::Offer : RecoveryChoice::Nothing;
}

int64_t fileModifiedNs(const std::string& path) {
    struct stat st {};
    // A folder or other non-regular file at the path counts as absent.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

RecoveryChoice chooseRecoveryFiles(const std::string& recovery, const std::string& source) {
    return chooseRecovery(fileModifiedNs(recovery), fileModifiedNs(source));
}

bool writeRecoveryFile(const std::string& path, const std::string& text, std::string& message) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // Only the last folder level is made, so its parent must exist. EEXIST is the usual result
    // after the first write.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        message = folder + ": cannot make it: " + std::strerror(errno);
        return false;
    }
    // Being in the same folder keeps the rename within one file system, and the process id keeps
    // two running processes off each other's temporary.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes the buffer, so a full disk may show up only here.
    if (f && std::fclose(f) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        message = path + ": cannot write it: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace editor
