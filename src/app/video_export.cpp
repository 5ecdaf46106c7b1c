// app/video_export: frame plan, encoder child processes, the music feed, PNG sequence, music WAV.
#include "app/video_export.h"

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/frame_size.h"
#include "app/headless.h"
#include "app/png_file.h"
#include "app/stop_signals.h"
#include "audio/music_stream.h"
#include "platform/keyboard.h"
#include "render/gl_helpers.h"
#include "timeline/clip_renderer.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace app {

// ---- The frame plan ---------------------------------------------------------

int64_t exportFrameCount(double fromSeconds, double toSeconds, FrameRate fps) {
    if (!(toSeconds > fromSeconds) || fps.num <= 0 || fps.den <= 0) return 0;
    // Products like (1/3) * 30 come out a hair above the whole number they mean.
    return static_cast<int64_t>(std::ceil((toSeconds - fromSeconds) * fps.num / fps.den - 1e-6));
}

int32_t exportFrameMs(double fromSeconds, FrameRate fps, int64_t frame) {
    // frame·den is exact in a double; one division, one rounding.
    return captureMs(fromSeconds + static_cast<double>(frame) * fps.den / fps.num);
}

int32_t productionEndMs(const timeline::DemoProject& project) {
    int32_t end = NoProductionEnd;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        if (clip.clipKind != static_cast<int32_t>(timeline::ClipKind::Quit)) continue;
        if (clip.layer < 0 || clip.layer >= timeline::TimelineLayerCount) continue;
        // Timeline time never decreases with the position: the first position
        // past the start is the only one that can be active first.
        int64_t low = 0, high = INT32_MAX; // first ms in [low, high] with T > start
        if (!(timeline::timelineTime(INT32_MAX) > clip.start)) continue;
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (timeline::timelineTime(static_cast<int32_t>(middle)) > clip.start)
                high = middle;
            else
                low = middle + 1;
        }
        float progress = 0.0f;
        if (timeline::clipIsActive(clip, timeline::timelineTime(static_cast<int32_t>(low)), progress))
            end = std::min(end, static_cast<int32_t>(low));
    }
    return end;
}

int32_t lastClipEndMs(const timeline::DemoProject& project) {
    double end = 0.0;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        if (clip.layer < 0 || clip.layer >= timeline::TimelineLayerCount || !std::isfinite(clip.end)) continue;
        end = std::max(end, static_cast<double>(clip.end) * timeline::timelineMinutes * 60000.0);
    }
    // Rounded: a stored end is the float nearest a whole millisecond, a hair either side.
    return static_cast<int32_t>(std::min(std::floor(end + 0.5), static_cast<double>(INT32_MAX)));
}

void formatExportProgress(char* out, size_t capacity, int64_t done, int64_t total, double elapsedSeconds) {
    constexpr int BarWidth = 20;
    const int filled = total > 0 ? static_cast<int>(std::min<int64_t>(done, total) * BarWidth / total) : BarWidth;
    char bar[BarWidth + 1];
    for (int k = 0; k < BarWidth; ++k) bar[k] = k < filled ? '#' : '-';
    bar[BarWidth] = '\0';
    const double fps = elapsedSeconds > 0.0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    char eta[32] = "--:--:--";
    if (fps > 0.0) {
        const auto left = static_cast<int64_t>(std::ceil(static_cast<double>(std::max<int64_t>(total - done, 0)) / fps));
        std::snprintf(eta, sizeof eta, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                      static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
    }
    std::snprintf(out, capacity, "[%s] %lld/%lld frames  %.1f fps  ETA %s", bar, static_cast<long long>(done),
                  static_cast<long long>(total), fps, eta);
}

namespace {

// ---- Stop requests ----------------------------------------------------------

bool quitClipSeen = false;

void onQuitClip() { quitClipSeen = true; }

// After a stop signal the encoder gets this long to take what is queued and
// to finish the file; a stalled or stopped one is ended then.
constexpr auto StopGrace = std::chrono::seconds(3);

// The Escape key typed on the terminal the export runs in: the terminal is
// put in character mode (no echo) for the export and given back afterwards.
struct TerminalKeys {
    bool active = false;
    termios saved{};

    void begin() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO)); // Ctrl-C still signals
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    // A lone ESC byte; arrow keys and the like send ESC [ ... and do not count.
    bool escapePressed() {
        if (!active) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        char bytes[64];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        for (ssize_t k = 0; k < n; ++k)
            if (bytes[k] == '\x1b' && (k + 1 == n || (bytes[k + 1] != '[' && bytes[k + 1] != 'O'))) return true;
        return false;
    }
    void end() {
        if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        active = false;
    }
};

// ---- Child processes --------------------------------------------------------

std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string list = path;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t colon = std::min(list.find(':', at), list.size());
        // An empty entry means the current folder.
        std::string candidate = colon > at ? list.substr(at, colon - at) : std::string(1, '.');
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return {};
}

// Starts program with args, stdin from inputFd (or /dev/null when -1), stdout
// and stderr into outputFd, in a process group of its own so a Ctrl-C on the
// terminal reaches only us and we can finish the file. The child dies with
// us: killed (SIGKILL, say) we can finish nothing, and an encoder left behind
// would wait on its pipe for ever. The kernel ties that to the thread that
// forks; every child is started from the main thread, which lives as long as
// the process. 0 on failure.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, int inputFd, int outputFd) {
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2]; // the child's errno when it could not start the program; closed by a successful exec
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "demoplay: export: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        return 0;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // We ignore SIGPIPE and catch the stop signals while exporting; the child gets the usual handling.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setpgid(0, 0);
        int failure = 0;
        // A parent that died before the request was made is not there to send it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) failure = ESRCH;
        const int input = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (!failure && (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0 ||
                         dup2(outputFd, STDERR_FILENO) < 0))
            failure = errno;
        if (!failure) {
            execve(program.c_str(), argv.data(), environ);
            failure = errno;
        }
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int failure = pid < 0 ? errno : 0;
    if (pid > 0) {
        setpgid(pid, pid); // also here: a signal to the group must not find it missing
        ssize_t n;
        while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof failure)) failure = 0;
    }
    close(report[0]);
    if (failure != 0) {
        if (pid > 0) {
            int raw = 0;
            while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
        }
        std::fprintf(stderr, "demoplay: export: cannot start %s: %s\n", program.c_str(), std::strerror(failure));
        return 0;
    }
    return pid;
}

