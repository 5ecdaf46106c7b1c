// demotool live SRC [-o OUT] [player options]: builds SRC into OUT (SRC/.live
// unless given), starts the player on it with --watch, and rebuilds on every
// save, so the running picture follows the sources. Ends the player when it
// ends, and ends when the player does, with the player's status.
//
// The player never outlives live: the stop signals are caught before the
// player starts (a signal in between is held, not lost), a stop is passed on
// as SIGTERM with a bounded wait and SIGKILL after it, and should live itself
// be killed outright the kernel ends the player (its parent-death signal).
#include "demotool/arguments.h"
#include "demotool/build.h"
#include "demotool/commands.h"
#include "demotool/player_path.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace demotool {

namespace {

// How long the player has to end after SIGTERM before it is killed.
constexpr int PlayerStopGraceMs = 3000;
// Signals that end live (and with it the player). SIGPIPE too: a closed
// terminal pipe must not stop live while the player plays on.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

pid_t player = -1;
int playerStatus = 0;
volatile sig_atomic_t stopSignal = 0;

void requestStop(int signal) {
    if (!stopSignal) stopSignal = signal;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : StopSignals) sigaction(signal, &action, nullptr);
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : StopSignals) sigaddset(&set, signal);
    return set;
}

// The exit status of a process that ended: its own, or 128 + the signal that ended it.
int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

bool keepGoing() {
    if (stopSignal) return false;
    int status = 0;
    if (waitpid(player, &status, WNOHANG) == player) {
        playerStatus = statusOf(status);
        player = -1;
        return false;
    }
    return true;
}

// Starts the player with args. The stop signals are blocked across the fork:
// one that comes meanwhile is handled by live once the player exists (and so
// reaches it), and the child takes them back to their defaults before it
// unblocks them, so it never runs live's handler.
pid_t startPlayer(std::vector<std::string>& args) {
    std::vector<char*> argvOut;
    for (auto& a : args) argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    const sigset_t stops = stopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t parent = getpid();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        for (int signal : StopSignals) ::signal(signal, SIG_DFL);
        // Ended with live, even when live is killed outright. Had live already
        // gone before this was set, the player has no one to end it: stop here.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(128 + SIGTERM);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(argvOut[0], argvOut.data());
        std::fprintf(stderr, "live: %s: cannot start the player: %s\n", argvOut[0], std::strerror(errno));
        _exit(127);
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = forkError;
    return child;
}

// SIGTERM, then up to PlayerStopGraceMs for the player to end, then SIGKILL.
int stopPlayer(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < PlayerStopGraceMs; waited += 10) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return statusOf(status);
        if (ended < 0 && errno != EINTR) return 1;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "live: the player did not end within %d ms of SIGTERM: killed\n", PlayerStopGraceMs);
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return statusOf(status);
}

} // namespace

int liveCommand(int argc, char** argv) {
    const char* const usage =
        "usage: demotool live SRC [-o OUT] [player options]\n"
        "  builds SRC into OUT (default SRC/.live), plays it and rebuilds on every save;\n"
        "  the player reloads what changed (without display options it opens a window).\n"
        "  The player's options come after SRC and reach it as given, values included\n"
        "  (after -- every argument does); -o and -h may stand anywhere\n";
    // Caught from the start: a stop during the first build ends live before any player starts.
    installStopHandlers();
    Arguments a;
    if (!parseArguments("live", {{nullptr, 'o', "OUT"}}, argc, argv, a, {1, "the player's options come after SRC"}))
        return 2;
    if (a.help) return showUsage(usage, true);
    if (a.positional.size() != 1) return argumentError("live", "expected a source folder SRC (try --help)");
    std::string source = a.positional[0];
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    const std::string out = a.given(0) ? a.value(0) : source + "/.live";
    bool displayChosen = false;
    for (const char* option : a.passed)
        for (const char* display : {"--mode", "--windowed", "--fullscreen"}) {
            const size_t length = std::strlen(display);
            if (!std::strncmp(option, display, length) && (option[length] == '\0' || option[length] == '='))
                displayChosen = true;
        }

    const BuildResult first = buildProduction(source, out);
    // A place the build refuses stays refused: no player on whatever lies there.
    if (first.refused && !first.held) return 2;
    struct stat info {};
    if (first.failed && stat((out + "/data").c_str(), &info) != 0) return 1;
    if (stopSignal) return 128 + stopSignal;

    const std::string playerPath = findPlayer();
    std::vector<std::string> args = {playerPath, "--data", out, "--sources", source, "--watch"};
    if (!displayChosen) args.push_back("--windowed");
    args.insert(args.end(), a.passed.begin(), a.passed.end());
    player = startPlayer(args);
    if (player < 0) {
        std::fprintf(stderr, "live: cannot start the player: %s\n", std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "live: playing %s with %s; rebuilding on every save in %s\n", out.c_str(), playerPath.c_str(),
                 source.c_str());
    watchAndBuild(source, out, keepGoing);
    if (player > 0) {
        playerStatus = stopPlayer(player);
        player = -1;
    }
    return stopSignal ? 128 + stopSignal : playerStatus;
}

} // namespace demotool
