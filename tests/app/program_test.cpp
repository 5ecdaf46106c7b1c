// The real demoplay executable: exit statuses, what goes to standard output,
// and headless frame capture.
#include "app/production_fixture.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A capture that cannot be written whole (here a file size limit, a full disk
// anywhere: writes past it fail with EFBIG) fails with the system's reason and
// leaves the good picture that was there, and nothing beside it.
TEST_F(Program, ACaptureThatCannotBeWrittenWholeLeavesTheGoodPictureThere) {
    const std::string folder = *root + "/limited";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(run("--headless --mode 16x9 --out " + folder + "/f.png").status, 0);
    const std::string good = slurp(folder + "/f.png");
    ASSERT_FALSE(good.empty());
    // 1 block of 512 bytes: far less than a 1280x720 frame needs.
    const std::string err = *root + "/limited.err";
    const int raw = std::system(("cd " + *root + " && sh -c 'trap \"\" XFSZ; ulimit -f 1; exec \"$@\"' sh env " +
                                 "SDL_VIDEODRIVER=offscreen DEMOPLAY_MESSAGE_BOXES=stderr timeout 60 " +
                                 DEMOPLAY_BINARY_DIR "/src/app/demoplay --headless --mode 1280x720 --out " + folder +
                                 "/f.png >/dev/null 2>" + err + " </dev/null")
                                    .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_NE(slurp(err).find("demoplay: " + folder +
                              "/f.png: cannot write it: File too large; the file there is left as it was"),
              std::string::npos)
        << slurp(err);
    EXPECT_EQ(slurp(folder + "/f.png"), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1)
        << "no temporary left beside it";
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
    // the windowed path's line and status, with or without a runtime folder (with
    // none, no display library gets to print a complaint of its own first).
    const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=" + *root;
    const std::string noRuntimeFolder = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR";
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
        {"--data /tmp --sources /tmp --windowed", "", 2,
         "demoplay: --sources /tmp: /tmp has no build record; build it with demotool build /tmp -o /tmp", ""},
        {"--headless --out f.png --sources /tmp", "", 2, "demoplay: --sources does not go with --headless", ""},
        {"--windowed --mode 320x200", noDisplay, 255, noDisplayLine, ""},
        {"", noDisplay, 255, noDisplayLine, ""},
        {"--mode 320x200", noDisplay, 255, noDisplayLine, ""},
        {"--windowed", noRuntimeFolder, 255, noDisplayLine, ""},
        {"", noRuntimeFolder, 255, noDisplayLine, ""},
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
    EXPECT_EQ(r.err.find("audio: output"), std::string::npos) << "a capture's silence is by design, not news";
    const RunResult bad = run("--quiet --headless --mode 16x9 --out /nonexistent/dir/q.png");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("/nonexistent/dir/q.png"), std::string::npos) << "problems still show";
}

} // namespace