// How a child ended: its exit status, or the signal that ended it (a stop
// signal of ours ends a stalled child after StopGrace).
struct ChildEnd {
    int status = -1; // exit status, -1 when it did not exit
    int signal = 0;  // the signal that ended it
    bool endedByUs = false;
};

ChildEnd waitChild(pid_t pid, std::chrono::steady_clock::duration grace = StopGrace) {
    ChildEnd end;
    int raw = 0;
    std::chrono::steady_clock::time_point deadline{};
    for (;;) {
        const pid_t got = waitpid(pid, &raw, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) return end;
        if (stopSignal()) {
            const auto now = std::chrono::steady_clock::now();
            if (deadline == std::chrono::steady_clock::time_point{}) deadline = now + grace;
            if (now >= deadline && !end.endedByUs) {
                kill(-pid, SIGKILL); // its whole group; also ends a stopped child
                end.endedByUs = true;
            }
        }
        usleep(2000);
    }
    if (WIFEXITED(raw)) end.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) end.signal = WTERMSIG(raw);
    return end;
}

// "exit status 1", "ended by signal 9 (Killed)".
std::string describeEnd(const ChildEnd& end) {
    if (end.signal) {
        const char* name = strsignal(end.signal);
        return "ended by signal " + std::to_string(end.signal) + " (" + (name ? name : "?") + ")" +
               (end.endedByUs ? ", as it had not finished within " + std::to_string(StopGrace.count()) +
                                    " s of the stop signal"
                              : "");
    }
    return "exit status " + std::to_string(end.status);
}

// The child's last lines of output, kept in memory: a log file could sit on
// the very disk that just filled up.
struct OutputTail {
    static constexpr size_t Lines = 8;
    static constexpr size_t LineBytes = 400;
    std::array<std::string, Lines> lines;
    size_t count = 0;
    std::string partial;
    std::thread reader;
    std::mutex mutex;
    std::atomic<bool> stopping{false};

    // The write end for the child, or -1; reading starts at once.
    int start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        count = 0;
        partial.clear();
        stopping = false;
        reader = std::thread([this, fd = fds[0]] {
            char bytes[512];
            for (;;) {
                // Once the child is gone, what is left is read and the reader ends, even
                // when something the child started still holds the pipe open.
                pollfd p{fd, POLLIN, 0};
                const int ready = poll(&p, 1, 100);
                if (ready < 0 && errno != EINTR) break;
                if (ready <= 0) {
                    if (stopping) break;
                    continue;
                }
                const ssize_t n = read(fd, bytes, sizeof bytes);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex);
                for (ssize_t k = 0; k < n; ++k) take(bytes[k]);
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex);
            take('\n');
        });
        return fds[1];
    }
    // After the child is gone (its end of the pipe closed): the reader sees the end.
    void finish() {
        stopping = true;
        if (reader.joinable()) reader.join();
    }
    void show() {
        std::lock_guard<std::mutex> lock(mutex);
        const size_t first = count > Lines ? count - Lines : 0;
        for (size_t k = first; k < count; ++k)
            std::fprintf(stderr, "demoplay: ffmpeg: %s\n", lines[k % Lines].c_str());
        if (count == 0) std::fprintf(stderr, "demoplay: ffmpeg: (it wrote nothing)\n");
    }

private:
    void take(char c) {
        if (c == '\n' || c == '\r') {
            if (!partial.empty()) lines[count++ % Lines] = partial;
            partial.clear();
        } else if (partial.size() < LineBytes) {
            partial += c;
        }
    }
};

// Runs a child whose output is kept in tail; the child's end.
struct RunningChild {
    pid_t pid = 0;
    OutputTail tail;
};

bool startChild(RunningChild& child, const std::string& program, const std::vector<std::string>& args, int inputFd) {
    const int outputFd = child.tail.start();
    if (outputFd < 0) {
        std::fprintf(stderr, "demoplay: export: no pipe for ffmpeg's messages: %s\n", std::strerror(errno));
        return false;
    }
    child.pid = spawnChild(program, args, inputFd, outputFd);
    close(outputFd);
    if (!child.pid) child.tail.finish();
    return child.pid != 0;
}

ChildEnd endChild(RunningChild& child, std::chrono::steady_clock::duration grace = StopGrace) {
    ChildEnd end = waitChild(child.pid, grace);
    child.pid = 0;
    child.tail.finish();
    return end;
}

// ---- Music ------------------------------------------------------------------

void put32(uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Our decoded music for [fromMs, toMs) as a 16-bit stereo 44100 Hz WAV, in
// pieces of a minute (a whole number of sample frames each, so they join exactly).
bool writeMusicWav(const std::string& path, int32_t fromMs, int32_t toMs) {
    constexpr int32_t PieceMs = 60000;
    constexpr uint32_t Rate = 44100;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "demoplay: export: %s: cannot open for writing: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1,   0,   2,   0,   0, 0, 0, 0, 0,   0,   0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a'};
    put32(header + 24, Rate);
    put32(header + 28, Rate * 4);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    int writeError = ok ? 0 : errno;
    uint64_t dataBytes = 0;
    std::vector<int16_t> samples;
    for (int64_t at = fromMs; ok && at < toMs; at += PieceMs) {
        const auto pieceEnd = static_cast<int32_t>(std::min<int64_t>(at + PieceMs, toMs));
        audio::renderMusicRange(*audio::musicStream, static_cast<int32_t>(at), pieceEnd, samples);
        // Little-endian host: the samples are already in file order.
        ok = std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file) == samples.size();
        if (!ok) writeError = errno;
        dataBytes += samples.size() * sizeof(int16_t);
    }
    if (dataBytes > UINT32_MAX - 36) {
        std::fprintf(stderr, "demoplay: export: %s: the music is too long for one WAV file\n", path.c_str());
        ok = false;
    }
    put32(header + 4, static_cast<uint32_t>(36 + dataBytes));
    put32(header + 40, static_cast<uint32_t>(dataBytes));
    if (ok && !(std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header)) {
        ok = false;
        writeError = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        writeError = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "demoplay: export: %s: could not be written whole%s%s\n", path.c_str(),
                     writeError ? ": " : "", writeError ? std::strerror(writeError) : "");
        std::remove(path.c_str()); // a WAV cut short would claim more than it holds
    }
    return ok;
}

