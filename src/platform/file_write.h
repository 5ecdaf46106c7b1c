// platform/file_write: the one way a file is written whole. The bytes go to a
// new temporary file beside the target (the same folder, a hidden name of its
// own), which takes the target's place in one rename only once every byte is
// written and the file is flushed and closed without an error. On any failure,
// or when the writer gives up (a stop signal), the temporary is removed and
// the target is exactly as it was: a full disk never leaves half a file where
// a good one stood.
//
// A target that exists and is not a regular file (a device such as /dev/null
// or /dev/full, a FIFO) is written in place: there is no file to replace, and
// nothing may be made beside it. A target that is a folder is refused before
// anything is made. A symbolic link to a file is followed: the file it names
// is replaced, the link stays.
#pragma once
#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>

namespace platform {

struct WholeFileWrite {
    std::FILE* file = nullptr; // write through writeWholeFileBytes (or stdio, then check the result)
    int error = 0;             // errno of the first failure, 0 while all went well
    bool inPlace = false;      // the target is not a regular file: written directly
    bool replaces = false;     // a regular file stood at the target when the write began
    bool durable = true;
    std::array<char, PATH_MAX> target{};
    std::array<char, PATH_MAX> temporary{}; // empty when in place
};

// Opens the temporary (or, in place, the target). `durable`: the file is
// synced to the disk before it takes the target's place (single files worth
// the wait; not every frame of a sequence). False with `error` set.
bool openWholeFile(WholeFileWrite& write, const char* path, bool durable = true);
// fwrite that keeps the first failure's errno in `error`. False once any write failed.
bool writeWholeFileBytes(WholeFileWrite& write, const void* bytes, size_t count);
// Flushes, syncs when durable, closes and renames over the target. False with
// `error` set when any step (or any write before) failed; the temporary is
// then gone and the target as it was.
bool commitWholeFile(WholeFileWrite& write);
// Gives up: closes and removes the temporary; the target stays as it was.
void discardWholeFile(WholeFileWrite& write);

} // namespace platform
