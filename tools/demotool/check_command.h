// demotool check: validates a whole production folder. Each check gets the
// production root and appends one line per problem ("file: byte N: what");
// a module adds its check as one more entry in the table in check_command.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "models/e3d_file.h"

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

// Clips that end more than MaxClipSecondsPastMusic past the music. Runs after
// the other two: it needs the project and the manifest's music.
inline constexpr double MaxClipSecondsPastMusic = 60.0;
void checkClipTimes(const std::string& root, std::vector<std::string>& problems);

// A shader pair as the manifest names it (paths from the production root) and
// as messages name its files.
struct ShaderPairNames {
    std::string vertex, fragment;
    std::string shownVertex, shownFragment;
};
// The uniform checks of checkAssets for the given pairs alone, compiled in a
// headless GL context inside root; nothing when this machine has no GL.
void checkShaderPairUniforms(const std::string& root, const std::vector<ShaderPairNames>& pairs,
                             std::vector<std::string>& problems);

// The model files the manifest names: records whose values draw nothing.
void checkModelValues(const std::string& root, std::vector<std::string>& problems);

// The clip that ends the production (the first Quit clip to start, drawn), or -1.
int32_t firstQuitClip();
// What is wrong with the values of clip j of the loaded project, one message
// each ("layer 12 is outside 0..9; never drawn"): a layer or kind that is never
// drawn, start not before end, a scene or camera parameter outside the
// project, a start at or after the Quit clip's.
void clipValueProblems(int32_t j, std::vector<std::string>& problems);
// Why a model record's values draw nothing ("rings -5 draws nothing"), or empty.
std::string recordValueProblem(const models::E3DRecord& record);

int checkCommand(int argc, char** argv);

} // namespace demotool
