// demotool live SRC [-o OUT] [player options]: builds SRC into OUT (SRC/.live
// unless given), starts the player on it with --watch, and rebuilds on every
// save, so the running picture follows the sources. Ends the player when it
// ends, and ends when the player does, with the player's status.
#include "demotool/build.h"
#include "demotool/commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace demotool {

namespace {

pid_t player = -1;
int playerStatus = 0;
volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

bool isExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The player beside this demotool (an installation), else in the build tree it was built in, else on PATH.
std::string findPlayer() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string folder(self);
        folder.erase(folder.rfind('/'));
        for (const std::string& candidate : {folder + "/demoplay", folder + "/../src/app/demoplay"})
            if (isExecutable(candidate)) return candidate;
    }
    return "demoplay";
}

bool keepGoing() {
    if (stopRequested) return false;
    int status = 0;
    if (waitpid(player, &status, WNOHANG) == player) {
        playerStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        player = -1;
        return false;
    }
    return true;
}

} // namespace

int liveCommand(int argc, char** argv) {
    if (argc < 1 || argv[0][0] == '-') {
        std::fprintf(stderr, "usage: demotool live SRC [-o OUT] [player options]\n"
                             "  builds SRC into OUT (default SRC/.live), plays it and rebuilds on every save;\n"
                             "  the player reloads what changed (without display options it opens a window)\n");
        return 2;
    }
    std::string source = argv[0];
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    std::string out = source + "/.live";
    std::vector<std::string> playerOptions;
    bool displayChosen = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
            continue;
        }
        for (const char* option : {"--mode", "--windowed", "--fullscreen"})
            if (!std::strncmp(argv[i], option, std::strlen(option))) displayChosen = true;
        playerOptions.push_back(argv[i]);
    }
    if (!displayChosen) playerOptions.insert(playerOptions.begin(), "--windowed");

    const BuildResult first = buildProduction(source, out);
    struct stat info {};
    if (first.failed && stat((out + "/data").c_str(), &info) != 0) return 1;

    const std::string playerPath = findPlayer();
    std::vector<std::string> args = {playerPath, "--data", out, "--sources", source, "--watch"};
    args.insert(args.end(), playerOptions.begin(), playerOptions.end());
    std::fflush(stdout);
    std::fflush(stderr);
    player = fork();
    if (player < 0) {
        std::perror("live: cannot start the player");
        return 1;
    }
    if (player == 0) {
        std::vector<char*> argvOut;
        for (auto& a : args) argvOut.push_back(a.data());
        argvOut.push_back(nullptr);
        execvp(argvOut[0], argvOut.data());
        std::fprintf(stderr, "live: %s: cannot start the player: %s\n", argvOut[0], std::strerror(errno));
        _exit(127);
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::fprintf(stderr, "live: playing %s with %s; rebuilding on every save in %s\n", out.c_str(), playerPath.c_str(),
                 source.c_str());
    watchAndBuild(source, out, keepGoing);
    if (player > 0) {
        kill(player, SIGTERM);
        int status = 0;
        waitpid(player, &status, 0);
        playerStatus = stopRequested ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    return playerStatus;
}

} // namespace demotool