// ---- Where the frames go ----------------------------------------------------

std::string extensionOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    if (!dot || (slash && dot < slash) || dot[1] == '\0') return {};
    return dot;
}

std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// What became of bytes written to a child's pipe.
enum class PipeWrite { Done, Failed, Stalled };

// All of bytes into a non-blocking pipe: Failed when the child is gone (or
// `abandon` is set), Stalled when, after a stop signal, it has taken nothing
// for StopGrace.
PipeWrite writeToPipe(int fd, const uint8_t* bytes, size_t size, const std::atomic<bool>* abandon = nullptr) {
    auto lastProgress = std::chrono::steady_clock::now();
    while (size > 0) {
        if (abandon && abandon->load()) return PipeWrite::Failed;
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return PipeWrite::Failed;
        if (stopSignal() && std::chrono::steady_clock::now() - lastProgress >= StopGrace) return PipeWrite::Stalled;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 20);
    }
    return PipeWrite::Done;
}

// Frames on their way to the encoder: the next frame renders while the last
// one goes down the pipe. Slots are made once per export, never per frame.
// No wait here is for ever: a stop signal ends the main thread's wait for a
// slot, and the writer, which writes without blocking, gives up on an encoder
// that has taken nothing for StopGrace after one.
struct FrameQueue {
    static constexpr size_t Slots = 3;
    std::array<std::vector<uint8_t>, Slots> slots;
    // A drawn frame the writer finishes into the slot before writing it
    // (filterHeadlessFrame, off the render thread); null when the slot holds the frame.
    std::array<const uint8_t*, Slots> sources{};
    int64_t committed = 0; // frames committed so far
    int64_t finished = 0;  // of them, those whose source the writer is done with
    std::mutex mutex;
    std::condition_variable changed;
    size_t first = 0; // oldest frame not yet written
    size_t count = 0; // frames waiting
    bool closing = false;
    bool failed = false;  // the pipe took no more: the encoder is gone
    bool stalled = false; // the encoder took nothing for StopGrace after a stop signal
    std::thread writer;

    void start(int fd, size_t frameBytes) {
        for (auto& slot : slots) slot.assign(frameBytes, 0);
        first = count = 0;
        committed = finished = 0;
        sources = {};
        closing = failed = stalled = false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        writer = std::thread([this, fd] { drain(fd); });
    }
    // The slot the next frame renders into, once one is free; null when the
    // pipe failed or a stop signal came while waiting.
    uint8_t* reserve() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!(count < Slots || failed)) {
            if (stopSignal()) return nullptr;
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return failed ? nullptr : slots[(first + count) % Slots].data();
    }
    // The reserved slot is the next frame; with a source, the writer fills it from there first.
    void commit(const uint8_t* source = nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sources[(first + count) % Slots] = source;
            ++count;
            ++committed;
        }
        changed.notify_all();
    }
    // Waits until the writer no longer reads the sources of the first `frames`
    // frames committed (done with them, or failed and dropped them).
    void waitFinished(int64_t frames) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished >= frames || failed || !writer.joinable(); });
    }
    // Writes what is queued, then stops the writer. False when a write failed.
    bool close() {
        if (!writer.joinable()) return !failed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        changed.notify_all();
        writer.join();
        return !failed;
    }

private:
    void drain(int fd) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return count > 0 || closing; });
            if (count == 0) return;
            std::vector<uint8_t>& slot = slots[first];
            const uint8_t* source = sources[first];
            lock.unlock();
            if (source) filterHeadlessFrame(source, slot.data());
            lock.lock();
            ++finished;
            changed.notify_all();
            lock.unlock();
            const PipeWrite wrote = writeToPipe(fd, slot.data(), slot.size());
            lock.lock();
            if (wrote != PipeWrite::Done) {
                failed = true;
                stalled = wrote == PipeWrite::Stalled;
                count = 0;
                finished = committed; // the rest is dropped unread
                changed.notify_all();
                return;
            }
            first = (first + 1) % Slots;
            --count;
            changed.notify_all();
        }
    }
};

// The music on its way to an encoder of its own while the frames render, so
// that at the end only the last moment of it is left to encode. A writer
// thread renders our decoded music from the start of the range up to the time
// of the frames written so far and writes it raw down a pipe. It renders with
// the range renderer, forward from piece to piece on the decoder it keeps
// open: pieces whose ends are whole milliseconds join into exactly the
// samples of one render of the whole range (what the WAV of a PNG sequence
// holds). The render thread only moves the target and never waits; the
// writer, which writes without blocking, gives up on an encoder that has
// taken nothing for StopGrace after a stop signal, or when abandoned.
struct MusicFeed {
    static constexpr int32_t BatchMs = 250; // the writer wakes for this much music at least, or for the end
    static constexpr int32_t PieceMs = 1000; // the most music rendered at once
    std::mutex mutex;
    std::condition_variable changed;
    int32_t fedMs = 0;    // the music is in the pipe up to here
    int32_t targetMs = 0; // and is wanted up to here
    bool closing = false; // targetMs is the end: the pipe closes there
    PipeWrite result = PipeWrite::Done;
    std::atomic<bool> abandoned{false};
    std::thread writer;

