// The player's --watch over a real production made by demotool new and
// demotool build: edits of a shader, a model recipe, the project and a texture
// reload to exactly the frame a fresh start captures at the same position; a
// broken shader is refused and the running picture kept; a refused file stays
// refused through unrelated saves; the decision comes from the problem list
// (not from other threads' lines, not fooled by a load that reads nothing); a
// refusal leaves GL state, render targets and the next frames as they were;
// other files written beside the loaded ones do not hold a reload back and a
// save during a reload is reloaded; a file written in three steps reloads
// once; reloads leave GL objects and memory where one load leaves them.
#include "support/files.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "app/png_file.h"
#include "app/reload_status.h"
#include "app/watch.h"
#include "audio/music_stream.h"
#include "platform/file_watch.h"
#include "platform/problems.h"
#include "render/render_targets.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string binaryDir = DEMOPLAY_BINARY_DIR;
inline constexpr int Width = 192;
inline constexpr int Height = 108;
inline constexpr double At = 6.5; // seconds of music: inside the starter's only scene clip

std::string root;   // temporary folder
std::string source; // demotool new's folder
std::string out;    // the production

using testing_support::readFile;
using testing_support::replaceIn;
using testing_support::writeFile;

int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>>'" + root + "/tools.log'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int build() { return run("'" + binaryDir + "/tools/demotool' build '" + source + "' -o '" + out + "'"); }

// The frame as the player's headless capture makes it: one frame 1/60 s before, then the frame.
std::vector<uint8_t> frameAt(double seconds) {
    std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
    EXPECT_TRUE(app::renderHeadlessFrame(app::warmUpMs(seconds), rgb.data(), rgb.size()));
    EXPECT_TRUE(app::renderHeadlessFrame(app::captureMs(seconds), rgb.data(), rgb.size()));
    return rgb;
}

// A fresh start of the player on the same files, captured at the same position, as PNG bytes.
std::string freshCapture(double seconds) {
    const std::string png = root + "/fresh.png";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    EXPECT_EQ(run("SDL_AUDIODRIVER=dummy '" + binaryDir + "/src/app/demoplay' --data '" + out +
                  "' --headless --mode " + std::to_string(Width) + "x" + std::to_string(Height) + " --at " + at +
                  " --out '" + png + "'"),
              0);
    return readFile(png);
}

// PNG bytes of a frame, written the way the capture writes them.
std::string asPng(const std::vector<uint8_t>& rgb) {
    const std::string png = root + "/reloaded.png";
    EXPECT_TRUE(app::writePng(png.c_str(), Width, Height, 3, rgb.data()));
    return readFile(png);
}

