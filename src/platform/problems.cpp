// platform/problems: the problem list and the loaders' report.
#include "platform/problems.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace platform {

ProblemList loadProblems;

namespace {

// The thread whose reports enter loadProblems; none before the first loading sequence.
std::thread::id collectingThread;
// Read by any thread that reports; set by the collecting one.
std::atomic<bool> linesHeld = false;

// Cuts to N - 1 characters and always terminates; null is stored as an empty string.
template <size_t N> void copyText(std::array<char, N>& to, const char* from) {
    std::snprintf(to.data(), N, "%s", from ? from : "");
}

} // namespace

// Resetting the counts is enough: entries at or beyond count are stale and get overwritten by
// addProblem.
void clearProblems(ProblemList& list) {
    list.count = 0;
    list.more = 0;
}

void addProblem(ProblemList& list, const char* file, const char* place, const char* message) {
    // count is a public field, so a value outside 0..MaxProblems starts the list over instead of
    // indexing outside the array.
    if (list.count < 0 || list.count > MaxProblems) list.count = 0;
    if (list.count == MaxProblems) {
        ++list.more;
        return;
    }
    Problem& p = list.problems[size_t(list.count++)];
    copyText(p.file, file);
    copyText(p.place, place);
    copyText(p.message, message);
}

int formatProblem(const Problem& problem, char* out, int capacity) {
    if (capacity <= 0) return 0;
    // Bounded by the fields, whatever was written into them.
    const char* file = problem.file.data();
    const char* place = problem.place.data();
    const int written = std::snprintf(out, size_t(capacity), "%.*s%s%.*s%s%.*s", ProblemFileBytes, file,
                                      file[0] ? ": " : "", ProblemPlaceBytes, place, place[0] ? ": " : "",
                                      ProblemMessageBytes, problem.message.data());
    // snprintf returns the length it wanted: 300 characters into a capacity of 100 gives 99 here,
    // the length really written.
    return written < 0 ? 0 : written < capacity ? written : capacity - 1;
}

int formatMoreProblems(const ProblemList& list, char* out, int capacity) {
    if (capacity <= 0) return 0;
    const int written = list.more > 0 ? std::snprintf(out, size_t(capacity), "and %d more", list.more)
                                      : std::snprintf(out, size_t(capacity), "%s", "");
    return written < 0 ? 0 : written < capacity ? written : capacity - 1;
}

// The calling thread becomes the collector until another call replaces it.
void beginLoadProblems() {
    clearProblems(loadProblems);
    collectingThread = std::this_thread::get_id();
}

void reportProblem(const char* tag, const char* file, const char* place, const char* format, ...) {
    char message[ProblemMessageBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (!place) place = "";
    // A default id means no loading sequence has begun yet, and then every thread's reports are
    // collected.
    const bool collecting = collectingThread == std::thread::id() || collectingThread == std::this_thread::get_id();
    // Holding silences the collecting thread only. Another thread's report is not put in the list,
    // so its printed line is the sole trace of it.
    if (!(linesHeld && collecting)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s%s%s%s%s\n", tag, file ? file : "", file && file[0] ? ": " : "", place,
                     place[0] ? ": " : "", message);
    }
    if (collecting) addProblem(loadProblems, file, place, message);
}

// Once a loading sequence has begun, a call from any other thread is dropped without output.
void noteProblem(const char* file, const char* place, const char* message) {
    if (collectingThread == std::thread::id() || collectingThread == std::this_thread::get_id())
        addProblem(loadProblems, file, place, message);
}

// The flag is a plain on or off, not a count: one call with false ends the holding however often
// it was set.
void holdProblemLines(bool held) { linesHeld = held; }

bool problemLinesHeld() { return linesHeld; }

} // namespace platform