namespace {

// FIFOs, devices and oversized (sparse) files in place of every file the
// player reads: each is refused with one line naming it, nothing blocks, and
// the frame is still drawn.
TEST(SpecialFiles, InPlaceOfEveryFileAreRefusedWithoutBlocking) {
    const std::string root = app_test::makeTinyProduction();
    const std::string data = root + "/data/";
    const std::string manifest = "textures 2 data/fifo.png data/zero.png\nmodels 4 data/fifo.e3d data/zero.H "
                                 "data/big.H data/folder.e3d\nshaders 1 data/fifo.vert data/zero.frag\nmusic data/fifo.ogg\n";
    app_test::writeFile(data + "data.txt", manifest.data(), manifest.size());
    std::remove((data + "loading.png").c_str());
    for (const char* fifo : {"loading.png", "fifo.png", "fifo.e3d", "fifo.vert", "fifo.ogg"})
        ASSERT_EQ(mkfifo((data + fifo).c_str(), 0644), 0) << fifo;
    for (const char* zero : {"zero.png", "zero.H", "zero.frag"})
        ASSERT_EQ(symlink("/dev/zero", (data + zero).c_str()), 0) << zero;
    ASSERT_EQ(mkdir((data + "folder.e3d").c_str(), 0755), 0);
    // 2 GB that take no disk: refused by their size before a byte is read.
    std::remove((data + "demo.exp").c_str());
    for (const char* big : {"demo.exp", "big.H"}) {
        FILE* f = std::fopen((data + big).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(2048) << 20), 0);
        std::fclose(f);
    }
    const std::string command = "cd " + root + " && timeout 120 env SDL_VIDEODRIVER=offscreen DEMOPLAY_MESSAGE_BOXES=stderr " +
                                DEMOPLAY_BINARY_DIR "/src/app/demoplay --data . --headless --mode 32x18 --out f.png 2>err.txt"
                                " >/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    const std::string err = slurp(root + "/err.txt");
    ASSERT_TRUE(WIFEXITED(raw)) << err;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "timeout's 124 means something blocked\n" << err;
    const struct { const char* file; const char* said; } lines[] = {
        {"data/loading.png", "is a FIFO, not a regular file"},
        {"data/fifo.png", "is a FIFO, not a regular file"},
        {"data/zero.png", "is a character device, not a regular file"},
        {"data/fifo.e3d", "is a FIFO, not a regular file"},
        {"data/zero.H", "is a character device, not a regular file"},
        {"data/big.H", "larger than 256 MiB (2048 MiB)"},
        {"data/folder.e3d", "is a folder, not a regular file"}, // was "larger than 64 MiB"
        {"data/fifo.vert", "is a FIFO, not a regular file"},
        {"data/zero.frag", "is a character device, not a regular file"},
        {"data/fifo.ogg", "not a regular file"},
        {"data/demo.exp", "larger than 256 MiB (2048 MiB)"},
    };
    for (const auto& l : lines) {
        const size_t at = err.find(std::string(": ") + l.file + ": ");
        ASSERT_NE(at, std::string::npos) << l.file << "\n" << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(l.said), std::string::npos) << line;
    }
    EXPECT_FALSE(slurp(root + "/f.png").empty()) << "the frame is drawn all the same";

    // A device as the manifest would be read for ever.
    std::remove((data + "data.txt").c_str());
    ASSERT_EQ(symlink("/dev/zero", (data + "data.txt").c_str()), 0);
    ASSERT_EQ(std::system(command.c_str()) >> 8, 0) << slurp(root + "/err.txt");
    EXPECT_NE(slurp(root + "/err.txt").find("assets: data/data.txt: manifest not read: is a character device, not a "
                                            "regular file; nothing loaded"),
              std::string::npos)
        << slurp(root + "/err.txt");
}

} // namespace

namespace {

// SIGTERM and SIGHUP while a headless capture loads: the window system's own
// handler only posted a quit event that nothing there reads, so the capture
// went on to the end. Now the player ends at once with 128 + signal.
TEST(StopSignals, EndAHeadlessCaptureWhileItLoads) {
    const std::string root = app_test::makeTinyProduction();
    // Loading that takes a while: the same large picture as four textures.
    std::vector<uint8_t> picture(size_t(4096) * 4096 * 3, 90);
    app::writePng((root + "/data/big.png").c_str(), 4096, 4096, 3, picture.data());
    const std::string manifest = "textures 4 data/big.png data/big.png data/big.png data/big.png\nmodels 0\n"
                                 "shaders 0\nmusic data/missing.ogg\n";
    app_test::writeFile(root + "/data/data.txt", manifest.data(), manifest.size());
    for (int signal : {SIGTERM, SIGHUP}) {
        const std::string err = root + "/capture.err";
        std::remove(err.c_str());
        std::remove((root + "/f.png").c_str());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(root.c_str()) != 0) _exit(99);
            freopen("/dev/null", "w", stdout);
            freopen(err.c_str(), "w", stderr);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            execl(DEMOPLAY_BINARY_DIR "/src/app/demoplay", "demoplay", "--headless", "--mode", "64x36", "--out",
                  "f.png", static_cast<char*>(nullptr));
            _exit(98);
        }
        // The production line comes just before the handlers are put in place,
        // and the four large textures take far longer than the pause to load.
        for (int tries = 0; tries < 1500 && slurp(err).find("playing the production") == std::string::npos; ++tries)
            usleep(10000);
        usleep(100000);
        ASSERT_EQ(kill(pid, signal), 0);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        ASSERT_TRUE(WIFEXITED(raw)) << slurp(err);
        EXPECT_EQ(WEXITSTATUS(raw), 128 + signal) << slurp(err);
        EXPECT_TRUE(slurp(root + "/f.png").empty()) << "no frame after the signal";
    }
}

} // namespace