// Renders frames (the watcher runs in each) until `done`, for at most 30 s.
bool renderUntil(const std::function<bool()>& done) {
    std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        app::renderHeadlessFrame(app::captureMs(At), rgb.data(), rgb.size());
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The first problem that refused the last attempt, as "FILE: PLACE: MESSAGE".
std::string firstRefusal() {
    char text[1024] = "";
    if (app::reloadStatus.problems.count > 0)
        platform::formatProblem(app::reloadStatus.problems.problems[0], text, int(sizeof text));
    return text;
}

bool waitForRefusal() {
    const int before = app::reloadStatus.refusals;
    return renderUntil([&] { return app::reloadStatus.refusals > before; });
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool waitForReload() {
    const int before = app::reloadStatus.reloads;
    return renderUntil([&] { return app::reloadStatus.reloads > before; });
}

class Watch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/demoplay-watch-XXXXXX";
        root = mkdtemp(pattern);
        source = root + "/source";
        out = root + "/production";
        ASSERT_EQ(run("'" + binaryDir + "/tools/demotool' new '" + source + "'"), 0);
        ASSERT_EQ(build(), 0) << readFile(root + "/tools.log");
        ASSERT_EQ(chdir(out.c_str()), 0);
        ASSERT_TRUE(app::startWatching());
        ASSERT_TRUE(app::beginHeadless(Width, Height));
        frameAt(At); // the first load
        frameAt(At); // the watcher arms on the frame after it
    }
    static void TearDownTestSuite() {
        app::endHeadless();
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

TEST_F(Watch, EditsReloadToTheFrameOfAFreshStart) {
    struct Edit {
        const char* name;
        const char* file; // in the source folder
        const char* from;
        const char* to;
    };
    const Edit edits[] = {
        {"shader", "shaders/shiny.frag", "glow * 0.35", "glow * 0.9"},
        {"model recipe", "models/knot.json", "\"tubeRadius\": 0.55", "\"tubeRadius\": 0.3"},
        {"project", "project/demo.json", "[[0, 9], [1, 6]]", "[[0, 5], [1, 4]]"},
        {"texture", "textures/textures.txt", "seed=4", "seed=9 scale=6"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string before = asPng(frameAt(At));
        replaceIn(source + "/" + edit.file, edit.from, edit.to);
        ASSERT_EQ(build(), 0) << readFile(root + "/tools.log");
        ASSERT_TRUE(waitForReload()) << "no reload seen";
        EXPECT_EQ(app::reloadStatus.problems.count, 0);
        const std::string reloaded = asPng(frameAt(At));
        EXPECT_NE(reloaded, before) << "the edit should show";
        EXPECT_TRUE(reloaded == freshCapture(At)) << "the reloaded frame differs from a fresh start's";
    }
}

// The music keeps its stream when its file did not change, and its position
// and pause state across a reload; a new score is a new stream.
TEST_F(Watch, MusicKeepsItsStreamPositionAndPause) {
    audio::MusicStream& music = *audio::musicStream;
    ASSERT_EQ(audio::musicDurationMs(music), 18000);
    const void* stream = music.stream;
    audio::setMusicTimeMs(music, 7250);
    audio::toggleMusicPause(music);
    ASSERT_TRUE(audio::musicPaused(music));
    ASSERT_TRUE(app::reloadProduction({}));
    EXPECT_EQ(music.stream, stream) << "the music file did not change: the stream is kept";
    EXPECT_TRUE(audio::musicPaused(music));
    EXPECT_EQ(audio::musicTimeMs(music), 7250);

    replaceIn(source + "/music/score.txt", "song a b a b a b a b end", "song a b a b end");
    ASSERT_EQ(build(), 0) << readFile(root + "/tools.log");
    std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
    const int before = app::reloadStatus.reloads;
    for (int i = 0; i < 3000 && app::reloadStatus.reloads == before; ++i) {
        app::reloadWhenChanged(); // the clock stands still while paused; no frame moves it
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(app::reloadStatus.reloads, before);
    EXPECT_EQ(audio::musicDurationMs(music), 10000) << "the new score's music plays";
    EXPECT_TRUE(audio::musicPaused(music));
    EXPECT_EQ(audio::musicTimeMs(music), 7250);
    audio::toggleMusicPause(music);
}

TEST_F(Watch, BrokenShaderIsRefusedAndTheFixReloads) {
    const std::string frag = source + "/shaders/shiny.frag";
    const std::string good = readFile(frag);
    const std::string running = asPng(frameAt(At));
    const int reloads = app::reloadStatus.reloads;
    writeFile(frag, good + "\nnot glsl (\n");
    ASSERT_EQ(build(), 0);
    ASSERT_TRUE(waitForRefusal()) << "no refusal seen";
    EXPECT_EQ(app::reloadStatus.reloads, reloads);
    EXPECT_STREQ(app::reloadStatus.problems.problems[0].file.data(), "data/shaders/shiny.frag") << firstRefusal();
    EXPECT_TRUE(asPng(frameAt(At)) == running) << "a refused reload must keep the running picture";

    writeFile(frag, good);
    ASSERT_EQ(build(), 0);
    ASSERT_TRUE(waitForReload());
    EXPECT_EQ(app::reloadStatus.problems.count, 0);
    EXPECT_TRUE(asPng(frameAt(At)) == freshCapture(At));
}

// Damaged files saved straight into the production: each is refused with a
// line naming it, the running picture stays, and the good file reloads.
TEST_F(Watch, DamagedFilesAreRefusedAndTheRunningPictureStays) {
    struct Damage {
        const char* file; // in the production
        size_t keep;      // bytes of the good file kept; the rest is replaced by `tail`
        const char* tail;
    };
    const Damage damages[] = {
        {"data/tex/skin.png", 100, ""},                            // a truncated picture
        {"data/models/knot.e3d", 40, ""},                          // a truncated model
        {"data/models/knot.e3d", 0, "\x7f\x12\xee\xc1\xfe\xff\xff\x7f"}, // an unreadable binary
        {"data/demo.exp", 24, ""},                                 // a truncated project
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.file);
        const std::string path = out + "/" + d.file;
        const std::string good = readFile(path);
        const std::string running = asPng(frameAt(At));
        const int reloads = app::reloadStatus.reloads;
        writeFile(path, good.substr(0, d.keep) + d.tail);
        ASSERT_TRUE(waitForRefusal()) << "no refusal seen";
        EXPECT_EQ(app::reloadStatus.reloads, reloads);
        EXPECT_STREQ(app::reloadStatus.problems.problems[0].file.data(), d.file) << firstRefusal();
        EXPECT_TRUE(asPng(frameAt(At)) == running) << "a refused reload must keep the running picture";
        writeFile(path, good);
        ASSERT_TRUE(waitForReload());
        EXPECT_EQ(app::reloadStatus.problems.count, 0);
        EXPECT_TRUE(asPng(frameAt(At)) == running);
    }
}

TEST_F(Watch, AFileWrittenInThreeStepsReloadsOnce) {
    const std::string vert = out + "/data/shaders/shiny.vert";
    // Other bytes than the loaded ones: the same bytes saved again are no change.
    const std::string text = readFile(vert) + "\n// saved in three steps\n";
    const int reloads = app::reloadStatus.reloads;
    std::thread writer([&] {
        std::ofstream file(vert, std::ios::binary | std::ios::trunc);
        for (size_t step = 0; step < 3; ++step) {
            const size_t from = step * text.size() / 3, to = (step + 1) * text.size() / 3;
            file << text.substr(from, to - from);
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    renderUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500); });
    writer.join();
    renderUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2000); });
    EXPECT_EQ(app::reloadStatus.reloads, reloads + 1);
    EXPECT_EQ(app::reloadStatus.problems.count, 0) << firstRefusal();
    EXPECT_EQ(readFile(vert), text);
}

