// Shared by the editor's exactness tests: tools run from the build, the
// session's frame drawn headless, and a fresh player's capture to compare it with.
#pragma once
#include "support/files.h"
#include "app/headless.h"
#include "app/png_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace app_test {

inline const std::string editorBinaryDir = DEMOPLAY_BINARY_DIR;
inline constexpr int EditorFrameWidth = 160;
inline constexpr int EditorFrameHeight = 90;
// The test's scratch folder: tool logs and pictures go there.
inline std::string editorRoot;

// Runs a shell command, its standard error appended to ROOT/tools.log; its status.
inline int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>>'" + editorRoot + "/tools.log'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frame this process draws at `seconds` (after the warm-up frame before it), as PNG bytes.
inline std::string framePng(double seconds, const std::string& name) {
    std::vector<uint8_t> rgb(size_t(EditorFrameWidth) * EditorFrameHeight * 3);
    EXPECT_TRUE(app::renderHeadlessFrame(app::warmUpMs(seconds), rgb.data(), rgb.size()));
    EXPECT_TRUE(app::renderHeadlessFrame(app::captureMs(seconds), rgb.data(), rgb.size()));
    const std::string png = editorRoot + "/" + name + ".png";
    EXPECT_TRUE(app::writePng(png.c_str(), EditorFrameWidth, EditorFrameHeight, 3, rgb.data()));
    return testing_support::readFile(png);
}

// A fresh player's headless capture of `production` at `seconds`, as PNG bytes.
inline std::string freshCapture(const std::string& production, double seconds) {
    const std::string png = editorRoot + "/fresh.png";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    EXPECT_EQ(run("SDL_AUDIODRIVER=dummy '" + editorBinaryDir + "/src/app/demoplay' --data '" + production +
                  "' --headless --mode " + std::to_string(EditorFrameWidth) + "x" + std::to_string(EditorFrameHeight) +
                  " --at " + at + " --out '" + png + "'"),
              0);
    return testing_support::readFile(png);
}

} // namespace app_test
