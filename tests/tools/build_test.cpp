// demotool new, build and build --watch over real folders: a new folder
// builds into a production without problems; errors name the source and the
// place and leave OUT/data as it was; only changed sources are made again and
// the new data is exchanged for the old; the watcher rebuilds once per save.
#include "support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string demotool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";

using testing_support::readFile;
using testing_support::replaceIn;
using testing_support::writeFile;

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> treeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return tree;
}

class Build : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/demotool-build-XXXXXX";
        root = mkdtemp(pattern);
        source = root + "/source";
        out = root + "/out";
        ASSERT_EQ(run({"new", source}), 0) << errors;
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs demotool; keeps its standard error in `errors`.
    int run(const std::vector<std::string>& args) {
        std::string command = "'" + demotool + "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " >'" + root + "/stdout.txt' 2>'" + root + "/stderr.txt'";
        const int status = std::system(command.c_str());
        errors = readFile(root + "/stderr.txt");
        output = readFile(root + "/stdout.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int build() { return run({"build", source, "-o", out}); }

    std::string root, source, out, errors, output;
};

TEST_F(Build, ANewFolderBuildsIntoAProductionWithoutProblems) {
    ASSERT_EQ(build(), 0) << errors;
    for (const char* file : {"data.txt", "demo.exp", "loading.png", "music.ogg", "models/knot.e3d", "tex/skin.png",
                             "shaders/shiny.vert", "shaders/shiny.frag"})
        EXPECT_TRUE(fs::is_regular_file(out + "/data/" + file)) << file;
    EXPECT_FALSE(fs::exists(out + "/data/README.md")) << "notes are not part of the production";
    EXPECT_EQ(run({"check", out}), 0) << output;
    EXPECT_NE(output.find("no problems"), std::string::npos) << output;

    EXPECT_EQ(run({"new", source}), 1) << "new never writes into a folder that exists";
    EXPECT_NE(errors.find("already exists"), std::string::npos) << errors;
}

TEST_F(Build, AnErrorNamesTheSourceAndPlaceAndLeavesDataAsItWas) {
    ASSERT_EQ(build(), 0) << errors;
    const auto before = treeOf(out + "/data");
    const ino_t outIdentity = inodeOf(out), dataIdentity = inodeOf(out + "/data");
    struct Break {
        const char* file;
        const char* from;
        const char* to;
        const char* said; // expected in standard error
    };
    const Break breaks[] = {
        {"project/demo.json", "\"clips\": [", "\"clips\": [,", "project/demo.json: line "},
        {"models/knot.json", "\"records\": [", "\"records\": 7, [", "models/knot.json: line "},
        {"textures/textures.txt", "marble   256", "marble   0", "textures/textures.txt: line 3"},
        {"music/score.txt", "tempo 120", "tempo", "music/score.txt"},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.file);
        const std::string path = source + "/" + b.file;
        const std::string good = readFile(path);
        replaceIn(path, b.from, b.to);
        EXPECT_EQ(build(), 1);
        EXPECT_NE(errors.find(b.said), std::string::npos) << errors;
        EXPECT_NE(errors.find("left as it was"), std::string::npos) << errors;
        EXPECT_TRUE(treeOf(out + "/data") == before);
        EXPECT_EQ(inodeOf(out + "/data"), dataIdentity);
        EXPECT_FALSE(fs::exists(out + "/.data-new"));
        writeFile(path, good);
    }
    EXPECT_EQ(inodeOf(out), outIdentity);
}

