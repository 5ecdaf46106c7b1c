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
    assets::UniformTable table = assets::read_uniforms_from_shader(path.c_str(), assets::UniformTable{});
    table = assets::read_uniforms_from_shader(path.c_str(), table);
    if (table.count < 0 || table.count > assets::MaxUniforms) std::abort();
    for (int k = 0; k < table.count; ++k)
        if (std::memchr(table.names[size_t(k)].data(), 0, assets::UniformTextBytes) == nullptr ||
            std::memchr(table.types[size_t(k)].data(), 0, assets::UniformTextBytes) == nullptr)
            std::abort();

    std::string token(reinterpret_cast<const char*>(data), size < 600 ? size : 600);
    token = token.c_str(); // up to the first zero, as a token is
    table = assets::addUniformNames(token.c_str(), assets::UniformTable{});
    if (table.count < 0 || table.count > assets::MaxUniforms) std::abort();
    assets::readSourceFile(path.c_str(), assets::SourceBuffer::Fragment);
    return 0;
}