    void start(int fd, int32_t fromMs) {
        fedMs = targetMs = fromMs;
        closing = false;
        result = PipeWrite::Done;
        abandoned = false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        writer = std::thread([this, fd] { feed(fd); });
    }
    // The frames written so far end at ms.
    void feedTo(int32_t ms) {
        std::lock_guard<std::mutex> lock(mutex);
        targetMs = std::max(targetMs, ms);
        if (int64_t(targetMs) - fedMs >= BatchMs) changed.notify_all();
    }
    // The music ends exactly at toMs: the rest goes down the pipe and the
    // pipe closes. Does not wait (see join).
    void finish(int32_t toMs) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            targetMs = std::max(targetMs, toMs);
            assert(targetMs == toMs && "the music is never fed past the frames written");
            closing = true;
        }
        changed.notify_all();
    }
    // Nothing more is wanted: the writer stops at its next write.
    void abandon() {
        {
            std::lock_guard<std::mutex> lock(mutex); // or a writer about to wait could miss it
            abandoned = true;
        }
        changed.notify_all();
    }
    // Waits for the writer; what became of the music's writing.
    PipeWrite join() {
        if (writer.joinable()) writer.join();
        return result;
    }

private:
    void feed(int fd) {
        std::vector<int16_t> samples; // one piece, kept for the next
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return closing || abandoned || int64_t(targetMs) - fedMs >= BatchMs; });
            if (abandoned) {
                result = PipeWrite::Failed;
                break;
            }
            if (fedMs >= targetMs) {
                if (closing) break;
                continue;
            }
            const int32_t from = fedMs;
            const auto to = static_cast<int32_t>(std::min<int64_t>(targetMs, int64_t(from) + PieceMs));
            lock.unlock();
            audio::renderMusicRange(*audio::musicStream, from, to, samples); // silence where there is no music
            const PipeWrite wrote = writeToPipe(fd, reinterpret_cast<const uint8_t*>(samples.data()),
                                                samples.size() * sizeof(int16_t), &abandoned);
            lock.lock();
            if (wrote != PipeWrite::Done) {
                result = wrote;
                break;
            }
            fedMs = to;
        }
        lock.unlock();
        close(fd); // the encoder sees the end of its input
    }
};

// A path as ffmpeg must read it: a name like "-take.mp4" is no option and
// "take:2.mp4" no protocol. The extension still picks the container.
std::string asFile(const std::string& path) { return "file:" + path; }

// The work folders beside an output: ".demoplay-export-" and six characters,
// holding a file with the pid of the export that made it.
constexpr const char* WorkDirPrefix = ".demoplay-export-";
constexpr const char* WorkDirOwner = "owner";

struct Encoder {
    std::string ffmpeg;
    std::string workDir; // beside the output: the video before muxing and the music
    std::string videoPath, musicPath;
    std::string musicEncoded; // the music alone in the output's container, encoded as the frames go
    RunningChild child;
    int pipeFd = -1;
    FrameQueue frames;
    RunningChild musicChild; // its pipe belongs to the feed
    MusicFeed music;
};

void removeWorkDir(Encoder& encoder) {
    if (encoder.workDir.empty()) return;
    std::remove(encoder.videoPath.c_str());
    std::remove(encoder.musicPath.c_str());
    std::remove(encoder.musicEncoded.c_str());
    std::remove((encoder.workDir + "/" + WorkDirOwner).c_str());
    rmdir(encoder.workDir.c_str());
    encoder.workDir.clear();
}

// The pid of the export that made a work folder, from the file it left in
// it; 0 when there is none to read.
pid_t workDirOwner(const std::string& dir) {
    FILE* file = std::fopen((dir + "/" + WorkDirOwner).c_str(), "r");
    if (!file) return 0;
    long pid = 0;
    if (std::fscanf(file, "%ld", &pid) != 1 || pid <= 0 || pid > INT32_MAX) pid = 0;
    std::fclose(file);
    return static_cast<pid_t>(pid);
}

// Work folders beside the output whose export is gone (killed before it
// could clean up) are removed: their files, then the folder. A folder whose
// owner still runs, or that names none, is left alone; so is anything in it
// that is not a plain file or link (we never made one).
void removeStaleWorkDirs(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    const size_t prefixLength = std::strlen(WorkDirPrefix);
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, WorkDirPrefix, prefixLength) != 0 || std::strlen(name) != prefixLength + 6) continue;
        const std::string dir = folder + "/" + name;
        struct stat info {};
        if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) continue;
        const pid_t owner = workDirOwner(dir);
        if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        if (DIR* inside = opendir(dir.c_str())) {
            while (const dirent* file = readdir(inside)) {
                if (!std::strcmp(file->d_name, ".") || !std::strcmp(file->d_name, "..")) continue;
                const std::string path = dir + "/" + file->d_name;
                struct stat fileInfo {};
                if (lstat(path.c_str(), &fileInfo) == 0 && !S_ISDIR(fileInfo.st_mode)) unlink(path.c_str());
            }
            closedir(inside);
        }
        if (rmdir(dir.c_str()) == 0)
            std::fprintf(stderr, "demoplay: export: removed %s, left by an export (process %ld) that ended without "
                                 "cleaning up\n", dir.c_str(), static_cast<long>(owner));
    }
    closedir(listing);
}

// Records this process as the work folder's owner. False (said) when it cannot.
bool claimWorkDir(const std::string& dir) {
    const std::string path = dir + "/" + WorkDirOwner;
    FILE* file = std::fopen(path.c_str(), "w");
    bool ok = file && std::fprintf(file, "%ld\n", static_cast<long>(getpid())) > 0;
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok)
        std::fprintf(stderr, "demoplay: export: %s: cannot be written: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

// The music's own encoder, fed raw from fromMs on by encoder.music: 16-bit
// stereo at 44100 Hz, the samples of the range renderer, into the codec the
// output's container takes by default (what the join of a WAV would give).
bool startMusicEncoder(Encoder& encoder, int32_t fromMs) {
    const std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                           "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:0",
                                           "-map", "0:a:0", asFile(encoder.musicEncoded)};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "demoplay: export: no pipe to ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    const bool started = startChild(encoder.musicChild, encoder.ffmpeg, args, fds[0]);
    close(fds[0]);
    if (!started) {
        close(fds[1]);
        return false;
    }
    encoder.music.start(fds[1], fromMs);
    return true;
}

