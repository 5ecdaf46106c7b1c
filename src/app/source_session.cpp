// app/source_session: the --sources check against the build record.
#include "app/source_session.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef DEMOPLAY_TOOL_DIR
#define DEMOPLAY_TOOL_DIR "/usr/local/bin"
#endif

namespace app {

// Both stay empty until checkSourcesOption succeeds; projectSourcePath and startSourcesBuild read
// them afterwards.
std::string sourcesFolder;
std::string productionRoot;

std::string buildRecordSource(std::string_view text) {
    // Line 1: "demotool-build VERSION IDENTITY"; the source line follows it.
    if (text.substr(0, 15) != "demotool-build ") return {};
    size_t at = text.find('\n');
    // Starts from the newline that ends the header, so the header itself is never matched; a
    // newline that ends the text stops the loop.
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const size_t begin = at + 1;
        at = text.find('\n', begin);
        const std::string_view line = text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin);
        // "source /a/b" yields "/a/b"; a bare "source " with nothing after it is passed over, and
        // the first line that matches wins.
        if (line.substr(0, 7) == "source " && line.size() > 7) return std::string(line.substr(7));
    }
    return {};
}

namespace {

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

// Absolute path with symbolic links resolved, or empty when the path does not exist or cannot be
// resolved.
std::string canonical(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool checkSourcesOption(const char* root, const char* sources, std::string& message) {
    const std::string rootText = root ? root : ".";
    const std::string source = canonical(sources);
    if (source.empty()) {
        message = std::string("--sources ") + sources + ": no such folder";
        return false;
    }
    std::string record;
    // The record inside data/ wins; the one beside it is read only when the first cannot be
    // opened.
    if (!readWhole(rootText + "/data/" + BuildRecordName, record) && !readWhole(rootText + "/" + BuildRecordName, record)) {
        message = std::string("--sources ") + sources + ": " + rootText +
                  " has no build record; build it with demotool build " + sources + " -o " + rootText;
        return false;
    }
    const std::string named = buildRecordSource(record);
    // An exact text comparison against the resolved path, so the record has to hold that same
    // form. A record without a source line gives "", which never matches because source is not
    // empty here.
    if (named != source) {
        message = std::string("--sources ") + sources + ": " + rootText + " was built from " +
                  (named.empty() ? std::string("sources it does not name") : named) + ", not from " + source;
        return false;
    }
    // Set only after every check has passed. Both are absolute, so they still hold after
    // runProgram changes into the data folder.
    sourcesFolder = source;
    productionRoot = canonical(rootText.c_str());
    return true;
}

std::string projectSourcePath() { return sourcesFolder.empty() ? std::string() : sourcesFolder + "/project/demo.json"; }

namespace {

// Process id of the running build, or -1. It is cleared only when finishedSourcesBuild collects
// the child.
pid_t buildChild = -1;

bool isExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string folderOf(const char* link) {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return {};
    std::string folder(path, static_cast<size_t>(n));
    return folder.substr(0, folder.rfind('/'));
}

} // namespace

bool startedByLive() {
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(getppid()) + "/exe";
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return false;
    const std::string exe(path, static_cast<size_t>(n));
    // The slash counts among the 9 characters, so "/usr/bin/demotool" matches and
    // "/usr/bin/mydemotool" does not.
    return exe.size() >= 9 && exe.compare(exe.size() - 9, 9, "/demotool") == 0;
}

std::string findDemotool() {
    const std::string folder = folderOf("/proc/self/exe");
    for (const std::string& candidate :
         {folder + "/demotool", folder + "/../../tools/demotool", std::string(DEMOPLAY_TOOL_DIR) + "/demotool"})
        if (!folder.empty() && isExecutable(candidate)) return candidate;
    // Without a slash in the name, execvp searches PATH for it.
    return "demotool";
}

bool startSourcesBuild(std::string& message) {
    // A build that has ended still counts as running until finishedSourcesBuild has collected it,
    // so callers must poll that before the next start can succeed.
    if (buildChild > 0) {
        message = "a build is still running; the next one starts when it ends";
        return false;
    }
    std::vector<std::string> args = {findDemotool(), "build", sourcesFolder, "-o", productionRoot};
    // Flushed before the fork so that buffered text is not copied into the child and printed
    // twice.
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        message = std::string("cannot start demotool build: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // Standard output carries only the player's own texts: the tool's go to standard error.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "editor: %s: cannot run it: %s\n", argv[0], std::strerror(errno));
        // _exit skips the exit handlers and stream flushing inherited from the player; the parent
        // sees 127 as the build's status.
        _exit(127);
    }
    buildChild = child;
    message = "building " + productionRoot + " from " + sourcesFolder;
    return true;
}

int finishedSourcesBuild() {
    if (buildChild <= 0) return -1;
    int status = 0;
    // WNOHANG makes this return 0 at once while the child runs, so polling does not block.
    if (waitpid(buildChild, &status, WNOHANG) != buildChild) return -1;
    buildChild = -1;
    // An exit with status 3 returns 3; a child ended by a signal has no exit status and returns
    // 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace app
