// A tiny production in a fresh temporary folder: an empty project, a manifest
// with no assets and a missing music file, and a small loading picture.
#pragma once
#include "app/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace app_test {

inline void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    std::fclose(f);
}

// Returns the production root (the folder holding data/).
inline std::string makeTinyProduction() {
    char pattern[] = "/tmp/demoplay-app-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) return {};
    const std::string data = std::string(root) + "/data";
    mkdir(data.c_str(), 0755);
    const std::string manifest = "textures 0\nmodels 0\nshaders 0\nmusic data/missing.ogg\n";
    writeFile(data + "/data.txt", manifest.data(), manifest.size());
    const int32_t project[2] = {0, 0}; // no scenes, no clips
    writeFile(data + "/demo.exp", project, sizeof project);
    std::vector<uint8_t> picture(16 * 9 * 3, 200);
    app::writePng((data + "/loading.png").c_str(), 16, 9, 3, picture.data());
    return root;
}

// What the manifest above prints on standard output, exactly.
inline const char* tinyProductionStdout() {
    return "Texture names loaded...\n"
           "\n---------------------\nModels in data.txt: 0\n"
           "\n---------------------\nShaders in data.txt: 0\n";
}

} // namespace app_test
