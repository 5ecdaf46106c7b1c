// platform/file_write: a temporary beside the target, renamed over it when complete.
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Temporaries of one process told apart (writer threads make several at once).
std::atomic<unsigned> temporaryCount{0};

// The longest part of the target's name kept in the temporary's, so that the
// temporary's name stays within a file system's name limit.
constexpr size_t MaxNameInTemporary = 128;

bool fail(WholeFileWrite& w, int error) {
    if (!w.error) w.error = error ? error : EIO;
    return false;
}

bool copyPath(std::array<char, PATH_MAX>& to, const char* from) {
    const size_t length = std::strlen(from);
    if (length >= to.size()) return false;
    std::memcpy(to.data(), from, length + 1);
    return true;
}

} // namespace

bool openWholeFile(WholeFileWrite& w, const char* path, bool durable) {
    w = WholeFileWrite{};
    w.durable = durable;
    if (!path || !*path) return fail(w, ENOENT);
    if (!copyPath(w.target, path)) return fail(w, ENAMETOOLONG);
    struct stat info {};
    if (stat(path, &info) == 0) {
        if (S_ISDIR(info.st_mode)) return fail(w, EISDIR);
        if (!S_ISREG(info.st_mode)) {
            w.inPlace = true;
            w.file = std::fopen(path, "wb");
            return w.file ? true : fail(w, errno);
        }
        w.replaces = true;
        // The file a link names is the one replaced; the link stays.
        char resolved[PATH_MAX];
        if (realpath(path, resolved) && !copyPath(w.target, resolved)) return fail(w, ENAMETOOLONG);
    }
    const char* target = w.target.data();
    const char* slash = std::strrchr(target, '/');
    const size_t folderLength = slash ? static_cast<size_t>(slash - target) + 1 : 0;
    const char* name = target + folderLength;
    const int nameLength = static_cast<int>(std::min(std::strlen(name), MaxNameInTemporary));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned count = temporaryCount.fetch_add(1);
        const int written = std::snprintf(w.temporary.data(), w.temporary.size(), "%.*s.%.*s.%ld-%u.part",
                                          static_cast<int>(folderLength), target, nameLength, name,
                                          static_cast<long>(getpid()), count);
        if (written < 0 || static_cast<size_t>(written) >= w.temporary.size()) {
            w.temporary[0] = '\0';
            return fail(w, ENAMETOOLONG);
        }
        // 0666 less the umask, as a file made by fopen would have.
        const int fd = open(w.temporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue; // left by a process of the same number that was killed
            const int error = errno;
            w.temporary[0] = '\0';
            return fail(w, error);
        }
        // A file replaced keeps its permissions.
        if (w.replaces) fchmod(fd, info.st_mode & 07777);
        w.file = fdopen(fd, "wb");
        if (!w.file) {
            const int error = errno;
            close(fd);
            unlink(w.temporary.data());
            w.temporary[0] = '\0';
            return fail(w, error);
        }
        return true;
    }
    w.temporary[0] = '\0';
    return fail(w, EEXIST);
}

bool writeWholeFileBytes(WholeFileWrite& w, const void* bytes, size_t count) {
    if (w.error || !w.file) return false;
    if (count == 0) return true;
    if (std::fwrite(bytes, 1, count, w.file) == count) return true;
    return fail(w, errno);
}

bool commitWholeFile(WholeFileWrite& w) {
    if (!w.file) return fail(w, EBADF);
    if (!w.error && std::fflush(w.file) != 0) fail(w, errno);
    if (!w.error && std::ferror(w.file)) fail(w, EIO);
    if (!w.error && w.durable && !w.inPlace && fsync(fileno(w.file)) != 0) fail(w, errno);
    if (std::fclose(w.file) != 0 && !w.error) fail(w, errno);
    w.file = nullptr;
    if (w.inPlace) return !w.error;
    if (!w.error && std::rename(w.temporary.data(), w.target.data()) != 0) fail(w, errno);
    if (w.error) {
        unlink(w.temporary.data());
        w.temporary[0] = '\0';
        return false;
    }
    w.temporary[0] = '\0';
    return true;
}

void discardWholeFile(WholeFileWrite& w) {
    if (w.file) std::fclose(w.file);
    w.file = nullptr;
    if (!w.inPlace && w.temporary[0]) unlink(w.temporary.data());
    w.temporary[0] = '\0';
}

} // namespace platform
