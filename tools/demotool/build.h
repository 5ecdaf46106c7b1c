// demotool build: a source folder made into a production folder OUT/data,
// incrementally, with the new data exchanged for the old in one step.
#pragma once
#include <string>
#include <vector>

namespace demotool {

struct BuildResult {
    bool failed = false;
    std::vector<std::string> changed; // sources made again (or removed), relative to the source folder
    double milliseconds = 0;
};

// One build; prints "build: FILES: built in N ms" or the errors on standard error.
BuildResult buildProduction(const std::string& sourceFolder, const std::string& outFolder);
// Builds again whenever a source has been quiet for the watcher's quiet time, while keepGoing()
// (null: forever).
bool watchAndBuild(const std::string& sourceFolder, const std::string& outFolder, bool (*keepGoing)());

} // namespace demotool
