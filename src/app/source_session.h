// app/source_session: the project sources a player started with --sources
// edits. The production root must have been built from them: its build
// record (written by demotool build) names the source folder on its
// `source ABSOLUTE-PATH` line, so a save can never go into sources that are
// not the ones playing.
//
// Owns: the session's source folder (empty without --sources).
#pragma once
#include <string>
#include <string_view>

namespace app {

// The build record's name inside the production root: beside data/, or (as
// newer builds keep it) inside data/.
inline constexpr const char* BuildRecordName = ".demotool-build";

// The folder the record's `source` line names ("" when it has none or the
// record is of another form).
std::string buildRecordSource(std::string_view recordText);

// Checks --sources SRC against ROOT's build record (both as given on the
// command line, relative to the working folder). True when the record names
// SRC; else false with one line in message (without the program's name).
bool checkSourcesOption(const char* root, const char* sources, std::string& message);

// The source folder of this run (absolute), set once --sources is checked.
extern std::string sourcesFolder;
// SRC/project/demo.json: the project source the production's demo.exp is built from.
std::string projectSourcePath();

} // namespace app
