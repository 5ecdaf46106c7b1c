// The real demoplay executable: exit statuses, what goes to standard output,
// and headless frame capture.
#include "app/production_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() { root = new std::string(app_test::makeTinyProduction()); }
    static RunResult run(const std::string& args, const std::string& environment = "SDL_VIDEODRIVER=offscreen") {
        const std::string out = *root + "/stdout.txt", err = *root + "/stderr.txt";
        const std::string command = "cd " + *root + " && env " + environment + " DEMOPLAY_MESSAGE_BOXES=stderr " +
                                    DEMOPLAY_BINARY_DIR "/src/app/demoplay " + args + " >" + out + " 2>" + err +
                                    " </dev/null";
        const int raw = std::system(command.c_str());
        return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }
    static std::string* root;
};
std::string* Program::root = nullptr;

// Width and height from a PNG's header chunk.
bool pngSize(const std::string& bytes, int& width, int& height) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return false;
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    width = static_cast<int>(be32(16));
    height = static_cast<int>(be32(20));
    return true;
}

TEST_F(Program, HeadlessWritesAFrameOfTheRequestedSizeAndOnlyTheLoadingTextOnStandardOutput) {
    const struct { const char* mode; int w, h; const char* at; } cases[] = {{"64x36", 64, 36, "0"},
                                                                           {"33x17", 33, 17, "2.5"}};
    for (const auto& c : cases) {
        std::remove((*root + "/f.png").c_str());
        const RunResult r = run(std::string("--headless --mode ") + c.mode + " --at " + c.at + " --out f.png");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, app_test::tinyProductionStdout());
        int w = 0, h = 0;
        ASSERT_TRUE(pngSize(slurp(*root + "/f.png"), w, h)) << c.mode;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // What we add goes to standard error, one tagged line each.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find(": "), std::string::npos) << "untagged line: " << line;
    }
}

TEST_F(Program, AQuitClipBeforeTheFrameIsAFailedCaptureNotASilentSuccess) {
    const std::string quitting = app_test::makeTinyProduction();
    struct {
        int32_t sceneCount = 0, clipCount = 1, paramCount = 0, kind = 3, layer = 0;
        float start = 0.0f, end = 1000.0f / 180000.0f; // the first second of music
    } project;
    static_assert(sizeof project == 28);
    app_test::writeFile(quitting + "/data/demo.exp", &project, sizeof project);
    const RunResult r = run("--data " + quitting + " --headless --mode 16x9 --at 0.5 --out " + quitting + "/q.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("q.png: the production ended (a quit clip) before the frame was drawn"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, app_test::tinyProductionStdout()) << "standard output is flushed before the exit";
    EXPECT_TRUE(slurp(quitting + "/q.png").empty());
    // After the quit clip the production is over: nothing is drawn, and the end time is said.
    const RunResult later = run("--data " + quitting + " --headless --mode 16x9 --at 2 --out " + quitting + "/q.png");
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.err.find("q.png: the production ended (a quit clip) before the frame was drawn: it ends at 0.001 s"),
              std::string::npos)
        << later.err;
    EXPECT_TRUE(slurp(quitting + "/q.png").empty());
}

TEST_F(Program, DataOptionChangesIntoTheProductionRoot) {
    const RunResult r = run("--data " + *root + " --headless --mode 16x9 --out " + *root + "/g.png", "SDL_VIDEODRIVER=offscreen");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, app_test::tinyProductionStdout()) << "the manifest was found through --data";
}

TEST_F(Program, ExitStatusesAndMessages) {
    struct Case {
        const char* args;
        const char* environment;
        int status;
        const char* stderrPart;
        const char* stdoutText; // null: anything
    };
    const Case cases[] = {
        {"--bogus", "", 2, "demoplay: unknown option '--bogus'", ""},
        {"--mode 12", "", 2, "expected WIDTHxHEIGHT", ""},
        {"--data /nonexistent/production --windowed", "", 1, "/nonexistent/production: cannot change into it", ""},
        {"--headless --out /nonexistent/dir/f.png", "SDL_VIDEODRIVER=offscreen", 1,
         "/nonexistent/dir/f.png: cannot open for writing", nullptr},
        // No display at all: the window class cannot be had.
        {"--windowed --mode 320x200", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", 255,
         "demoplay: Error: Error Registering Window Class!", ""},
        {"--version", "", 0, "", "demoplay 0.1.0\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args, c.environment);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.stderrPart), std::string::npos) << c.args << "\n" << r.err;
        if (c.stdoutText) {
            EXPECT_EQ(r.out, c.stdoutText) << c.args;
        }
    }
    const RunResult help = run("--help", "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
}

} // namespace
