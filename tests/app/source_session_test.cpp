// The --sources check against a production root's build record, on real files.
#include "app/source_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The source line may be the second or a later one, may end the text without a newline, and keeps
// the spaces in its path ("/p q/r"). A record without a source line and one with nothing after
// "source " both give an empty string, so a caller cannot tell them apart.
TEST(BuildRecord, TheSourceLineIsFoundAfterTheFirstLineOnly) {
    const struct {
        const char* text;
        const char* source;
    } cases[] = {
        {"demotool-build 2 12:3.4\nsource /home/a/demo\n0123\tproject/demo.json\tdemo.exp\n", "/home/a/demo"},
        {"demotool-build 2 12:3.4\n0123\tx\tx\nsource /p q/r", "/p q/r"},
        {"demotool-build 1 12:3.4\n0123\tproject/demo.json\tdemo.exp\n", ""}, // an older record names none
        {"source /a\n", ""},                                                   // no first line of a record
        {"demotool-build 2 x\nsource \n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::buildRecordSource(c.text), c.source) << c.text;
}

class SourcesOption : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/source-session-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern is a local array rather than
        // a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        fs::create_directories(work / "src" / "project");
        fs::create_directories(work / "other");
        fs::create_directories(work / "root" / "data");
        // The accepted folder is a global that outlives a test; cleared here, a value left by an
        // earlier test cannot satisfy a later one.
        app::sourcesFolder.clear();
    }
    void TearDown() override { fs::remove_all(work); }
    // The folder of `at` must exist already, since a stream creates none. The temporary stream
    // closes at the end of its statement, so the record is whole on disk before the next check
    // reads it.
    void writeRecord(const fs::path& at, const std::string& source) {
        std::ofstream(at) << "demotool-build 2 1:2.3\nsource " << source << "\n0\tproject/demo.json\tdemo.exp\n";
    }
    fs::path work;
};

TEST_F(SourcesOption, AcceptsOnlyTheFolderTheRecordNames) {
    const std::string root = (work / "root").string();
    std::string message;
    // This has to come before writeRecord: an existing folder is refused while the root holds no
    // record.
    EXPECT_FALSE(app::checkSourcesOption(root.c_str(), (work / "src").c_str(), message));
    EXPECT_NE(message.find("has no build record"), std::string::npos) << message;

    char real[PATH_MAX];
    ASSERT_NE(realpath((work / "src").c_str(), real), nullptr);
    writeRecord(work / "root" / "data" / app::BuildRecordName, real);
    // Named another way (a trailing slash, a detour) it is the same folder.
    const std::string detour = (work / "other" / ".." / "src").string() + "/";
    EXPECT_TRUE(app::checkSourcesOption(root.c_str(), detour.c_str(), message)) << message;
    // What is kept is the record's spelling, not the option's: ".../other/../src/" went in and the
    // resolved ".../src" comes out. The fixture writes no demo.json, so the check passes without
    // one.
    EXPECT_EQ(app::sourcesFolder, real);
    EXPECT_EQ(app::projectSourcePath(), std::string(real) + "/project/demo.json");

    message.clear();
    EXPECT_FALSE(app::checkSourcesOption(root.c_str(), (work / "other").c_str(), message));
    EXPECT_NE(message.find(std::string("was built from ") + real), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";

    // The record is still in place, yet a folder that does not exist gets a message of its own
    // instead of the "was built from" one.
    EXPECT_FALSE(app::checkSourcesOption(root.c_str(), (work / "missing").c_str(), message));
    EXPECT_NE(message.find("no such folder"), std::string::npos) << message;
}

// The fixture makes a new root for each test, so data/ holds no record here and only the one
// directly under the root can be found.
TEST_F(SourcesOption, TheRecordBesideDataCountsToo) {
    char real[PATH_MAX];
    ASSERT_NE(realpath((work / "src").c_str(), real), nullptr);
    writeRecord(work / "root" / app::BuildRecordName, real);
    std::string message;
    EXPECT_TRUE(app::checkSourcesOption((work / "root").c_str(), (work / "src").c_str(), message)) << message;
}

} // namespace
