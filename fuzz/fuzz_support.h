// Shared by the harnesses: a scratch folder for inputs that readers only take
// as files, and a headless GL context for the readers that upload to GL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/headless_gl.h"

namespace fuzzing {

// One input's model work, as a production's budget of its own: an input may ask
// for seconds of admitted work (a weld of every corner pair, voxel worms), and
// this build runs a record about 16 times slower than a release one, so such
// an input would count as a hang. About 0.5 s in a release build.
inline constexpr int64_t HarnessModelWork = 250'000'000;

// A private folder, made once per process and made the working folder, so
// relative paths a hostile manifest names stay inside it.
// Removed when the process ends normally.
inline const std::string& scratchFolder() {
    struct Folder {
        std::string path;
        Folder() {
            char pattern[] = "/tmp/demoplay-fuzz-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made) std::abort();
            path = made;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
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

// Standard error of one input, gathered in memory, then checked: every line
// is a problem line of ours, "<module>: <file>: ...", naming the input's file.
class StderrCheck {
public:
    explicit StderrCheck(const char* fileName) : fileName_(fileName) {
        std::fflush(stderr);
        saved_ = dup(2);
        capture_ = memfd_create("fuzz-stderr", 0);
        if (saved_ < 0 || capture_ < 0 || dup2(capture_, 2) < 0) std::abort();
    }
    ~StderrCheck() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        char block[4096];
        ssize_t got;
        lseek(capture_, 0, SEEK_SET);
        while ((got = read(capture_, block, sizeof block)) > 0) text.append(block, size_t(got));
        close(capture_);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            check(text.substr(start, end - start));
            start = end + 1;
        }
    }

private:
    void check(const std::string& line) const {
        static const char* const tags[] = {"models: ", "assets: ", "timeline: ", "audio: ", "scene: "};
        bool tagged = false;
        for (const char* tag : tags) tagged = tagged || line.rfind(tag, 0) == 0;
        if (tagged && line.find(fileName_) != std::string::npos) return;
        std::fprintf(stderr, "fuzz: problem line without a module tag or the file name %s:\n%s\n", fileName_,
                     line.c_str());
        std::abort();
    }
    const char* fileName_;
    int saved_ = -1;
    int capture_ = -1;
};

} // namespace fuzzing
