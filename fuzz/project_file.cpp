// Harness: the binary project reader, then the writer and a second read of
// what it wrote, which must give the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "timeline/project_file.h"

namespace {
void discard(void*, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const timeline::ProblemSink quiet{discard, nullptr};
    timeline::loadProjectBytes(data, size, "fuzz.exp", quiet);
    const std::vector<uint8_t> first = timeline::writeProject();
    if (!timeline::loadProjectBytes(first.data(), first.size(), "rewritten.exp", quiet)) std::abort();
    const std::vector<uint8_t> second = timeline::writeProject();
    if (first != second) std::abort();
    return 0;
}
