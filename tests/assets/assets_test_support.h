// Shared helpers of the assets tests: a scratch folder of real files and the
// GL entry points filled the way the extension loader fills them.
#pragma once
#include "platform/headless_gl.h"
#include "render/gl_api.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace assets_test {

inline void loadEntryPoints() { testing_support::loadGLEntryPoints(); }

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "demoplay-assets-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a scratch folder";
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        return writeBytes(name, std::vector<unsigned char>(text.begin(), text.end()));
    }
    std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes) const {
        const std::string full = file(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::FILE* f = std::fopen(full.c_str(), "wb");
        EXPECT_NE(f, nullptr) << full;
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return full;
    }

private:
    std::filesystem::path path_;
};

// Runs with the working folder changed, as the player runs inside its production folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

} // namespace assets_test
