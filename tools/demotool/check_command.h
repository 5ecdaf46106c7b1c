// demotool check: validates a whole production folder. Each check gets the
// production root and appends one line per problem ("file: byte N: what");
// a module adds its check as one more entry in the table in check_command.cpp.
#pragma once
#include <string>
#include <vector>

namespace demotool {

using CheckFunction = void (*)(const std::string& root, std::vector<std::string>& problems);

struct Check {
    const char* name;
    CheckFunction run;
};

// The project file data/demo.exp: structure, counts, and values the player cannot use.
void checkProjectFile(const std::string& root, std::vector<std::string>& problems);

// The manifest and everything it names: textures, models, shader sources (compiled), music.
void checkAssets(const std::string& root, std::vector<std::string>& problems);

// Clips past the production's end: those starting at or after the first Quit
// clip's start, and those ending more than MaxClipSecondsPastMusic past the
// music. Runs after the other two: it needs the project and the manifest's music.
inline constexpr double MaxClipSecondsPastMusic = 60.0;
void checkClipTimes(const std::string& root, std::vector<std::string>& problems);

int checkCommand(int argc, char** argv);

} // namespace demotool
