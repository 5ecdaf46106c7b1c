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
    // Runs in `folder` (the production root unless named); a hang ends after a minute with status 124.
    static RunResult run(const std::string& args, const std::string& environment = "SDL_VIDEODRIVER=offscreen",
                         const std::string& folder = "") {
        const std::string out = *root + "/stdout.txt", err = *root + "/stderr.txt";
        const std::string command = "cd " + (folder.empty() ? *root : folder) + " && env " + environment +
                                    " DEMOPLAY_MESSAGE_BOXES=stderr timeout 60 " DEMOPLAY_BINARY_DIR
                                    "/src/app/demoplay " + args + " >" + out + " 2>" + err + " </dev/null";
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

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each command line with its status and its first line on standard error.
TEST_F(Program, ExitStatusesAndMessages) {
    // Without a display: no dialog waiting unseen on the offscreen fallback, but
    // the windowed path's line and status. The private runtime folder keeps the
    // display library's own complaint about a missing one off the first line.
    const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=" + *root;
    const char* const noDisplayLine = "platform: no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset?)";
    struct Case {
        std::string args;
        std::string environment;
        int status;
        const char* firstStderrLine; // exactly
        const char* stdoutText;      // null: anything
    };
    const Case cases[] = {
        {"--bogus", "", 2, "demoplay: unknown option '--bogus' (try --help)", ""},
        {"--mode 12", "", 2, "demoplay: --mode '12': expected WIDTHxHEIGHT, e.g. 1280x720", ""},
        {"--mode 100000x100000", "", 2, "demoplay: --mode '100000x100000': at most 16384 on a side", ""},
        {"--mode=1280x720 --fps 30", "", 2, "demoplay: --fps goes with --export or --frames", ""},
        {"--headless --out f.png --at 1e9", "", 2, "demoplay: --at '1e9': at most 2000000 seconds", ""},
        {"--export a.mp4 --fps 29.97.1", "", 2,
         "demoplay: --fps '29.97.1': expected frames per second: 60, 29.97 or 30000/1001", ""},
        {"-- --windowed", "", 2,
         "demoplay: unexpected argument '--windowed': the player takes options only (try --help)", ""},
        {"--data /nonexistent/production --windowed", "", 1,
         "demoplay: /nonexistent/production: cannot change into it: No such file or directory", ""},
        {"--headless --out /nonexistent/dir/f.png", "SDL_VIDEODRIVER=offscreen", 1, nullptr, nullptr},
        {"--windowed --mode 320x200", noDisplay, 255, noDisplayLine, ""},
        {"", noDisplay, 255, noDisplayLine, ""},
        {"--mode 320x200", noDisplay, 255, noDisplayLine, ""},
        {"--version", "", 0, "", "demoplay 0.1.0\n"},
        {"-V", "", 0, "", "demoplay 0.1.0\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args, c.environment);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (c.firstStderrLine) {
            EXPECT_EQ(firstLine(r.err), c.firstStderrLine) << c.args << "\n" << r.err;
        }
        if (c.stdoutText) {
            EXPECT_EQ(r.out, c.stdoutText) << c.args;
        }
    }
    for (const char* help : {"--help", "-h", "--windowed --help"}) {
        const RunResult r = run(help, "");
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "") << help;
        EXPECT_EQ(r.out.rfind("usage: demoplay", 0), 0u) << help;
        EXPECT_NE(r.out.find("--headless"), std::string::npos);
    }
}

// Outputs are named from the folder the player was started in, not the one
// --data changes into, and the line on standard error gives the whole path.
TEST_F(Program, RelativeOutputsLandInTheStartingFolder) {
    char pattern[] = "/tmp/demoplay-start-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string start = pattern;
    const RunResult r = run("--data " + *root + " --headless --mode 16x9 --out ./shot.png", "SDL_VIDEODRIVER=offscreen",
                            start);
    EXPECT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0;
    EXPECT_TRUE(pngSize(slurp(start + "/shot.png"), w, h)) << "written beside the start, not into the production";
    EXPECT_TRUE(slurp(*root + "/shot.png").empty());
    EXPECT_NE(r.err.find("demoplay: wrote " + start + "/shot.png\n"), std::string::npos) << r.err;
}

TEST_F(Program, QuietLeavesStandardOutputEmpty) {
    const RunResult r = run("--quiet --headless --mode 16x9 --out quiet.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("demoplay: wrote"), std::string::npos) << "standard error is untouched";
    const RunResult bad = run("--quiet --headless --mode 16x9 --out /nonexistent/dir/q.png");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("/nonexistent/dir/q.png"), std::string::npos) << "problems still show";
}

} // namespace
