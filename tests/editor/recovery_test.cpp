// The recovery file: offered only when newer than the source, written whole
// into a folder made for it.
#include "editor/recovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace editor;

namespace {

namespace fs = std::filesystem;

// The first timespec is the access time and the second the modification time. Whole seconds with
// zero nanoseconds let two files get exactly equal times, which the "as old" case needs.
void setModified(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(Recovery, OfferedOnlyWhenNewerThanTheSource) {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/recovery-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    const fs::path source = work / "project" / "demo.json";
    // The trailing slash is deliberate: the expected path has a single slash, and the next test
    // passes the folder without one.
    const std::string recovery = recoveryPath(work.string() + "/");
    EXPECT_EQ(recovery, work.string() + "/.recovery/demo.json");
    // Only the source's folder is made here. The recovery folder is left to writeRecoveryFile.
    fs::create_directories(source.parent_path());
    struct Case {
        const char* what;
        bool recoveryThere, sourceThere;
        time_t recoveryAt, sourceAt;
        RecoveryChoice expected;
    };
    // A time of 0 belongs to a file that is not created and is never applied.
    const Case cases[] = {
        {"newer", true, true, 2000, 1000, RecoveryChoice::Offer},
        {"older (a save came after it)", true, true, 1000, 2000, RecoveryChoice::Nothing},
        {"as old", true, true, 1000, 1000, RecoveryChoice::Nothing},
        {"no recovery file", false, true, 0, 1000, RecoveryChoice::Nothing},
        {"no source to restore into", true, false, 2000, 0, RecoveryChoice::Nothing},
    };
    for (const Case& c : cases) {
        // Both files go before each case, or a file from the case before would count as present.
        fs::remove_all(work / ".recovery");
        fs::remove(source);
        std::string message;
        if (c.recoveryThere) {
            ASSERT_TRUE(writeRecoveryFile(recovery, "{}\n", message)) << message;
            // The time is set after the write, because writing stamps the file with the current
            // time.
            setModified(recovery, c.recoveryAt);
        }
        if (c.sourceThere) {
            // The temporary stream closes at the end of this statement, so its data is on file
            // before the time is set.
            std::ofstream(source) << "{}\n";
            setModified(source, c.sourceAt);
        }
        EXPECT_EQ(chooseRecoveryFiles(recovery, source.string()), c.expected) << c.what;
    }
    fs::remove_all(work);
}

TEST(Recovery, WritesWholeAndLeavesNoTemporary) {
    char pattern[] = "/tmp/recovery-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    const std::string path = recoveryPath(work.string());
    std::string message;
    ASSERT_TRUE(writeRecoveryFile(path, "first\n", message)) << message;
    // The second write finds the folder and file already there and must replace the text, not
    // append to it.
    ASSERT_TRUE(writeRecoveryFile(path, "second\n", message)) << message;
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "second\n");
    int files = 0;
    // Every entry counts, so a temporary file left beside demo.json would make it two.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work / ".recovery")) ++files;
    EXPECT_EQ(files, 1);
    // A folder that cannot be made is one line, not a crash.
    EXPECT_FALSE(writeRecoveryFile("/proc/no-such/.recovery/demo.json", "x", message));
    EXPECT_NE(message.find("/proc/no-such/.recovery"), std::string::npos) << message;
    fs::remove_all(work);
}

} // namespace
