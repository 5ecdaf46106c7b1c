// editor/project_source: the project as its author writes it, read by demotool
// build and the player alike. On top of the numbers-only form of
// timeline/project_json the source may carry:
//   - "tempo" {"beatsPerMinute", "beatsPerBar", "originSeconds"} and "markers"
//     [{"name", "at"}], read here and not compiled;
//   - clip times as units (a number), {"seconds": S} or {"bar": B, "beat": b}
//     (bars and beats counted from 0 after the origin); the compiled time is
//     the unit value of that moment rounded once to single precision;
//   - "name" members on scenes, cameras, objects, emitters and clips, and names
//     where a field holds an index: models and shader pairs by file stem,
//     textures by output file name, scenes, cameras and objects by "name";
//   - clip parameters by name (timeline::clipParameters) besides "params".
// lowerProjectSource turns such a document into the numbers-only one, so the
// compiled file is the same as from its numeric twin. Every problem names its
// place one way: placeMessage.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/source_place.h"
#include "timeline/json.h"

namespace editor {

// A number value of a document, written as the one writer writes numbers.
timeline::Json numberJson(float value);
timeline::Json intJson(int64_t value);

// What a problem of a source document is: its path and what is wrong; the
// name is that of the nearest named element on the path.
struct SourceProblem {
    std::string path;
    std::string name;
    std::string message;
};

// The manifest's lists as names look them up (index = position in the list).
struct ManifestNames {
    bool read = false;                    // false: no manifest beside the project
    std::vector<std::string> textures;    // output file name ("skin.png")
    std::vector<std::string> models;      // file stem ("lantern")
    std::vector<std::string> shaderPairs; // "glass", or "VERTSTEM+FRAGSTEM" when the stems differ
};

// The names of a manifest's text (data.txt).
ManifestNames manifestNames(const std::string& manifestText);
// The manifest names of the source folder a project file lies in
// (SRC/project/NAME.json -> SRC/data.txt); read stays false without one.
ManifestNames manifestNamesForProject(const std::string& projectPath);

struct Tempo {
    bool given = false;
    double beatsPerMinute = 120.0;
    double beatsPerBar = 4.0;
    double originSeconds = 0.0;
};

// Seconds in one timeline unit.
inline constexpr double SecondsPerUnit = 180.0;

// A time in any source form, in seconds (a number is units). False with the
// problem's message when the form is wrong or needs a tempo that is missing.
bool sourceTimeSeconds(const timeline::Json& value, const Tempo& tempo, double& seconds, std::string& message);
// A clip time in any source form as the compiled float: a number as written,
// any other form its unit value rounded once.
bool sourceTimeUnits(const timeline::Json& value, const Tempo& tempo, float& units, std::string& message);
// The project's tempo member; false with message (and place in path) when malformed.
bool readTempo(const timeline::Json& root, Tempo& tempo, SourceProblem& problem);

// The numbers-only document of a source document; false with the first problem.
bool lowerProjectSource(const timeline::Json& source, const ManifestNames& names, timeline::Json& numeric,
                        SourceProblem& problem);

// Reads the source text of file into the project tables. On failure message is
// one placeMessage line; the project is then left reset.
bool projectFromSource(const std::string& file, const std::string& text, const ManifestNames& names,
                       std::string& message);

} // namespace editor
