// demotool new, build and build --watch over real folders: a new folder
// builds into a production without problems; errors name the source and the
// place and leave OUT/data as it was; only changed sources are made again and
// the new data is exchanged for the old; the watcher rebuilds once per save.
// Nothing outside OUT is ever written: places that would replace sources or
// folders no build made are refused, output names that leave data/ are
// refused before a tool runs, a second build on one OUT is turned away,
// sources above the player's caps are refused unread.
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Tells whether a path still leads to the same file or folder, which its bytes can't: a file made
// again with equal content gets another inode. A path that can't be read gives 0.
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> treeOf(const std::string& folder) {
    // Keys are paths relative to the folder, so two trees compare equal when names and bytes both
    // match. Empty folders leave no trace in the map.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return tree;
}

// Every entry under a folder, links not followed: a file's bytes, "<folder>" or the link's target;
// skipping the given names (the test's own output files) and, when given, one folder.
std::map<std::string, std::string> entriesOf(const std::string& folder, const std::string& except = "") {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (relative == "stdout.txt" || relative == "stderr.txt") continue;
        if (!except.empty() && it->path() == except) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink()) entries[relative] = "<link " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_directory()) entries[relative] = "<folder>";
        else entries[relative] = readFile(it->path());
    }
    return entries;
}

// The build's work folders left in OUT.
std::vector<std::string> workFoldersIn(const std::string& out) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != "data") found.push_back(name);
    }
    return found;
}

int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Each test gets its own root with a source folder made by the tool's own new command. The out
// folder is left for the first build to create.
class Build : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/demotool-build-XXXXXX";
        root = mkdtemp(pattern);
        source = root + "/source";
        out = root + "/out";
        // A fatal failure here keeps the test body from running against a source folder that was
        // not made.
        ASSERT_EQ(run({"new", source}), 0) << errors;
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs demotool; keeps its standard error in `errors`.
    int run(const std::vector<std::string>& args) {
        // Single quotes carry paths with spaces through the shell; an argument must not hold a
        // single quote itself.
        std::string command = "'" + demotool + "'";
        for (const auto& a : args) command += " '" + a + "'";
        // The captured streams lie beside source and out, so they are in neither tree. Both files
        // are overwritten on each run, and errors and output describe the latest one.
        command += " >'" + root + "/stdout.txt' 2>'" + root + "/stderr.txt'";
        const int status = std::system(command.c_str());
        errors = readFile(root + "/stderr.txt");
        output = readFile(root + "/stdout.txt");
        // std::system returns a wait status, not the exit code; -1 stands for a shell that did not
        // exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int build() { return run({"build", source, "-o", out}); }

    std::string root, source, out, errors, output;
};

TEST_F(Build, ANewFolderBuildsIntoAProductionWithoutProblems) {
    ASSERT_EQ(build(), 0) << errors;
    EXPECT_EQ(errors.find("warning"), std::string::npos) << errors;
    for (const char* file : {"data.txt", "demo.exp", "loading.png", "music.ogg", "models/knot.e3d", "tex/skin.png",
                             "shaders/shiny.vert", "shaders/shiny.frag"})
        EXPECT_TRUE(fs::is_regular_file(out + "/data/" + file)) << file;
    EXPECT_FALSE(fs::exists(out + "/data/README.md")) << "notes are not part of the production";
    EXPECT_EQ(readFile(source + "/.gitignore"), ".live/\n.recovery/\n") << "what live writes is kept out of version control";
    EXPECT_FALSE(fs::exists(out + "/data/.gitignore"));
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
        // A file the manifest names that no source makes (the player could not open it).
        {"data.txt", "Models: 1\n  data/models/knot.e3d", "Models: 2\n  data/models/knot.e3d\n  data/models/jelly.h",
         "data.txt: names data/models/jelly.h, which no source makes"},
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
        EXPECT_TRUE(workFoldersIn(out).empty());
        writeFile(path, good);
    }
    EXPECT_EQ(inodeOf(out), outIdentity);
}

