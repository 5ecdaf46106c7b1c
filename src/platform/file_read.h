// platform/file_read: the one way a reader opens a file that may come from
// anyone. The open never blocks (a FIFO in place of a file would wait for a
// writer for ever), anything but a regular file is refused (a device such as
// /dev/zero never ends, a folder has no bytes), and a size above the reader's
// cap is refused before a byte is read; should the file grow while it is read,
// reading stops at the cap and the file is refused all the same.
//
// Reasons are short texts for the reader's own tagged line, e.g.
// "is a FIFO, not a regular file" or "larger than 64 MiB (2048 MiB)".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace platform {

enum class FileReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Failed;
    char reason[128] = {};
    // What the reason says after "cannot open" or "cannot read", the system's error text; else the reason.
    const char* detail() const;
    int error = 0; // errno of a failed open or read
    bool ok() const { return status == FileReadStatus::Ok; }
};

// The whole file into bytes (cleared first, left empty on failure).
FileReadResult readWholeFile(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes);
// The file opened for reading under the same rule, or null with the reason;
// the caller reads and closes it.
std::FILE* openRegularFile(const char* path, size_t maxBytes, FileReadResult& result);

} // namespace platform
