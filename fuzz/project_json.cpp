// Harness: the project JSON compiler; what it accepts must survive a round
// trip through the JSON form and the binary form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "timeline/project_file.h"
#include "timeline/project_json.h"

namespace {
void discard(void*, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!timeline::projectFromJson(text, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> binary = timeline::writeProject();
    const std::string json = timeline::projectToJson();
    if (!timeline::projectFromJson(json, error)) std::abort();
    if (timeline::writeProject() != binary) std::abort();
    if (!timeline::loadProjectBytes(binary.data(), binary.size(), "compiled.exp", {discard, nullptr})) std::abort();
    if (timeline::projectToJson() != json) std::abort();
    return 0;
}
