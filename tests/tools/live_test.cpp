// demotool live with the real player (offscreen video, silent audio): the
// player's options reach it with their values, and however live ends (a stop
// signal, a closed pipe, SIGKILL, a player that does not answer) the player
// ends with it and live's status says how it ended.
#include "support/files.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

const std::string demotool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";

// The first process whose parent is `parent`, or -1.
pid_t childOf(pid_t parent) {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = readFile("/proc/" + std::string(entry->d_name) + "/stat");
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// waitpid with a limit; false when the process has not ended by then.
bool waitFor(pid_t pid, int& status, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once the process is gone within the limit; reaps it when it is ours.
bool endsWithin(pid_t pid, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        waitpid(pid, nullptr, WNOHANG);
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Live : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Orphans come to this process: a player left behind by a killed live
        // is seen, and reaped, here.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void SetUp() override {
        char pattern[] = "/tmp/demotool-live-XXXXXX";
        root = mkdtemp(pattern);
        source = root + "/source";
        log = root + "/live.txt";
        ASSERT_EQ(std::system(("'" + demotool + "' new '" + source + "' 2>/dev/null").c_str()), 0);
    }
    void TearDown() override {
        for (pid_t pid : {player, live})
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        fs::remove_all(root);
    }

    // Starts demotool live SRC with `options` after it, standard error into `log`.
    void start(const std::vector<std::string>& options) {
        fs::remove(log); // nothing from the run before
        live = fork();
        ASSERT_GE(live, 0);
        if (live == 0) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (!std::freopen(log.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
            std::vector<const char*> args = {demotool.c_str(), "live", source.c_str()};
            for (const std::string& option : options) args.push_back(option.c_str());
            args.push_back(nullptr);
            execv(demotool.c_str(), const_cast<char**>(args.data()));
            _exit(127);
        }
    }
    bool said(const std::string& what, int milliseconds = 30000) {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (readFile(log).find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Starts live and waits until its player has loaded the production.
    void startPlaying() {
        start({"--mode", "64x36"});
        ASSERT_TRUE(said("live: playing")) << readFile(log);
        ASSERT_TRUE(said("audio: data/music.ogg")) << readFile(log);
        player = childOf(live);
        ASSERT_GT(player, 0) << "no player under live";
    }

    std::string root, source, log;
    pid_t live = -1, player = -1;
};

TEST_F(Live, PlayerOptionsReachThePlayerWithTheirValues) {
    // The player refuses the value it was given, naming it: so it got both.
    start({"--vsync", "sometimes", "-o", root + "/out"});
    int status = 0;
    ASSERT_TRUE(waitFor(live, status, 60000)) << readFile(log);
    live = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << readFile(log);
    EXPECT_NE(readFile(log).find("demoplay: --vsync 'sometimes': expected on or off"), std::string::npos)
        << readFile(log);
    EXPECT_TRUE(fs::is_directory(root + "/out/data")) << "-o after the player's options is still live's";
    EXPECT_FALSE(fs::exists(source + "/.live"));
}

TEST_F(Live, AnOutTheBuildRefusesStartsNoPlayer) {
    start({"-o", source});
    int status = 0;
    ASSERT_TRUE(waitFor(live, status, 60000)) << readFile(log);
    live = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << readFile(log);
    EXPECT_EQ(readFile(log).find("live: playing"), std::string::npos) << readFile(log);
    EXPECT_TRUE(fs::is_regular_file(source + "/project/demo.json")) << "the sources are untouched";
}

TEST_F(Live, ThePlayerEndsWithLiveHoweverLiveEnds) {
    struct Case {
        int signal;
        bool liveSurvives; // live handles it and ends with 128 + signal
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGQUIT, true}, Case{SIGPIPE, true}, Case{SIGKILL, false}}) {
        SCOPED_TRACE(strsignal(c.signal));
        ASSERT_NO_FATAL_FAILURE(startPlaying());
        kill(live, c.signal);
        int status = 0;
        ASSERT_TRUE(waitFor(live, status, 10000)) << "live did not end";
        live = -1;
        if (c.liveSurvives)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status << "\n" << readFile(log);
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // A player left by a killed live comes to this process (the subreaper).
        EXPECT_TRUE(endsWithin(player, 10000)) << "the player outlived live";
        player = -1;
        EXPECT_EQ(childOf(getpid()), -1) << "nothing else was left running";
    }
}

TEST_F(Live, APlayerThatDoesNotAnswerIsKilledAfterTheGraceTime) {
    ASSERT_NO_FATAL_FAILURE(startPlaying());
    kill(player, SIGSTOP); // holds SIGTERM pending; only SIGKILL ends it
    const auto stopped = std::chrono::steady_clock::now();
    kill(live, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitFor(live, status, 10000)) << "live waited for ever";
    live = -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_GE(seconds, 2.5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_NE(readFile(log).find("live: the player did not end within 3000 ms of SIGTERM: killed"), std::string::npos)
        << readFile(log);
    EXPECT_TRUE(endsWithin(player, 1000));
    player = -1;
}

} // namespace