bool startEncoder(Encoder& encoder, const ExportSettings& s) {
    const std::string extension = extensionOf(s.outPath);
    if (extension.empty()) {
        std::fprintf(stderr, "demoplay: export: %s: needs an extension (.mp4, .mkv ...) to pick the container\n",
                     s.outPath);
        return false;
    }
    removeStaleWorkDirs(folderOf(s.outPath));
    std::string pattern = folderOf(s.outPath) + "/" + WorkDirPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "demoplay: export: %s: cannot make a work folder beside it: %s\n", s.outPath,
                     std::strerror(errno));
        return false;
    }
    encoder.workDir = pattern;
    if (!claimWorkDir(encoder.workDir)) return false;
    encoder.videoPath = encoder.workDir + "/video" + extension;
    encoder.musicPath = encoder.workDir + "/music.wav";
    encoder.musicEncoded = encoder.workDir + "/music" + extension;
    char size[32], rate[32], crf[16];
    std::snprintf(size, sizeof size, "%dx%d", s.width, s.height);
    std::snprintf(rate, sizeof rate, "%d/%d", s.fps.num, s.fps.den);
    std::snprintf(crf, sizeof crf, "%d", s.crf);
    // Whole frames per read: ffmpeg's small default reads from a pipe cost more than the encoding.
    const std::string frameBytes = std::to_string(static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3);
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
                                     "-framerate", rate, "-blocksize", frameBytes, "-i", "pipe:0", "-an"};
    if (s.videoCodec) {
        args.insert(args.end(), {"-c:v", s.videoCodec});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", s.preset, "-crf", crf, "-pix_fmt", "yuv420p"});
    }
    args.push_back(asFile(encoder.videoPath));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "demoplay: export: no pipe to ffmpeg: %s\n", std::strerror(errno));
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20); // fewer wake-ups per frame; the system may give less
    const bool started = startChild(encoder.child, encoder.ffmpeg, args, fds[0]);
    close(fds[0]);
    if (!started) {
        close(fds[1]);
        return false;
    }
    encoder.pipeFd = fds[1];
    encoder.frames.start(encoder.pipeFd, static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3);
    if (startMusicEncoder(encoder, exportFrameMs(s.fromSeconds, s.fps, 0))) return true;
    // No video without its music: the frame encoder goes too.
    encoder.frames.close();
    close(encoder.pipeFd);
    encoder.pipeFd = -1;
    kill(-encoder.child.pid, SIGKILL);
    endChild(encoder.child);
    return false;
}

// Closes the frame pipe and waits for the encoder. True when it finished.
bool finishVideo(Encoder& encoder) {
    encoder.frames.close();
    if (encoder.pipeFd >= 0) close(encoder.pipeFd);
    encoder.pipeFd = -1;
    if (!encoder.child.pid) return false;
    if (encoder.frames.stalled) kill(-encoder.child.pid, SIGKILL);
    const ChildEnd end = endChild(encoder.child);
    if (encoder.frames.stalled) {
        std::fprintf(stderr, "demoplay: export: ffmpeg took no frame for %lld s after the stop signal; it was ended "
                             "and the video is not finished; its last lines:\n",
                     static_cast<long long>(StopGrace.count()));
        encoder.child.tail.show();
        return false;
    }
    if (end.status == 0) return true;
    std::fprintf(stderr, "demoplay: export: ffmpeg failed encoding the frames (%s); its last lines:\n",
                 describeEnd(end).c_str());
    encoder.child.tail.show();
    return false;
}

// Encoding the whole music in the join (when its own encoder failed) takes
// time in proportion to its length (here about a second per 30 s): after a
// stop signal that is work going on, not a stalled child, and it gets the
// grace plus a second per 10 s of music.
std::chrono::steady_clock::duration musicGrace(int32_t musicMs) {
    return StopGrace + std::chrono::milliseconds(musicMs / 10);
}

// True when the music came out whole: fed to its end, its encoder finished.
// When not, the join encodes the music from a WAV instead, and says what went
// wrong there.
bool endMusicEncoder(Encoder& encoder) {
    if (!encoder.musicChild.pid) return false;
    const PipeWrite fed = encoder.music.join();
    if (fed == PipeWrite::Stalled) kill(-encoder.musicChild.pid, SIGKILL);
    return endChild(encoder.musicChild).status == 0 && fed == PipeWrite::Done;
}

// Ends the music's encoder without waiting for the rest of the music: the
// export has no video to join it to.
void abandonMusicEncoder(Encoder& encoder) {
    if (!encoder.musicChild.pid) return;
    encoder.music.abandon();
    kill(-encoder.musicChild.pid, SIGKILL);
    encoder.music.join();
    endChild(encoder.musicChild);
}

// Video and music joined into outPath: the music copied as its encoder made
// it, or, when that failed, encoded here from the WAV.
bool muxMusic(Encoder& encoder, const char* outPath, bool musicEncoded, int32_t musicMs) {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-i", asFile(encoder.videoPath), "-i",
                                     asFile(musicEncoded ? encoder.musicEncoded : encoder.musicPath),
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
    if (musicEncoded) args.insert(args.end(), {"-c:a", "copy"});
    args.push_back(asFile(outPath));
    RunningChild mux;
    if (!startChild(mux, encoder.ffmpeg, args, -1)) return false;
    const ChildEnd end = endChild(mux, musicGrace(musicEncoded ? 0 : musicMs));
    if (end.status == 0) return true;
    std::fprintf(stderr, "demoplay: export: %s: ffmpeg failed adding the music (%s); its last lines:\n", outPath,
                 describeEnd(end).c_str());
    mux.tail.show();
    return false;
}

