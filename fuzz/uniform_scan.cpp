// Harness: uniform discovery over a source file (the scan reads files only),
// twice into one table so the second scan meets a partly filled one, and the
// name splitter on its own over the same text as one token.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/shader_programs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeScratchFile("scan.frag", data, size);
    {
        fuzzing::StderrCheck lines("scan.frag");
        assets::UniformTable table = assets::read_uniforms_from_shader(path.c_str(), assets::UniformTable{});
        table = assets::read_uniforms_from_shader(path.c_str(), table);
        if (table.count < 0 || table.count > assets::MaxUniforms) std::abort();
        for (int k = 0; k < table.count; ++k)
            if (std::memchr(table.names[size_t(k)].data(), 0, assets::UniformTextBytes) == nullptr ||
                std::memchr(table.types[size_t(k)].data(), 0, assets::UniformTextBytes) == nullptr)
                std::abort();
        assets::readSourceFile(path.c_str(), assets::SourceBuffer::Fragment);
    }
    // The first run of non-space bytes as one token, as the scan hands them over.
    size_t end = 0;
    while (end < size && end < size_t(assets::MaxTokenLength) && data[end] > ' ') ++end;
    const std::string token(reinterpret_cast<const char*>(data), end);
    const assets::UniformTable alone = assets::addUniformNames(token.c_str(), assets::UniformTable{});
    if (alone.count < 0 || alone.count > assets::MaxUniforms) std::abort();
    return 0;
}
