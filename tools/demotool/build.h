// demotool build: a source folder made into a production folder OUT/data,
// incrementally, with the new data exchanged for the old in one step.
//
// The build writes only inside OUT: OUT/data, its lock file and its work
// folders. It refuses (status 2) an OUT whose data/ is the source folder,
// holds it or lies inside it (SRC/.live excepted), an OUT/data that no earlier
// build made, and an OUT another build holds.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace demotool {

// The build record, inside OUT/data, so that it is exchanged with the data it describes.
inline constexpr const char* BuildRecordName = ".demotool-build";
// Version 2 adds the line "source ABSOLUTE-PATH" after the first.
inline constexpr int BuildRecordVersion = 2;
// In OUT: held (flock) by the one build that may change OUT; never removed.
inline constexpr const char* BuildLockName = ".demotool-build.lock";
// Texture lists and scores: text sources with no player reader of their own.
inline constexpr size_t MaxListSourceBytes = size_t{16} << 20;

struct BuildResult {
    bool failed = false;
    bool refused = false; // OUT is not one the build may write (failed is set too): status 2
    bool held = false;    // refused because another build holds OUT's lock
    std::vector<std::string> changed; // sources made again (or removed), relative to the source folder
    int warnings = 0;                 // values the player reads but cannot use, said with their places
    double milliseconds = 0;
};

// One build; prints "build: FILES: built in N ms" or the errors on standard error.
// watching: said by build --watch, which tries again on the next change when another build holds OUT.
BuildResult buildProduction(const std::string& sourceFolder, const std::string& outFolder, bool watching = false);
// Builds again whenever a source has been quiet for the watcher's quiet time, while keepGoing()
// (null: forever).
bool watchAndBuild(const std::string& sourceFolder, const std::string& outFolder, bool (*keepGoing)());

// Why name (a path relative to OUT/data) cannot be a file the build writes, or null when it can:
// a plain relative path, no empty, '.', '..' or hidden parts, no control characters.
const char* outputNameProblem(const std::string& name);
// A name for a message: control characters escaped, and then the whole in quotes.
std::string shownName(const std::string& name);

} // namespace demotool
