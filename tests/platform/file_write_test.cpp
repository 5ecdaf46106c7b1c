// Whole-file writes on real files: the target changes in one step or not at
// all, a link keeps pointing where it did, a replaced file keeps its
// permissions, a folder is refused before anything is made, and writers side
// by side never share a temporary.
#include "platform/file_write.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array, not
        // a pointer to a literal. A fresh folder for each test lets names() be compared with an
        // exact list.
        char pattern[] = "/tmp/file_write_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The && chain stops at the first step that fails, and a failure with file.file still set is
    // followed by a discard. error is filled on success as well, but the tests look at it only
    // after a false result.
    bool write(const std::string& path, const std::string& bytes, int& error) {
        platform::WholeFileWrite file;
        const bool ok = platform::openWholeFile(file, path.c_str()) &&
                        platform::writeWholeFileBytes(file, bytes.data(), bytes.size()) &&
                        platform::commitWholeFile(file);
        if (!ok && file.file) platform::discardWholeFile(file);
        error = file.error;
        return ok;
    }
    // Lists everything in the test's folder, a leftover temporary included. Directory order is
    // unspecified, hence the sort.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(dir)) list.push_back(entry.path().filename());
        std::sort(list.begin(), list.end());
        return list;
    }

    std::string dir;
};

TEST_F(WholeFile, TheTargetChangesWholeAndNothingIsLeftBeside) {
    int error = 0;
    ASSERT_TRUE(write(dir + "/a.png", "first", error));
    ASSERT_TRUE(write(dir + "/a.png", "second, longer", error));
    EXPECT_EQ(readFile(dir + "/a.png"), "second, longer");

    // Given up half way: the old bytes stay, the temporary goes.
    platform::WholeFileWrite file;
    ASSERT_TRUE(platform::openWholeFile(file, (dir + "/a.png").c_str()));
    // Files in one folder normally share a file system, without which a rename cannot swap one for
    // the other in a single step.
    EXPECT_EQ(fs::path(file.temporary.data()).parent_path(), fs::path(dir)) << "made beside the target";
    ASSERT_TRUE(platform::writeWholeFileBytes(file, "half", 4));
    platform::discardWholeFile(file);
    EXPECT_EQ(readFile(dir + "/a.png"), "second, longer");
    EXPECT_EQ(names(), std::vector<std::string>{"a.png"});
}

TEST_F(WholeFile, ALinkIsFollowedAndAReplacedFileKeepsItsPermissions) {
    writeFile(dir + "/real.png", "old");
    // 0640 is neither the 0600 of a mkstemp file nor the 0644 usual under umask 022, so a new
    // file's default mode would fail the last check.
    chmod((dir + "/real.png").c_str(), 0640);
    fs::create_symlink("real.png", dir + "/link.png");
    int error = 0;
    ASSERT_TRUE(write(dir + "/link.png", "new", error));
    EXPECT_TRUE(fs::is_symlink(dir + "/link.png"));
    EXPECT_EQ(readFile(dir + "/real.png"), "new");
    struct stat info {};
    ASSERT_EQ(stat((dir + "/real.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(WholeFile, AFolderOrAMissingFolderIsRefusedBeforeAnythingIsMade) {
    fs::create_directory(dir + "/taken.png");
    int error = 0;
    EXPECT_FALSE(write(dir + "/taken.png", "x", error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(write(dir + "/no/such/f.png", "x", error));
    EXPECT_EQ(error, ENOENT);
    // Only the folder made by the test itself remains: neither refusal left a temporary, and the
    // second created no part of no/such.
    EXPECT_EQ(names(), std::vector<std::string>{"taken.png"});
}

TEST_F(WholeFile, WritersSideBySideNeverShareATemporary) {
    constexpr int Writers = 8, Rounds = 50;
    std::vector<std::thread> threads;
    std::vector<int> failures(Writers, 0);
    // w is captured by value because the loop goes on changing it. Each thread counts into its own
    // element of failures, so no lock is needed.
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            const std::string bytes(4096, static_cast<char>('a' + w));
            for (int round = 0; round < Rounds; ++round) {
                int error = 0;
                if (!write(dir + "/same.png", bytes, error)) ++failures[w];
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), Writers);
    const std::string last = readFile(dir + "/same.png");
    ASSERT_EQ(last.size(), 4096u);
    // Which writer commits last is open, so the bytes are compared with the first one and not with
    // a fixed letter.
    EXPECT_EQ(std::count(last.begin(), last.end(), last[0]), 4096) << "one writer's bytes, whole";
    EXPECT_EQ(names(), std::vector<std::string>{"same.png"});
}

} // namespace