bool prepareFramesDir(const char* dir) {
    struct stat info {};
    if (stat(dir, &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        std::fprintf(stderr, "demoplay: export: %s: not a folder\n", dir);
        return false;
    }
    if (mkdir(dir, 0755) == 0) return true;
    std::fprintf(stderr, "demoplay: export: %s: cannot make the folder: %s\n", dir, std::strerror(errno));
    return false;
}

// ---- Progress ---------------------------------------------------------------

struct Progress {
    bool enabled = false;
    bool terminal = false;
    std::chrono::steady_clock::time_point start, lastShown;
    bool shownOnce = false;

    void begin(bool on) {
        enabled = on;
        terminal = isatty(STDERR_FILENO) != 0;
        start = lastShown = std::chrono::steady_clock::now();
    }
    // On a terminal the bar is redrawn in place a few times a second; in a log,
    // a line after the first frame and then one every few seconds.
    void show(int64_t done, int64_t total, bool last) {
        if (!enabled) return;
        const auto now = std::chrono::steady_clock::now();
        const double sinceShown = std::chrono::duration<double>(now - lastShown).count();
        if (!last && shownOnce && sinceShown < (terminal ? 0.25 : 5.0)) return;
        lastShown = now;
        shownOnce = true;
        char line[160];
        formatExportProgress(line, sizeof line, done, total, std::chrono::duration<double>(now - start).count());
        if (terminal)
            std::fprintf(stderr, "\rdemoplay: export: %s%s", line, last ? "\n" : "");
        else
            std::fprintf(stderr, "demoplay: export: %s\n", line);
    }
};

// ---- The export -------------------------------------------------------------

enum class StopReason { None, Quit, Escape, Interrupt, WriteFailed };

struct ActiveExport {
    TerminalKeys keys;
    Encoder encoder;
    const ExportSettings* settings = nullptr;
    int64_t planned = 0;
    int64_t done = 0;  // frames written
    int32_t endMs = NoProductionEnd;
    PngSequence pngs; // a PNG sequence's writer threads
    Progress progress;
    // The read-back slot of a frame drawn but not yet handed over (frame
    // `done`), -1 for none: only the pipeline leaves one between frames.
    int pendingSlot = -1;
    // Per read-back slot: the encoder's writer still finishes a frame from it
    // (mapped) until that many frames are finished; 0 when it is free.
    std::array<int64_t, HeadlessReadSlots> mappedUntil{};
    bool running = false;
};
ActiveExport active;

int completeExport(StopReason stop);
bool handOverPending(StopReason& stop);

// Escape seen inside the frame ends the process from the frame function; the
// frames sent so far still become a finished file with its music.
void finishOnExit() {
    if (!active.running) return;
    StopReason late = StopReason::None;
    if (active.pendingSlot >= 0) handOverPending(late); // drawn before the frame that ended the process
    const int status = completeExport(StopReason::Escape);
    std::fflush(stderr);
    std::_Exit(status == ExportFailed ? ExportFailed : ExportSucceeded);
}

const char* reasonText(StopReason reason) {
    switch (reason) {
    case StopReason::Quit: return "the production ended (a quit clip)";
    case StopReason::Escape: return "stopped by Escape";
    case StopReason::Interrupt:
        switch (stopSignal()) {
        case SIGINT: return "stopped by Ctrl-C";
        case SIGTERM: return "stopped by SIGTERM";
        case SIGHUP: return "stopped by SIGHUP";
        case SIGQUIT: return "stopped by SIGQUIT";
        default: return "stopped by a signal";
        }
    default: return "";
    }
}

bool validSettings(const ExportSettings& s) {
    if ((s.outPath == nullptr) == (s.framesDir == nullptr)) {
        std::fprintf(stderr, "demoplay: export: give either a video file or a frames folder\n");
        return false;
    }
    // Within the range every frame's position fits the millisecond clock.
    auto inRange = [](double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= MaxExportSeconds; };
    if (s.fps.den < 1 || s.fps.num < s.fps.den || s.fps.num > static_cast<int64_t>(MaxExportFps) * s.fps.den ||
        !inRange(s.fromSeconds) || (s.toGiven && !inRange(s.toSeconds))) {
        std::fprintf(stderr, "demoplay: export: rate or range out of bounds\n");
        return false;
    }
    // The size through the one frame-size rule (memory was weighed with the
    // options); another encoder than the default takes any size.
    FrameSizeRequest size;
    size.width = s.width;
    size.height = s.height;
    size.supersample = s.supersample;
    size.use = s.outPath && !s.videoCodec ? FrameUse::VideoExport : FrameUse::PngSequence;
    char why[200];
    if (!checkFrameSize(size, 0, why, sizeof why)) {
        std::fprintf(stderr, "demoplay: export: %dx%d: %s\n", s.width, s.height, why);
        return false;
    }
    return true;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// An earlier output is replaced only when asked: the line says how.
bool outputIsFree(const ExportSettings& s) {
    if (s.overwrite) return true;
    if (s.outPath && fileExists(s.outPath)) {
        std::fprintf(stderr, "demoplay: export: %s: the file exists; nothing rendered (--overwrite or -y replaces it)\n",
                     s.outPath);
        return false;
    }
    if (s.framesDir && (fileExists(std::string(s.framesDir) + "/000000.png") ||
                        fileExists(std::string(s.framesDir) + "/music.wav"))) {
        std::fprintf(stderr, "demoplay: export: %s: holds an earlier export; nothing rendered (--overwrite or -y "
                             "replaces it)\n", s.framesDir);
        return false;
    }
    return true;
}

// The queue slot the next frame goes into (the encoder's or the PNG
// writers'); null when the output took no more or a stop signal came while
// waiting for one.
uint8_t* reserveFrame() {
    return active.settings->outPath ? active.encoder.frames.reserve() : reservePngFrame(active.pngs);
}

// The frame in the reserved slot (or, for the encoder, the drawn frame at
// `source`, which its writer finishes into the slot) goes to the output as
// frame active.done.
void commitFrame(const uint8_t* source = nullptr) {
    const ExportSettings& s = *active.settings;
    if (s.outPath) {
        active.encoder.frames.commit(source);
        active.encoder.music.feedTo(exportFrameMs(s.fromSeconds, s.fps, active.done + 1));
    } else {
        char name[32];
        std::snprintf(name, sizeof name, "/%06lld.png", static_cast<long long>(active.done));
        commitPngFrame(active.pngs, std::string(s.framesDir).append(name));
    }
    ++active.done;
    active.progress.show(active.done, active.planned, false);
}

// The drawn frame whose read-back is under way, finished into a queue slot
// and handed over. False (with why in stop) when no slot could be had: the
// frame is dropped and the export ends before it.
bool handOverPending(StopReason& stop) {
    const int slot = active.pendingSlot;
    active.pendingSlot = -1;
    uint8_t* frame = reserveFrame();
    if (!frame) {
        stop = stopSignal() ? StopReason::Interrupt : StopReason::WriteFailed;
        return false;
    }
    // A video's frame is filtered by the encoder's writer, beside the next frame's drawing.
    if (active.settings->outPath) {
        if (const uint8_t* drawn = mapHeadlessFrame(slot)) {
            commitFrame(drawn);
            active.mappedUntil[static_cast<size_t>(slot)] = active.encoder.frames.committed;
            return true;
        }
    }
    const size_t frameBytes =
        static_cast<size_t>(active.settings->width) * static_cast<size_t>(active.settings->height) * 3;
    if (!finishHeadlessFrame(slot, frame, frameBytes)) {
        std::fprintf(stderr, "demoplay: export: frame %lld could not be read back; the export ends before it\n",
                     static_cast<long long>(active.done));
        stop = StopReason::WriteFailed;
        return false;
    }
    commitFrame();
    return true;
}

// A read-back slot the encoder's writer may still read from, given back once it is done.
void releaseReadSlot(int slot) {
    int64_t& until = active.mappedUntil[static_cast<size_t>(slot)];
    if (until == 0) return;
    active.encoder.frames.waitFinished(until);
    unmapHeadlessFrame(slot);
    until = 0;
}

// runExport with SIGPIPE ignored around it.
int exportWithPipeSignalIgnored(const ExportSettings& s) {
    if (!validSettings(s) || !outputIsFree(s)) return ExportFailed;
    Encoder& encoder = active.encoder;
    encoder.ffmpeg.clear();
    encoder.workDir.clear();
    encoder.child.pid = 0;
    encoder.musicChild.pid = 0;
    encoder.pipeFd = -1;
    if (s.outPath) {
        encoder.ffmpeg = findOnPath("ffmpeg");
        if (encoder.ffmpeg.empty()) {
            std::fprintf(stderr, "demoplay: export: ffmpeg was not found on PATH; install it (Debian: apt-get install "
                                 "ffmpeg) or export a PNG sequence with --frames DIR\n");
            return ExportFailed;
        }
    } else if (!prepareFramesDir(s.framesDir)) {
        return ExportFailed;
    }
    setHeadlessSupersample(s.supersample);
    if (!beginHeadless(s.width, s.height)) return ExportFailed;
    // The loading sequence first: the range's default end needs the project and the music.
    if (!firstFrameDone) {
        render::setPerspective(40.0f);
        runLoadingSequence();
    }
    double toSeconds = s.toSeconds;
    if (!s.toGiven)
        toSeconds = std::max(lastClipEndMs(timeline::demoProject), audio::musicDurationMs(*audio::musicStream)) / 1000.0;
    const int64_t planned = exportFrameCount(s.fromSeconds, toSeconds, s.fps);
    if (planned <= 0) {
        std::fprintf(stderr, "demoplay: export: the range %.3f s to %.3f s holds no frame; nothing written\n",
                     s.fromSeconds, toSeconds);
        endHeadless();
        return ExportFailed;
    }
    const int32_t endMs = productionEndMs(timeline::demoProject);
    if (s.outPath && !startEncoder(encoder, s)) {
        removeWorkDir(encoder);
        endHeadless();
        return ExportFailed;
    }

    quitClipSeen = false;
    installStopSignals();
    deferStopSignals(true); // from here a stop signal finishes a shorter file
    timeline::setQuitHandler(onQuitClip);
    static bool exitHookRegistered = false;
    if (!exitHookRegistered) exitHookRegistered = std::atexit(finishOnExit) == 0;
    active.settings = &s;
    active.planned = planned;
    active.endMs = endMs;
    active.done = 0;
    active.keys.begin();
    if (!s.outPath) startPngSequence(active.pngs, s.width, s.height, 3, defaultPngWriterThreads());
    active.running = true;

    const size_t frameBytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3;
    std::vector<uint8_t> rgb(frameBytes); // the warm-up frame
    active.progress.begin(s.progress);
    StopReason stop = StopReason::None;
    // A warm-up frame a frame period early, as a capture has, so what frames
    // carry over into the first one resembles playback.
    const int32_t warmUpAt = exportFrameMs(s.fromSeconds, s.fps, -1);
    if (warmUpAt >= endMs) {
        stop = StopReason::Quit;
    } else {
        renderHeadlessFrame(warmUpAt, rgb.data(), rgb.size());
        if (quitClipSeen) stop = StopReason::Quit;
    }
    int nextSlot = 0;     // the read-back slot of the next frame drawn
    int64_t next = 0;     // the next frame drawn; active.done frames are handed over
    active.pendingSlot = -1;
    active.mappedUntil = {};
    while (stop == StopReason::None && next < planned) {
        const int32_t ms = exportFrameMs(s.fromSeconds, s.fps, next);
        if (stopSignal())
            stop = StopReason::Interrupt;
        else if (active.keys.escapePressed() || platform::keyPressedSinceLastRead(platform::Key::Escape) ||
                 platform::asyncKeyState(platform::Key::Escape) != 0)
            stop = StopReason::Escape;
        else if (ms >= endMs)
            stop = StopReason::Quit; // the player never gets past it
        if (stop != StopReason::None) break;
        if (s.pipelined) {
            // Frame `next` is drawn while the one before is still being read back.
            releaseReadSlot(nextSlot);
            startHeadlessFrame(ms, nextSlot);
            if (active.pendingSlot >= 0 && !handOverPending(stop)) break;
            // The production ends inside this frame, before it is shown.
            if (quitClipSeen) {
                stop = StopReason::Quit;
                break;
            }
            active.pendingSlot = nextSlot;
            nextSlot = (nextSlot + 1) % HeadlessReadSlots;
            ++next;
            continue;
        }
        uint8_t* frame = reserveFrame();
        if (!frame) {
            stop = stopSignal() ? StopReason::Interrupt : StopReason::WriteFailed;
            break;
        }
        renderHeadlessFrame(ms, frame, frameBytes);
        if (quitClipSeen) {
            stop = StopReason::Quit;
            break;
        }
        commitFrame();
        ++next;
    }
    // The last frame drawn is handed over whatever stopped the loop after it.
    if (active.pendingSlot >= 0) {
        StopReason late = StopReason::None;
        if (!handOverPending(late) && stop == StopReason::None) stop = late;
    }
    if (!s.outPath && !finishPngSequence(active.pngs)) {
        // Files are made in order and none after a failed one: the export ends there.
        stop = StopReason::WriteFailed;
        active.done = active.pngs.firstFailed;
    }
    active.progress.show(active.done, planned, true);
    return completeExport(stop);
}

// Closes the encoder, adds the music of exactly the frames written and puts
// back what the export changed. Returns the export's status.
int completeExport(StopReason stop) {
    const ExportSettings& s = *active.settings;
    Encoder& encoder = active.encoder;
    const int64_t done = active.done;
    active.running = false;
    active.keys.end();
    timeline::setQuitHandler(nullptr);

    bool ok = stop != StopReason::WriteFailed;
    const int32_t fromMs = exportFrameMs(s.fromSeconds, s.fps, 0);
    const int32_t toMs = exportFrameMs(s.fromSeconds, s.fps, done);
    // The music's last moment goes to its encoder while the frame encoder drains.
    if (s.outPath) encoder.music.finish(toMs);
    if (s.outPath) ok = finishVideo(encoder) && ok; // also reports a failed ffmpeg
    else ok = finishPngSequence(active.pngs) && ok;  // also reports a failed write
    for (int slot = 0; slot < HeadlessReadSlots; ++slot) releaseReadSlot(slot); // the writer is gone
    if (ok && done == 0) {
        const int32_t firstMs = exportFrameMs(s.fromSeconds, s.fps, 0);
        if (stop == StopReason::Quit && active.endMs <= firstMs)
            std::fprintf(stderr, "demoplay: export: the production ends at %.3f s (a quit clip), before the first "
                                 "frame at %.3f s; nothing written\n", active.endMs / 1000.0, firstMs / 1000.0);
        else
            std::fprintf(stderr, "demoplay: export: %s at %.3f s, before the first frame; nothing written\n",
                         reasonText(stop), firstMs / 1000.0);
        ok = false;
    }
    if (s.outPath && !ok) abandonMusicEncoder(encoder); // no video to join it to
    const bool musicEncoded = s.outPath && ok && endMusicEncoder(encoder);
    if (ok) {
        const std::string musicPath = s.outPath ? encoder.musicPath : std::string(s.framesDir) + "/music.wav";
        ok = (musicEncoded || writeMusicWav(musicPath, fromMs, toMs)) &&
             (!s.outPath || muxMusic(encoder, s.outPath, musicEncoded, toMs - fromMs));
        if (ok && stop != StopReason::None)
            std::fprintf(stderr, "demoplay: export: %s at %.3f s: %lld of %lld frames written\n", reasonText(stop),
                         toMs / 1000.0, static_cast<long long>(done), static_cast<long long>(active.planned));
        if (ok && s.outPath)
            std::fprintf(stderr, "demoplay: export: wrote %s\n", s.outPath);
        else if (ok)
            std::fprintf(stderr, "demoplay: export: wrote %s/000000.png to %s/%06lld.png and %s\n", s.framesDir,
                         s.framesDir, static_cast<long long>(done - 1), musicPath.c_str());
    }
    removeWorkDir(encoder);
    endHeadless();
    const int signal = stopSignal();
    deferStopSignals(false);
    // A stop signal ends the run with 128 + signal, finished file or not, as a shell expects.
    if (signal) return signalExitStatus(signal);
    if (!ok) return ExportFailed;
    return ExportSucceeded;
}

} // namespace

int runExport(const ExportSettings& settings) {
    // A dead encoder is a failed write, and a closed standard error a lost
    // line, not our end: the clean-up after either still runs.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    const int status = exportWithPipeSignalIgnored(settings);
    sigaction(SIGPIPE, &previous, nullptr);
    return status;
}

int runExportFromCommandLine(const CommandLine& options) {
    ExportSettings s;
    s.outPath = options.exportPath;
    s.framesDir = options.framesDir;
    if (options.exportWidth > 0) {
        s.width = options.exportWidth;
        s.height = options.exportHeight;
    }
    if (options.fps.num > 0) s.fps = options.fps;
    if (options.fromGiven) s.fromSeconds = options.fromSeconds;
    s.toGiven = options.toGiven;
    s.toSeconds = options.toSeconds;
    if (options.crf >= 0) s.crf = options.crf;
    if (options.preset) s.preset = options.preset;
    s.overwrite = options.overwrite;
    if (options.supersample > 0) s.supersample = options.supersample;
    // Each frame read back before the next is drawn: the same bytes, slower
    // (the reference the pipeline is compared with).
    const char* serial = std::getenv("DEMOPLAY_EXPORT_SERIAL");
    if (serial && *serial && std::strcmp(serial, "0") != 0) s.pipelined = false;
    return runExport(s);
}

} // namespace app
