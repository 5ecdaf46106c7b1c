// The problem list: its line form, its capacity with the count of what it
// could not keep, and which reports enter the loading sequence's list (the
// collecting thread's only; held lines are noted but not printed).
#include "platform/problems.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// formatProblem returns the number of characters written, without the terminator, so the string is
// built from that length.
std::string text(const platform::Problem& p) {
    char line[1024];
    const int length = platform::formatProblem(p, line, int(sizeof line));
    return std::string(line, size_t(length));
}

TEST(Problems, LineFormLeavesOutEmptyParts) {
    struct Case {
        const char *file, *place, *message, *line;
    };
    // Separators stand only between parts that are present. Null counts as empty, and a report
    // with no parts at all still takes an entry, so count is 1 and its line is empty.
    const Case cases[] = {
        {"data/models/knot.e3d", "record 3 (extrude)", "mesh index 14 out of range", "data/models/knot.e3d: record 3 (extrude): mesh index 14 out of range"},
        {"data/tex/skin.png", "", "Corrupt PNG; texture 0", "data/tex/skin.png: Corrupt PNG; texture 0"},
        {"", "", "uniform name too long", "uniform name too long"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        platform::ProblemList list;
        platform::addProblem(list, c.file, c.place, c.message);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(text(list.problems[0]), c.line);
    }
    // Cut to the output's capacity, terminated.
    platform::ProblemList list;
    platform::addProblem(list, "data/demo.exp", "", "file ends early");
    char small[8];
    // Eight bytes hold seven characters and the terminator. The result is what was written, not
    // the full length as snprintf would give.
    EXPECT_EQ(platform::formatProblem(list.problems[0], small, int(sizeof small)), 7);
    EXPECT_STREQ(small, "data/de");
}

TEST(Problems, AFullListCountsWhatItCannotKeep) {
    platform::ProblemList list;
    // The messages are numbered to show which ones are kept: the first MaxProblems stay, the last
    // three are only counted.
    for (int i = 0; i < platform::MaxProblems + 3; ++i)
        platform::addProblem(list, "data/demo.exp", "", std::to_string(i).c_str());
    EXPECT_EQ(list.count, platform::MaxProblems);
    EXPECT_EQ(list.more, 3);
    EXPECT_EQ(text(list.problems[platform::MaxProblems - 1]), "data/demo.exp: " + std::to_string(platform::MaxProblems - 1));
    char more[32];
    platform::formatMoreProblems(list, more, int(sizeof more));
    EXPECT_STREQ(more, "and 3 more");
    platform::clearProblems(list);
    EXPECT_EQ(list.count, 0);
    // Clearing resets more as well as count, so there is nothing to format.
    EXPECT_EQ(platform::formatMoreProblems(list, more, int(sizeof more)), 0);
    // A text longer than its field is cut, never spilled into the next.
    const std::string longName(platform::ProblemFileBytes * 2, 'n');
    platform::addProblem(list, longName.c_str(), "", "m");
    EXPECT_EQ(text(list.problems[0]), std::string(platform::ProblemFileBytes - 1, 'n') + ": m");
}

// Standard error into a pipe for the length of `body`, as text.
template <typename Body> std::string standardErrorOf(Body body) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // Sends text buffered earlier to the real standard error, so that it does not land in the
    // pipe.
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(ends[1], 2);
    // Nothing reads the pipe until body has returned, so its output must fit in the pipe's buffer;
    // a longer one would block the write for good.
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Descriptor 2, the other copy of the write end, is already restored. With both closed, read
    // returns 0 after the last byte; an open one would keep the loop waiting.
    close(ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(got));
    close(ends[0]);
    return out;
}

TEST(Problems, OnlyTheCollectingThreadsReportsEnterTheLoadList) {
    platform::beginLoadProblems();
    const std::string printed = standardErrorOf([] {
        platform::reportProblem("models", "data/knot.e3d", "record 2 (lathe)", "%d sides, fewer than 3", 2);
        std::thread other([] { platform::reportProblem("audio", "data/music.ogg", "", "output drifted"); });
        // Joining before the next report fixes the order of the printed lines.
        other.join();
        platform::holdProblemLines(true);
        platform::reportProblem("assets", "data/tex/a.png", "", "held");
        std::thread held([] { platform::reportProblem("audio", "", "", "another thread's line still prints"); });
        held.join();
        platform::holdProblemLines(false);
    });
    // This thread's held report is missing here but is in the list below; the audio lines, from
    // other threads, are printed but not listed.
    EXPECT_EQ(printed, "models: data/knot.e3d: record 2 (lathe): 2 sides, fewer than 3\n"
                       "audio: data/music.ogg: output drifted\n"
                       "audio: another thread's line still prints\n");
    ASSERT_EQ(platform::loadProblems.count, 2);
    EXPECT_EQ(text(platform::loadProblems.problems[0]), "data/knot.e3d: record 2 (lathe): 2 sides, fewer than 3");
    EXPECT_EQ(text(platform::loadProblems.problems[1]), "data/tex/a.png: held");
    platform::beginLoadProblems();
    EXPECT_EQ(platform::loadProblems.count, 0);
}

} // namespace