// A refused file stays refused: a touch of another loaded file, or another
// file saved with new bytes, never installs it; only its own good save does.
TEST_F(Watch, ARefusedFileStaysRefusedUntilItLoadsWithoutAProblem) {
    const std::string frag = out + "/data/shaders/shiny.frag";
    const std::string vert = out + "/data/shaders/shiny.vert";
    const std::string good = readFile(frag);
    const std::string running = asPng(frameAt(At));
    const int reloads = app::reloadStatus.reloads;
    writeFile(frag, good + "\nnot glsl (\n");
    ASSERT_TRUE(waitForRefusal()) << "no refusal seen";
    struct Unrelated {
        const char* name;
        std::function<void()> save;
    };
    const Unrelated saves[] = {
        {"another file touched", [&] { ASSERT_EQ(utimensat(AT_FDCWD, vert.c_str(), nullptr, 0), 0); }},
        {"another file saved with new bytes", [&] { writeFile(vert, readFile(vert) + "\n// saved again\n"); }},
        {"the loading picture saved as it was", [&] { writeFile("data/loading.png", readFile("data/loading.png")); }},
    };
    for (const Unrelated& u : saves) {
        SCOPED_TRACE(u.name);
        u.save();
        ASSERT_TRUE(waitForRefusal()) << "the save should be tried and refused again";
        EXPECT_EQ(app::reloadStatus.reloads, reloads);
        EXPECT_STREQ(app::reloadStatus.problems.problems[0].file.data(), "data/shaders/shiny.frag") << firstRefusal();
        EXPECT_TRUE(asPng(frameAt(At)) == running) << "the picture must stay the running one";
    }
    writeFile(frag, good);
    ASSERT_TRUE(waitForReload());
    EXPECT_EQ(app::reloadStatus.problems.count, 0) << firstRefusal();
    EXPECT_TRUE(asPng(frameAt(At)) == freshCapture(At));
}