TEST_F(Build, OnlyChangedSourcesAreMadeAgainAndDataIsExchangedWhole) {
    ASSERT_EQ(build(), 0) << errors;
    const ino_t outIdentity = inodeOf(out), dataIdentity = inodeOf(out + "/data");
    const ino_t model = inodeOf(out + "/data/models/knot.e3d");
    const std::string texture = readFile(out + "/data/tex/skin.png");

    EXPECT_EQ(build(), 0);
    EXPECT_NE(errors.find("build: nothing changed"), std::string::npos) << errors;
    EXPECT_EQ(inodeOf(out + "/data"), dataIdentity) << "nothing changed: nothing exchanged";

    replaceIn(source + "/textures/textures.txt", "seed=4", "seed=5");
    ASSERT_EQ(build(), 0) << errors;
    EXPECT_NE(errors.find("build: textures/textures.txt: built in "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("models/knot.json"), std::string::npos) << errors;
    EXPECT_EQ(inodeOf(out + "/data/models/knot.e3d"), model) << "an unchanged output is carried over, not made again";
    EXPECT_NE(readFile(out + "/data/tex/skin.png"), texture);
    EXPECT_NE(inodeOf(out + "/data"), dataIdentity) << "a new data folder takes the old one's place";
    EXPECT_EQ(inodeOf(out), outIdentity);

    fs::remove(source + "/textures/loading.txt");
    ASSERT_EQ(build(), 0) << errors;
    EXPECT_NE(errors.find("textures/loading.txt (removed)"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(out + "/data/loading.png"));
}

TEST_F(Build, WatchRebuildsOncePerSaveAndKeepsTheLastGoodDataOnErrors) {
    ASSERT_EQ(build(), 0) << errors;
    const std::string log = root + "/watch.txt";
    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(demotool.c_str(), demotool.c_str(), "build", source.c_str(), "-o", out.c_str(), "--watch", nullptr);
        _exit(127);
    }
    auto count = [&](const std::string& what) {
        const std::string text = readFile(log);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    auto waitFor = [&](const std::string& what, int times) {
        for (int i = 0; i < 3000 && count(what) < times; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count(what) >= times;
    };
    ASSERT_TRUE(waitFor("build: nothing changed", 1)) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the watches are set after the first build

    // An editor writing in three steps 50 ms apart: one rebuild.
    const std::string frag = source + "/shaders/shiny.frag";
    const std::string good = readFile(frag);
    {
        std::ofstream file(frag, std::ios::binary | std::ios::trunc);
        for (size_t step = 0; step < 3; ++step) {
            file << good.substr(step * good.size() / 3, (step + 1) * good.size() / 3 - step * good.size() / 3)
                 << (step == 2 ? "// saved\n" : "");
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(waitFor("build: shaders/shiny.frag: built in ", 1)) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(count("built in"), 1) << readFile(log);
    EXPECT_NE(readFile(out + "/data/shaders/shiny.frag").find("// saved"), std::string::npos);

    const auto lastGood = treeOf(out + "/data");
    replaceIn(source + "/models/knot.json", "\"records\": [", "\"records\": [}");
    ASSERT_TRUE(waitFor("left as it was", 1)) << readFile(log);
    EXPECT_NE(readFile(log).find("models/knot.json: line "), std::string::npos) << readFile(log);
    EXPECT_TRUE(treeOf(out + "/data") == lastGood);

    kill(watcher, SIGTERM);
    int status = 0;
    waitpid(watcher, &status, 0);
}

// The source folder replaced under the watcher (moved away and copied back,
// or removed and made again): it says so and builds the folder at the path.
TEST_F(Build, WatchFollowsTheSourceFolderByItsPath) {
    ASSERT_EQ(build(), 0) << errors;
    const std::string log = root + "/watch.txt";
    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(demotool.c_str(), demotool.c_str(), "build", source.c_str(), "-o", out.c_str(), "--watch", nullptr);
        _exit(127);
    }
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    auto logHolds = [&](const std::string& what, int times) {
        const std::string text = readFile(log);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n >= times;
    };
    ASSERT_TRUE(waitFor([&] { return logHolds("build: nothing changed", 1); })) << readFile(log);
    struct Replacement {
        const char* name;
        std::function<void()> away, back;
    };
    const std::string moved = root + "/moved";
    const Replacement replacements[] = {
        {"moved away and copied back", [&] { fs::rename(source, moved); },
         [&] { fs::copy(moved, source, fs::copy_options::recursive); }},
        {"removed and made again", [&] { fs::remove_all(source); },
         [&] { fs::copy(moved, source, fs::copy_options::recursive); }},
    };
    int round = 0;
    for (const Replacement& r : replacements) {
        SCOPED_TRACE(r.name);
        ++round;
        r.away();
        ASSERT_TRUE(waitFor([&] { return logHolds(": gone (moved or removed); building again when it is back", round); }))
            << readFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        r.back();
        ASSERT_TRUE(waitFor([&] { return logHolds(source + ": back; building it", round); })) << readFile(log);
        // A save in the folder that came back is built.
        const std::string mark = "// round " + std::to_string(round) + "\n";
        writeFile(source + "/shaders/shiny.frag", readFile(source + "/shaders/shiny.frag") + mark);
        EXPECT_TRUE(waitFor([&] { return readFile(out + "/data/shaders/shiny.frag").find(mark) != std::string::npos; }))
            << readFile(log);
    }
    kill(watcher, SIGTERM);
    int status = 0;
    waitpid(watcher, &status, 0);
}

} // namespace
