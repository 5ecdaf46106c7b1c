// platform/file_read: non-blocking open, regular files only, size caps.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Names the refused type for the reason text. Regular files never get here, so the last line
// covers whatever type is left.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// Picks the unit from the cap, not from the file's size. Caps of 1 MiB and up are printed in whole
// MiB, rounded down by the shift: a cap of 67108864 with a size of 2147483648 gives "larger than
// 64 MiB (2048 MiB)". Smaller caps print exact bytes.
void describeSize(char* out, size_t capacity, size_t maxBytes, long long size) {
    if (maxBytes >= (size_t(1) << 20))
        std::snprintf(out, capacity, "larger than %zu MiB (%lld MiB)", maxBytes >> 20, size >> 20);
    else
        std::snprintf(out, capacity, "larger than %zu bytes (%lld bytes)", maxBytes, size);
}

// The checked descriptor, or -1 with result filled in.
int openChecked(const char* path, size_t maxBytes, FileReadResult& result) {
    result = FileReadResult{};
    // The type can only be checked once the file is open, so the open itself must not wait or have
    // side effects: O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Failed;
        result.error = errno;
        std::snprintf(result.reason, sizeof result.reason, "cannot open (%s)", std::strerror(errno));
        return -1;
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the checks hold for the file that was opened even if
    // the path is replaced meanwhile. On failure the status is still Failed from the reset above.
    if (fstat(fd, &info) != 0) {
        std::snprintf(result.reason, sizeof result.reason, "cannot read (%s)", std::strerror(errno));
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = FileReadStatus::NotRegular;
        std::snprintf(result.reason, sizeof result.reason, "is %s, not a regular file", kindOf(info.st_mode));
        close(fd);
        return -1;
    }
    // A file of exactly maxBytes passes.
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        describeSize(result.reason, sizeof result.reason, maxBytes, static_cast<long long>(info.st_size));
        close(fd);
        return -1;
    }
    // Regular files never block; reads are plain from here.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the caller owns the descriptor; each failure above has closed it.
    result.status = FileReadStatus::Ok;
    return fd;
}

} // namespace

// Refusals by type or size leave error at 0, so they give the reason.
const char* FileReadResult::detail() const { return error ? std::strerror(error) : reason; }

FileReadResult readWholeFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FileReadResult result;
    const int fd = openChecked(path, maxBytes, result);
    if (fd < 0) return result;
    struct stat info {};
    // Only saves reallocations. The loop below reads to the end whatever size is reported.
    if (fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        // A signal interrupted the read before any data came, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.status = FileReadStatus::Failed;
            result.error = errno;
            std::snprintf(result.reason, sizeof result.reason, "cannot read (%s)", std::strerror(errno));
            break;
        }
        if (got == 0) break;
        // Tested before the block is appended, so bytes never exceeds the cap. With a cap of
        // 100000, a first block of 65536 fits, but a second of 40000 would make 105536 and ends
        // the read.
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) { // it grew while read
            result.status = FileReadStatus::TooLarge;
            describeSize(result.reason, sizeof result.reason, maxBytes,
                         static_cast<long long>(bytes.size() + static_cast<size_t>(got)));
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    close(fd);
    if (!result.ok()) {
        // clear() keeps the capacity, so shrink_to_fit() asks for the memory back as well.
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

std::FILE* openRegularFile(const char* path, size_t maxBytes, FileReadResult& result) {
    const int fd = openChecked(path, maxBytes, result);
    if (fd < 0) return nullptr;
    // On success the stream takes over the descriptor and fclose closes both; on failure it is
    // still ours to close.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        result.status = FileReadStatus::Failed;
        std::snprintf(result.reason, sizeof result.reason, "cannot open (%s)", std::strerror(errno));
        close(fd);
    }
    return file;
}

} // namespace platform