TEST_F(Build, OnlyChangedSourcesAreMadeAgainAndDataIsExchangedWhole) {
    ASSERT_EQ(build(), 0) << errors;
    const ino_t outIdentity = inodeOf(out), dataIdentity = inodeOf(out + "/data");
    // The model's inode separates a file carried over from one made again with the same bytes.
    const ino_t model = inodeOf(out + "/data/models/knot.e3d");
    const std::string texture = readFile(out + "/data/tex/skin.png");

    EXPECT_EQ(build(), 0);
    EXPECT_NE(errors.find("build: nothing changed"), std::string::npos) << errors;
    EXPECT_EQ(inodeOf(out + "/data"), dataIdentity) << "nothing changed: nothing exchanged";

    // The new seed changes the texture's pixels and touches no other source, so the model must
    // keep its file while the data folder around it is replaced.
    replaceIn(source + "/textures/textures.txt", "seed=4", "seed=5");
    ASSERT_EQ(build(), 0) << errors;
    EXPECT_NE(errors.find("build: textures/textures.txt: built in "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("models/knot.json"), std::string::npos) << errors;
    EXPECT_EQ(inodeOf(out + "/data/models/knot.e3d"), model) << "an unchanged output is carried over, not made again";
    EXPECT_NE(readFile(out + "/data/tex/skin.png"), texture);
    EXPECT_NE(inodeOf(out + "/data"), dataIdentity) << "a new data folder takes the old one's place";
    EXPECT_EQ(inodeOf(out), outIdentity);

    // A removed source counts as a change too: its output has to vanish from the new data instead
    // of being carried over.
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
    // The child sends its messages to the log and becomes the watcher. If execl fails, _exit ends
    // the child at once, so it doesn't go on running the tests as a second copy.
    if (watcher == 0) {
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(demotool.c_str(), demotool.c_str(), "build", source.c_str(), "-o", out.c_str(), "--watch", nullptr);
        _exit(127);
    }
    // Reads the whole log afresh on each call, since the watcher is still writing to it.
    auto count = [&](const std::string& what) {
        const std::string text = readFile(log);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Polls up to 3000 times with 10 ms between, so it gives up after roughly 30 seconds. It
    // returns as soon as the text has appeared often enough.
    auto waitFor = [&](const std::string& what, int times) {
        for (int i = 0; i < 3000 && count(what) < times; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count(what) >= times;
    };
    // The build above left nothing to do, so this message shows that the watcher has finished its
    // own first build.
    ASSERT_TRUE(waitFor("build: nothing changed", 1)) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the watches are set after the first build

    // An editor writing in three steps 50 ms apart: one rebuild.
    const std::string frag = source + "/shaders/shiny.frag";
    // Must be read before the stream below opens, because opening truncates the file.
    const std::string good = readFile(frag);
    {
        std::ofstream file(frag, std::ios::binary | std::ios::trunc);
        for (size_t step = 0; step < 3; ++step) {
            // The cut points are step * size / 3, so the pieces join without gap or overlap: 100
            // bytes split into 33, 33 and 34. The last step adds a marker to look for in the
            // output.
            file << good.substr(step * good.size() / 3, (step + 1) * good.size() / 3 - step * good.size() / 3)
                 << (step == 2 ? "// saved\n" : "");
            // Without the flush the pieces could stay in the stream's buffer and reach the file as
            // one write.
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(waitFor("build: shaders/shiny.frag: built in ", 1)) << readFile(log);
    // Leaves time for an unwanted second rebuild to show up in the log before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(count("built in"), 1) << readFile(log);
    EXPECT_NE(readFile(out + "/data/shaders/shiny.frag").find("// saved"), std::string::npos);

    const auto lastGood = treeOf(out + "/data");
    // The stray brace makes the JSON invalid; the watcher must report it and keep the data of the
    // last good build.
    replaceIn(source + "/models/knot.json", "\"records\": [", "\"records\": [}");
    ASSERT_TRUE(waitFor("left as it was", 1)) << readFile(log);
    EXPECT_NE(readFile(log).find("models/knot.json: line "), std::string::npos) << readFile(log);
    EXPECT_TRUE(treeOf(out + "/data") == lastGood);

    // The watcher doesn't end by itself; waitpid then collects it, so it is gone before TearDown
    // removes the folders.
    kill(watcher, SIGTERM);
    int status = 0;
    waitpid(watcher, &status, 0);
}

// Places where the build would replace sources or a folder it did not make: refused with one
// line and status 2, and nothing anywhere is written (not even OUT made or locked).
TEST_F(Build, RefusesEveryOutWhoseDataIsOrHoldsOrLiesInTheSources) {
    struct Place {
        const char* name;
        const char* source; // relative to the test folder
        const char* out;
        const char* said;
        void (*prepare)(const std::string& root);
    };
    const Place places[] = {
        {"P/data -o P", "P/data", "P", "is the source folder",
         [](const std::string& root) { fs::create_directory(root + "/P"), fs::rename(root + "/source", root + "/P/data"); }},
        {"S -o S", "source", "source", "lies inside the source folder", nullptr},
        {"S -o S/sub", "source", "source/sub", "lies inside the source folder", nullptr},
        {"S -o S/shaders/..", "source", "source/shaders/..", "lies inside the source folder", nullptr},
        {"a link to S -o S", "link", "source", "lies inside the source folder",
         [](const std::string& root) { fs::create_directory_symlink(root + "/source", root + "/link"); }},
        {"S -o OUT whose data links to S", "source", "out", "is the source folder",
         [](const std::string& root) {
             fs::create_directory(root + "/out");
             fs::create_directory_symlink(root + "/source", root + "/out/data");
         }},
        {"S -o OUT whose data links elsewhere", "source", "out", "is a symbolic link",
         [](const std::string& root) {
             fs::create_directories(root + "/elsewhere");
             fs::create_directory(root + "/out");
             fs::create_directory_symlink(root + "/elsewhere", root + "/out/data");
         }},
        {"SRC inside OUT/data", "Q/data/source", "Q", "holds the source folder",
         [](const std::string& root) {
             fs::create_directories(root + "/Q/data");
             fs::rename(root + "/source", root + "/Q/data/source");
         }},
        {"an OUT/data no build made", "source", "out", "was not made by demotool build",
         [](const std::string& root) {
             fs::create_directories(root + "/out/data");
             writeFile(root + "/out/data/mine.txt", "keep me");
         }},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        fs::remove_all(root);
        fs::create_directory(root);
        ASSERT_EQ(run({"new", source}), 0) << errors;
        if (p.prepare) p.prepare(root);
        const auto before = entriesOf(root);
        EXPECT_EQ(run({"build", root + "/" + p.source, "-o", root + "/" + p.out}), 2) << errors;
        EXPECT_NE(errors.find(p.said), std::string::npos) << errors;
        EXPECT_EQ(lineCount(errors), 1) << errors;
        EXPECT_TRUE(entriesOf(root) == before) << "a refused build wrote or removed something";
    }

    // The documented place inside the sources, and an empty data folder, are built into.
    fs::remove_all(root);
    fs::create_directory(root);
    ASSERT_EQ(run({"new", source}), 0) << errors;
    EXPECT_EQ(run({"build", source, "-o", source + "/.live"}), 0) << errors;
    EXPECT_TRUE(fs::is_regular_file(source + "/.live/data/demo.exp"));
    fs::create_directories(out + "/data");
    EXPECT_EQ(build(), 0) << errors;
    EXPECT_TRUE(fs::is_regular_file(out + "/data/demo.exp"));
}

// Output names from the sources that would leave OUT/data (or clash with the production's own
// folders): refused before any tool runs, with the source and the name shown escaped.
TEST_F(Build, NoOutputNameWritesOutsideData) {
    ASSERT_EQ(build(), 0) << errors;
    const std::string escape = root + "/escape";
    struct Name {
        const char* file; // written into the source folder
        std::string text;  // appended to it
        const char* manifestMusic; // replaces the music path in data.txt, or null
        std::string said;
    };
    const Name names[] = {
        {"textures/evil.txt", "../../escape.png glow 8 8\n", nullptr,
         "textures/evil.txt: line 1: the name '../../escape.png' is not a plain file name"},
        {"textures/evil.txt", "ok.png glow 8 8\n" + std::string("a\x01.png glow 8 8\n"), nullptr,
         "line 2: the name 'a\\x01.png'"},
        {"textures/evil.txt", "..  glow 8 8\n", nullptr, "line 1: the name '..'"},
        {nullptr, "", nullptr, "the music 'data//"},                    // data//ABS/PATH
        {nullptr, "", "data/../escape.ogg", "the music 'data/../escape.ogg' is not a plain path"},
        {nullptr, "", "data/shaders", "the music 'data/shaders' is a folder of the production"},
        {"shaders/new\nline.frag", "void main() {}\n", nullptr, "'"},
    };
    const std::string manifest = readFile(source + "/data.txt");
    for (const Name& n : names) {
        SCOPED_TRACE(n.said);
        const auto before = entriesOf(root, out);
        const auto data = treeOf(out + "/data");
        if (n.file) writeFile(source + "/" + n.file, n.text);
        std::string music = n.manifestMusic ? n.manifestMusic : "";
        if (!n.file && !n.manifestMusic) music = "data/" + escape + "/music.ogg"; // data//ABS/PATH
        if (!music.empty()) replaceIn(source + "/data.txt", "Music: data/music.ogg", "Music: " + music);
        EXPECT_EQ(build(), 1) << errors;
        EXPECT_NE(errors.find(n.said), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\x01'), std::string::npos) << "control characters are shown escaped";
        EXPECT_EQ(lineCount(errors), 2) << "one line for the name, one for the data kept:\n" << errors;
        EXPECT_FALSE(fs::exists(escape));
        EXPECT_FALSE(fs::exists(escape + ".png"));
        EXPECT_FALSE(fs::exists(root + "/escape.ogg"));
        if (n.file) fs::remove(source + "/" + n.file);
        writeFile(source + "/data.txt", manifest);
        EXPECT_TRUE(entriesOf(root, out) == before) << "nothing outside OUT changes";
        EXPECT_TRUE(treeOf(out + "/data") == data);
    }
    if (HasFailure()) return;
    // A newline in a copied name is one escaped line, not two.
    writeFile(source + "/shaders/new\nline.frag", "void main() {}\n");
    build();
    EXPECT_NE(errors.find("shaders/new\\nline.frag"), std::string::npos) << errors;
}

// One build at a time on an OUT: a second one is turned away in one line (a watch tries again
// on the next change); folders a killed build left are removed by the next one.
TEST_F(Build, ABuildHoldsOutAndWorkFoldersAreItsOwn) {
    ASSERT_EQ(build(), 0) << errors;
    const auto data = treeOf(out + "/data");
    const int held = open((out + "/.demotool-build.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    replaceIn(source + "/shaders/shiny.frag", "void main", "// changed\nvoid main");
    EXPECT_EQ(build(), 2) << errors;
    EXPECT_NE(errors.find("another build holds it"), std::string::npos) << errors;
    EXPECT_EQ(lineCount(errors), 1) << errors;
    EXPECT_TRUE(treeOf(out + "/data") == data);

    const std::string log = root + "/watch.txt";
    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        std::freopen(log.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(demotool.c_str(), demotool.c_str(), "build", source.c_str(), "-o", out.c_str(), "--watch", nullptr);
        _exit(127);
    }
    auto waitFor = [&](const std::string& what) {
        for (int i = 0; i < 3000 && readFile(log).find(what) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readFile(log).find(what) != std::string::npos;
    };
    EXPECT_TRUE(waitFor("another build holds it (.demotool-build.lock); building again on the next change"))
        << readFile(log);
    close(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the watches are set after the first build
    replaceIn(source + "/shaders/shiny.frag", "// changed", "// changed again");
    EXPECT_TRUE(waitFor("built in")) << readFile(log);
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
    EXPECT_NE(readFile(out + "/data/shaders/shiny.frag").find("changed again"), std::string::npos);

    // A killed build's folders, and the fixed names an older demotool used.
    for (const char* stale : {".demotool-data-dead01", ".demotool-scratch-dead01", ".data-new", ".build-scratch"}) {
        fs::create_directory(out + "/" + stale);
        writeFile(out + "/" + stale + "/left.png", "half");
    }
    replaceIn(source + "/shaders/shiny.frag", "// changed again", "");
    ASSERT_EQ(build(), 0) << errors;
    EXPECT_TRUE(workFoldersIn(out).empty());
}

// Sources above the cap of the player's reader of what they make are refused before they are
// read (sparse files: no disk used, nothing read).
TEST_F(Build, SourcesAboveThePlayersCapsAreRefusedUnread) {
    ASSERT_EQ(build(), 0) << errors;
    const auto data = treeOf(out + "/data");
    struct Large {
        const char* file;
        off_t size;
        const char* said;
    };
    const Large larges[] = {
        {"textures/huge.png", off_t(2) << 30, "textures/huge.png: larger than 256 MiB (2048 MiB)"},
        {"shaders/huge.frag", off_t(5) << 20, "shaders/huge.frag: larger than 4 MiB (5 MiB)"},
        {"models/huge.json", off_t(65) << 20, "models/huge.json: larger than 64 MiB (65 MiB)"},
        {"data.txt", off_t(17) << 20, "data.txt: larger than 16 MiB (17 MiB)"},
    };
    for (const Large& l : larges) {
        SCOPED_TRACE(l.file);
        const std::string path = source + "/" + l.file;
        const std::string saved = readFile(path);
        ASSERT_EQ(truncate(path.c_str(), 0) == 0 || !fs::exists(path), true);
        writeFile(path, "");
        ASSERT_EQ(truncate(path.c_str(), l.size), 0);
        EXPECT_EQ(build(), 1) << errors;
        EXPECT_NE(errors.find(l.said), std::string::npos) << errors;
        EXPECT_TRUE(treeOf(out + "/data") == data);
        if (saved.empty()) fs::remove(path);
        else writeFile(path, saved);
    }
}

// Symbolic links in the sources are not followed: each one said, fatal when the production needs it.
TEST_F(Build, SymbolicLinksAreSkippedAndSaid) {
    writeFile(root + "/elsewhere.txt", "notes");
    fs::copy_file(source + "/shaders/shiny.frag", root + "/outside.frag");
    struct Link {
        const char* link;   // in the source folder
        const char* target; // replaced by a link to a copy of itself outside, or a new link to root/outside.frag
        int status;
        const char* said; // null: no line
    };
    const Link links[] = {
        {"data.txt", "data.txt", 1, "data.txt: a symbolic link, skipped; the production needs it"},
        {"shaders/shiny.frag", "shaders/shiny.frag", 1, "shaders/shiny.frag: a symbolic link, skipped; the production needs it"},
        {"project/demo.json", "project/demo.json", 1, "project/demo.json: a symbolic link, skipped; the production needs it"},
        {"shaders/extra.frag", nullptr, 0, "shaders/extra.frag: a symbolic link, skipped (a build reads only"},
        {"notes.txt", nullptr, 0, nullptr},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.link);
        const std::string path = source + "/" + l.link;
        const std::string kept = root + "/kept";
        if (l.target) fs::rename(path, kept);
        fs::create_symlink(l.target ? kept : root + (l.said ? "/outside.frag" : "/elsewhere.txt"), path);
        EXPECT_EQ(build(), l.status) << errors;
        if (l.said) EXPECT_NE(errors.find(l.said), std::string::npos) << errors;
        else EXPECT_EQ(errors.find("symbolic link"), std::string::npos) << errors;
        fs::remove(path);
        if (l.target) fs::rename(kept, path);
    }
}

// The record of a build lies inside the data it describes; one an older demotool left beside
// data/ still counts as a build's, and moves inside.
TEST_F(Build, TheRecordTravelsWithItsData) {
    ASSERT_EQ(build(), 0) << errors;
    ASSERT_TRUE(fs::is_regular_file(out + "/data/.demotool-build"));
    EXPECT_FALSE(fs::exists(out + "/.demotool-build"));
    fs::rename(out + "/data/.demotool-build", out + "/.demotool-build");
    EXPECT_EQ(build(), 0) << errors;
    EXPECT_TRUE(fs::is_regular_file(out + "/data/.demotool-build"));
    EXPECT_FALSE(fs::exists(out + "/.demotool-build"));
}

// Failures of the system are one line each, with the reason: an OUT that cannot be written
// once, not once per source; a source that cannot be read. As root, the build runs as nobody.
TEST_F(Build, AnUnwritableOutAndAnUnreadableSourceSayWhy) {
    std::string prefix;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "as root without setpriv";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::system(("chmod -R a+rX '" + source + "'").c_str());
    }
    auto runLimited = [&](const std::string& to) {
        const std::string command = prefix + "'" + demotool + "' build '" + source + "' -o '" + to + "' 2>'" + root +
                                    "/stderr.txt'";
        const int status = std::system(command.c_str());
        errors = readFile(root + "/stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    fs::create_directory(out);
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(runLimited(out), 1);
    EXPECT_EQ(errors, "build: " + out + ": Permission denied\n");

    const std::string writable = root + "/writable";
    fs::create_directory(writable);
    fs::permissions(writable, fs::perms::all);
    fs::permissions(source + "/shaders/shiny.frag", fs::perms::none);
    EXPECT_EQ(runLimited(writable), 1);
    EXPECT_NE(errors.find("shaders/shiny.frag: cannot open (Permission denied)"), std::string::npos) << errors;
}

// An echoed name from a JSON source is cut, whatever its length.
TEST_F(Build, LongNamesInJsonSourcesAreCutInTheError) {
    const std::string name(1 << 20, 'x');
    for (const char* file : {"project/demo.json", "models/knot.json"}) {
        SCOPED_TRACE(file);
        const std::string path = source + "/" + file;
        const std::string good = readFile(path);
        replaceIn(path, "{", "{\"" + name + "\": 1, ");
        EXPECT_EQ(build(), 1);
        EXPECT_NE(errors.find(std::string(80, 'x') + "\u2026"), std::string::npos) << errors.substr(0, 400);
        EXPECT_LT(errors.size(), 400u) << errors.substr(0, 400);
        writeFile(path, good);
    }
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

// Values the player reads but cannot use build with a warning at their place in
// the source, counted on the last line; check says the same of the binaries.
TEST_F(Build, ValuesThatDrawNothingAreWarningsAtTheirSourcePlaces) {
    struct Mistake {
        const char* file;
        const char* from;
        const char* to;
        const char* said;      // the build's line, after "build: "
        const char* checkSays; // check's line over the production
        const char* counted = "1 warning";
    };
    const Mistake mistakes[] = {
        {"project/demo.json", "\"layer\": 0, \"start\": {\"bar\": 0}", "\"layer\": 12, \"start\": {\"bar\": 0}",
         "project/demo.json: clips[0] (\"knot\"): layer 12 is outside 0..9; never drawn\n",
         ": clip 0: layer 12 is outside 0..9; never drawn\n"},
        {"project/demo.json", "\"end\": {\"bar\": 8}", "\"end\": {\"bar\": 0}",
         "project/demo.json: clips[0] (\"knot\"): start is not before end; never drawn\n",
         ": clip 0: start is not before end; never drawn\n"},
        {"project/demo.json", "\"scene\": {\"scene\": \"knot\"}, \"camera\": {\"camera\": \"orbit\"}",
         "\"scene\": 3, \"camera\": 0",
         "project/demo.json: clips[0] (\"knot\"): scene 3 is not one of the project's 1 scenes; draws nothing\n",
         ": clip 0: scene 3 is not one of the project's 1 scenes; draws nothing\n"},
        {"project/demo.json", "\"camera\": {\"camera\": \"orbit\"}", "\"camera\": 2",
         "project/demo.json: clips[0] (\"knot\"): camera 2 is not one of scene 0's 1 cameras\n",
         ": clip 0: camera 2 is not one of scene 0's 1 cameras\n"},
        {"project/demo.json", "\"camera\": {\"camera\": \"orbit\"}", "\"camera\": -1",
         "project/demo.json: clips[0] (\"knot\"): camera -1 is not one of scene 0's 1 cameras; draws nothing\n",
         ": clip 0: camera -1 is not one of scene 0's 1 cameras; draws nothing\n"},
        {"project/demo.json", "\"start\": {\"bar\": 0}, \"end\": {\"bar\": 8}", "\"start\": {\"bar\": 9}, \"end\": {\"bar\": 12}",
         "project/demo.json: clips[0] (\"knot\"): starts at 18.000 s, at or after the Quit clip 1's start (18.000 s); "
         "never shown\n",
         ": clip 0: starts at 18.000 s, at or after the Quit clip 1's start (18.000 s); never shown\n"},
        {"models/knot.json", "\"rings\": 48", "\"rings\": -5", "models/knot.json: records[0] (torus): rings -5 draws nothing\n",
         "data/models/knot.e3d: record 0 (torus): rings -5 draws nothing\n"},
        {"models/knot.json", "\"tubeRadius\": 0.55", "\"tubeRadius\": 1e30",
         "models/knot.json: records[0] (torus): tubeRadius 1e+30 draws nothing\n",
         "data/models/knot.e3d: record 0 (torus): tubeRadius 1e+30 draws nothing\n"},
        {"models/knot.json", "\"segments\": 20", "\"segments\": 0",
         "models/knot.json: records[3] (sphere): segments 0 draws nothing\n",
         "data/models/knot.e3d: record 3 (sphere): segments 0 draws nothing\n"},
        // Discovery misses a name written apart from its ';', and the next uniform takes its track.
        {"shaders/shiny.frag", "uniform float glow;", "uniform float glow ;",
         "shaders/shiny.frag: line 4: uniform 'skin' is fed by track uniform0, not uniform1 as its place among the "
         "declarations says: 'glow' (shaders/shiny.frag: line 3) was missed before it\n",
         "data/shaders/shiny.frag: line 3: uniform 'glow' gets no track", "2 warnings"},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.to);
        const std::string path = source + "/" + m.file;
        const std::string good = readFile(path);
        replaceIn(path, m.from, m.to);
        ASSERT_NE(readFile(path), good) << "the fixture no longer holds " << m.from;
        EXPECT_EQ(build(), 0) << errors;
        EXPECT_NE(errors.find(std::string("build: ") + m.said), std::string::npos) << errors;
        EXPECT_NE(errors.find(std::string("ms, ") + m.counted + "\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find(source), std::string::npos) << "places are named inside the source folder: " << errors;
        EXPECT_EQ(run({"check", out}), 1);
        EXPECT_NE(output.find(m.checkSays), std::string::npos) << output;
        writeFile(path, good);
    }
}

// A texture list's key that the kind does not read is an error, not a default.
TEST_F(Build, AnUnknownTextureKeyFailsNamingTheKeysTheKindTakes) {
    replaceIn(source + "/textures/textures.txt", "scale=3", "scael=3");
    EXPECT_EQ(build(), 1);
    EXPECT_NE(errors.find("textures/textures.txt: line 3: unknown key 'scael'; marble takes low, high, scale, seed, flip\n"),
              std::string::npos)
        << errors;
}

} // namespace

