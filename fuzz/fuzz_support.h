// Shared by the harnesses: a scratch folder for inputs that readers only take
// as files, and a headless GL context for the readers that upload to GL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/headless_gl.h"

namespace fuzzing {

// A private folder, made once per process and made the working folder, so
// relative paths a hostile manifest names stay inside it.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/demoplay-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        return std::string(made);
    }();
    return folder;
}

// Writes bytes to name inside the scratch folder; returns the full path.
inline std::string writeScratchFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

// A small context, made once; the harness cannot run without one.
inline void ensureHeadlessGL() {
    static platform::HeadlessGL gl;
    if (gl.context) return;
    if (!platform::createHeadlessGL(gl, 64, 64)) std::abort();
}

} // namespace fuzzing
