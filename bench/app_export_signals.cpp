// Stop signals during a real 1280 x 720 export (libx264, aac) of a production
// (a plain main): for SIGTERM and SIGHUP, sent 2, 10, 30 and 50 s
// after the first frames, the time from the signal to the player's exit, its
// status, and whether the shorter file is whole (frames and music of the same
// length, as ffprobe reads them) with no work folder left beside it.
//
// usage: app_export_signals_bench [PRODUCTION_ROOT] [PLAYER]
// The root is the folder that holds data/ (default: the production of the
// build tree, where the sample is generated); the player is the build tree's
// by default (another build's, to compare).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One stream's entry as ffprobe reads it (frames counted), empty when none.
std::string probe(const std::string& file, const char* stream, const char* entry) {
    const std::string command = std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                                " -show_entries stream=" + entry + " -of csv=p=0 '" + file + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    char line[128] = "";
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
        pclose(p);
    }
    std::string value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == ',')) value.pop_back();
    return value;
}

bool workFolderLeft(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".demoplay-export-", 0) == 0) return true;
    return false;
}

struct Run {
    double seconds = -1.0; // signal to exit
    int status = -1;
    long frames = 0;
    double videoSeconds = 0.0, musicSeconds = 0.0;
    bool folderLeft = false;
};

// Starts the export, waits for its progress line and then `afterSeconds`,
// sends the signal and times the exit.
Run signalledExport(const char* player, const std::string& root, const std::string& work, int signal, double afterSeconds) {
    const std::string out = work + "/take.mp4", err = work + "/take.err";
    std::remove(out.c_str());
    std::remove(err.c_str());
    Run run;
    std::fflush(stdout); // or the child's exit writes this process's lines again
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(root.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr))
            _exit(99);
        execl(player, player, "--export", out.c_str(), "--size", "1280x720", "-y",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    for (int tries = 0; tries < 3000 && slurp(err).find("frames") == std::string::npos; ++tries) usleep(10000);
    usleep(static_cast<useconds_t>(afterSeconds * 1e6));
    const auto sent = Clock::now();
    kill(pid, signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.frames = std::atol(probe(out, "v", "nb_read_frames").c_str());
    run.videoSeconds = std::atof(probe(out, "v", "duration").c_str());
    run.musicSeconds = std::atof(probe(out, "a", "duration").c_str());
    run.folderLeft = workFolderLeft(work);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : DEMOPLAY_BINARY_DIR "/production";
    const char* player = argc > 2 ? argv[2] : DEMOPLAY_PLAYER;
    struct stat info {};
    if (stat((root + "/data/demo.exp").c_str(), &info) != 0) {
        std::fprintf(stderr, "app_export_signals_bench: %s: no production there (data/demo.exp)\n", root.c_str());
        return 1;
    }
    const std::string work = "/tmp/app_export_signals_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(work);
    std::printf("production  %s, 1280x720 at 60 fps\nplayer      %s\n", root.c_str(), player);
    std::printf("%-8s %-8s %10s %7s %7s %9s %9s  %s\n", "signal", "after", "to exit", "status", "frames", "video s",
                "music s", "file");
    bool allGood = true;
    for (int signal : {SIGTERM, SIGHUP}) {
        for (double after : {2.0, 10.0, 30.0, 50.0}) {
            const Run run = signalledExport(player, root, work, signal, after);
            // The music may end up to two of its packets (2048 samples) apart from the frames.
            const bool whole = run.status == 128 + signal && run.frames > 0 && !run.folderLeft &&
                               std::fabs(run.musicSeconds - run.videoSeconds) < 2048.0 / 44100.0;
            allGood = allGood && whole;
            std::printf("%-8s %5.0f s  %8.3f s %7d %7ld %9.3f %9.3f  %s\n", signal == SIGTERM ? "SIGTERM" : "SIGHUP",
                        after, run.seconds, run.status, run.frames, run.videoSeconds, run.musicSeconds,
                        whole ? "valid" : "NOT VALID");
        }
    }
    std::filesystem::remove_all(work);
    return allGood ? 0 : 1;
}
