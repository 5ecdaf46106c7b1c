// platform/problems: problems found in input files, kept as values. A loader
// that prints its one line about a bad file also notes the problem here, so
// whatever must act on problems (the player's reload, the overlay, the
// editor) reads this list and never the text on standard error. It lives in
// platform, the lowest folder, because loaders in every folder above report
// into it and the tools link it too.
//
// Owns loadProblems, the list of the loading sequence that runs or ran last.
#pragma once
#include <array>

namespace platform {

inline constexpr int MaxProblems = 64;
inline constexpr int ProblemFileBytes = 256;
inline constexpr int ProblemPlaceBytes = 128;
inline constexpr int ProblemMessageBytes = 512;

struct Problem {
    // The file as the production names it ("data/shaders/shiny.frag"); empty when no file is to blame.
    std::array<char, ProblemFileBytes> file{};
    // Where in the file ("record 12 (extrude)", "line 3"); empty for the file as a whole.
    std::array<char, ProblemPlaceBytes> place{};
    std::array<char, ProblemMessageBytes> message{};
};

struct ProblemList {
    int count = 0; // problems kept, at most MaxProblems
    int more = 0;  // problems noted once the list was full, counted only ("and N more")
    std::array<Problem, MaxProblems> problems{};
};

void clearProblems(ProblemList& list);
// Adds one problem, each text cut to its field; a full list counts it in `more`.
void addProblem(ProblemList& list, const char* file, const char* place, const char* message);
// "FILE: PLACE: MESSAGE", empty parts left out; the length written, cut to fit `capacity`.
int formatProblem(const Problem& problem, char* out, int capacity);
// "and N more", or "" when nothing was left out; the length written.
int formatMoreProblems(const ProblemList& list, char* out, int capacity);

// The problems of the loading sequence that runs or ran last.
extern ProblemList loadProblems;
// Starts a loading sequence: clears loadProblems, and from now on only the
// calling thread's reports enter it (another thread's line is never a load's problem).
void beginLoadProblems();
// The loaders' report: prints "TAG: FILE: PLACE: MESSAGE" on standard error
// (progress on standard output flushed first) unless lines are held, and
// notes the problem in loadProblems. `place` may be empty or null.
void reportProblem(const char* tag, const char* file, const char* place, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// While held, the collecting thread's reports are noted without being printed
// (a reload says them in lines of its own); other threads' lines still print.
void holdProblemLines(bool held);
bool problemLinesHeld();
// Notes a problem in loadProblems without printing it, for a loader that says it its own way.
void noteProblem(const char* file, const char* place, const char* message);

} // namespace platform