// The decision comes from the loaders' problem list, never from text: lines
// of other threads during a reload do not refuse it, and a reload with no
// descriptor to spare (nothing can be read, no temporary file made) is refused.
TEST_F(Watch, TheReloadDecidesFromTheProblemListAlone) {
    std::atomic<bool> talking = true;
    std::thread audioThread([&] {
        while (talking) {
            std::fprintf(stderr, "audio: output: the device played 1000 ms of music in 1100 ms of real time\n");
            platform::reportProblem("audio", "data/music.ogg", "", "a line of another thread");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool allAccepted = true;
    for (int i = 0; i < 5; ++i) allAccepted = app::reloadProduction({}) && allAccepted;
    talking = false;
    audioThread.join();
    EXPECT_TRUE(allAccepted) << firstRefusal();

    const std::string running = asPng(frameAt(At));
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = limit;
    none.rlim_cur = rlim_t(lowestFree); // every descriptor in use: no file opens
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool accepted = app::reloadProduction({});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_FALSE(accepted) << "a load that could read nothing must be refused";
    EXPECT_GT(app::reloadStatus.problems.count, 0);
    EXPECT_TRUE(asPng(frameAt(At)) == running);
    ASSERT_TRUE(app::reloadProduction({})) << firstRefusal();
}

// GL state a frame can leave, with values that no load sets.
void leaveUnusualState() {
    glClearColor(0.8f, 0.1f, 0.6f, 1.0f);
    glViewport(7, 5, Width / 2, Height / 3);
    glColor4f(0.3f, 0.9f, 0.2f, 1.0f);
    glEnable(GL_FOG);
    glFogf(GL_FOG_END, 3.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -1, 1, -5, 5);
    glMatrixMode(GL_MODELVIEW);
}

std::vector<uint8_t> targetPixels(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

// A refused reload leaves no trace: the GL state the frames left, a render
// target's contents and the frames drawn afterwards are those of before.
TEST_F(Watch, ARefusedReloadLeavesTheGLStateAndTargetsAsTheyWere) {
    const std::string frag = out + "/data/shaders/shiny.frag";
    const std::string good = readFile(frag);
    // A render target filled as an effect's copy would leave it.
    const GLuint target = render::renderTargets[0];
    std::vector<uint8_t> pattern = targetPixels(target);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 3);
    glBindTexture(GL_TEXTURE_2D, target);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    leaveUnusualState();
    const std::string before = asPng(frameAt(At));
    leaveUnusualState();
    GLfloat clear[4] = {}, colour[4] = {}, projection[16] = {};
    GLint viewport[4] = {};
    writeFile(frag, good + "\nnot glsl (\n");
    ASSERT_FALSE(app::reloadProduction({"data/shaders/shiny.frag"}));
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_FLOAT_EQ(clear[0], 0.8f);
    EXPECT_FLOAT_EQ(clear[1], 0.1f);
    EXPECT_FLOAT_EQ(clear[2], 0.6f);
    EXPECT_FLOAT_EQ(colour[1], 0.9f);
    EXPECT_FLOAT_EQ(projection[0], 0.5f) << "the projection the frame left";
    EXPECT_EQ(viewport[0], 7);
    EXPECT_EQ(viewport[2], Width / 2);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(targetPixels(target) == pattern) << "the attempt cleared a render target";
    EXPECT_TRUE(asPng(frameAt(At)) == before) << "the frame after the refusal differs from the one before";

    writeFile(frag, good);
    ASSERT_TRUE(app::reloadProduction({"data/shaders/shiny.frag"})) << firstRefusal();
    EXPECT_TRUE(asPng(frameAt(At)) == freshCapture(At));
}

// Writes of other files in the watched folders (an editor's swap file, a
// shader log) do not hold a reload back, and a save while a reload reads the
// files is reloaded after it.
TEST_F(Watch, OnlyTheLoadedFilesCountAndNoSaveIsLost) {
    const std::string frag = out + "/data/shaders/shiny.frag";
    const std::string vert = out + "/data/shaders/shiny.vert";
    const std::string goodFrag = readFile(frag), goodVert = readFile(vert);
    std::atomic<bool> writing = true;
    std::thread editor([&] {
        for (int i = 0; writing; ++i) {
            writeFile(out + "/data/shaders/.shiny.frag.swp", std::to_string(i));
            writeFile(out + "/data/shaders/shiny.frag.log", std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int reloads = app::reloadStatus.reloads;
    const auto saved = std::chrono::steady_clock::now();
    writeFile(frag, goodFrag + "\n// saved beside a swap file\n");
    const bool reloaded = renderUntil([&] {
        return app::reloadStatus.reloads > reloads ||
               std::chrono::steady_clock::now() - saved > std::chrono::milliseconds(1500);
    }) && app::reloadStatus.reloads > reloads;
    const auto took = std::chrono::steady_clock::now() - saved;
    writing = false;
    editor.join();
    EXPECT_TRUE(reloaded) << "writes of other files held the reload back";
    EXPECT_LT(took, std::chrono::milliseconds(1500));

    // A save that lands after the reload read the file and before it ends.
    const std::string changedVert = replaceAll(goodVert, "uv = gl_MultiTexCoord0.xy;", "uv = gl_MultiTexCoord0.xy * 3.0;");
    ASSERT_NE(changedVert, goodVert);
    const int readWatch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(readWatch, 0);
    ASSERT_GE(inotify_add_watch(readWatch, vert.c_str(), IN_CLOSE_NOWRITE), 0);
    std::atomic<bool> savedDuringReload = false;
    std::thread saver([&] {
        pollfd entry{readWatch, POLLIN, 0};
        alignas(inotify_event) char buffer[4096];
        if (poll(&entry, 1, 10000) <= 0 || read(readWatch, buffer, sizeof buffer) <= 0) return;
        savedDuringReload = platform::problemLinesHeld(); // the reload is still loading
        writeFile(vert, changedVert);
    });
    writeFile(frag, goodFrag);
    // The reload that read the old vertex shader, then the one of its save.
    renderUntil([&] { return app::reloadStatus.reloads >= reloads + 3; });
    saver.join();
    close(readWatch);
    EXPECT_TRUE(savedDuringReload) << "the save should land while the reload loads";
    const auto settle = std::chrono::steady_clock::now();
    renderUntil([&] { return std::chrono::steady_clock::now() - settle > std::chrono::milliseconds(400); });
    EXPECT_TRUE(asPng(frameAt(At)) == freshCapture(At)) << "the save during the reload was not reloaded";
    writeFile(vert, goodVert);
    ASSERT_TRUE(waitForReload());
}

// The production folder moved away and copied back (as a live session's
// source folder can be): the player follows the path, and a save into the
// folder that stands there now reloads.
TEST_F(Watch, AProductionFolderReplacedUnderThePlayerIsFollowed) {
    const std::string away = root + "/production-away";
    const std::string before = asPng(frameAt(At));
    ASSERT_EQ(std::rename(out.c_str(), away.c_str()), 0);
    const auto moved = std::chrono::steady_clock::now();
    renderUntil([&] { return std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(300); });
    ASSERT_EQ(run("cp -r '" + away + "' '" + out + "'"), 0);
    const auto copied = std::chrono::steady_clock::now();
    renderUntil([&] { return std::chrono::steady_clock::now() - copied > std::chrono::milliseconds(400); });
    EXPECT_EQ(asPng(frameAt(At)), before) << "the same files: nothing to reload";
    replaceIn(out + "/data/shaders/shiny.frag", "(0.25 + 0.85 * diffuse)", "(0.6 + 0.85 * diffuse)");
    ASSERT_TRUE(waitForReload()) << "a save into the folder at the path should reload";
    const std::string reloaded = asPng(frameAt(At));
    EXPECT_NE(reloaded, before);
    EXPECT_TRUE(reloaded == freshCapture(At));
    std::system(("rm -rf '" + away + "'").c_str());
}

// Names in use of each kind of GL object, found by asking the GL about every name up to a bound.
struct GLObjectCounts {
    int textures = 0, lists = 0;
    bool operator==(const GLObjectCounts&) const = default;
};

GLObjectCounts countGLObjects() {
    GLObjectCounts c;
    for (GLuint n = 1; n < 4096; ++n) c.textures += glIsTexture(n) ? 1 : 0;
    for (GLuint n = 1; n < 4096; ++n) c.lists += glIsList(n) ? 1 : 0;
    return c;
}

#ifdef DEMOPLAY_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

long residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(Watch, TwentyReloadsKeepGLObjectsAndMemory) {
    ASSERT_TRUE(app::reloadProduction({}));
    frameAt(At);
    const GLObjectCounts once = countGLObjects();
    const long residentOnce = residentKb();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(app::reloadProduction({}));
        frameAt(At);
    }
    EXPECT_TRUE(countGLObjects() == once) << "textures " << countGLObjects().textures << " vs " << once.textures
                                          << ", lists " << countGLObjects().lists << " vs " << once.lists;
    // The address sanitizer keeps freed memory in quarantine: resident memory means nothing there.
    if (!sanitized) {
        EXPECT_LT(residentKb() - residentOnce, 32 * 1024)
            << "resident memory grew by " << residentKb() - residentOnce << " KiB over 20 reloads";
    }
    EXPECT_TRUE(asPng(frameAt(At)) == freshCapture(At));
}

} // namespace

namespace {

// The sample production exercises what a small one does not: particles from
// the shared generator, render-target copies read by later frames, fog and
// state that clips leave behind. After playing elsewhere, a reload must give
// exactly a fresh start's frames.
TEST_F(Watch, SampleReloadsToTheFramesOfAFreshStart) {
    const std::string sample = binaryDir + "/production";
    if (access((sample + "/data/demo.exp").c_str(), R_OK) != 0) GTEST_SKIP() << "the sample production is not built";
    ASSERT_EQ(run("cp -r '" + sample + "' '" + root + "/sample'"), 0);
    ASSERT_EQ(chdir((root + "/sample").c_str()), 0);
    out = root + "/sample";
    // Played somewhere else first, so tables, targets, state and generator hold other things.
    ASSERT_TRUE(app::reloadProduction({}));
    for (double t : {40.0, 12.0, 60.0}) frameAt(t);
    for (double t : {5.3, 27.1, 66.6}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(app::reloadProduction({}));
        EXPECT_TRUE(asPng(frameAt(t)) == freshCapture(t)) << "the reloaded frame differs from a fresh start's";
        frameAt(t + 9.0);
    }
}

} // namespace
