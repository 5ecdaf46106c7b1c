// Harness: the binary project reader, then the writer and a second read of
// what it wrote, which must give the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "timeline/project_file.h"

namespace {
// Every problem line is one line naming the file it came from.
void checkLine(void* name, const char* line) {
    if (std::strchr(line, '\n') || !std::strstr(line, static_cast<const char*>(name))) {
        std::fprintf(stderr, "fuzz: problem line without its file name: %s\n", line);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    timeline::loadProjectBytes(data, size, "fuzz.exp", {checkLine, const_cast<char*>("fuzz.exp")});
    const std::vector<uint8_t> first = timeline::writeProject();
    if (!timeline::loadProjectBytes(first.data(), first.size(), "rewritten.exp", {checkLine, const_cast<char*>("rewritten.exp")}))
        std::abort();
    const std::vector<uint8_t> second = timeline::writeProject();
    if (first != second) std::abort();
    return 0;
}
