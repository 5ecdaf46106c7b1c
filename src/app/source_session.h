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

// The source folder of this run (absolute), set once --sources is checked,
// and the production root it builds into (absolute).
extern std::string sourcesFolder;
extern std::string productionRoot;
// SRC/project/demo.json: the project source the production's demo.exp is built from.
std::string projectSourcePath();

// Started by `demotool live`, which rebuilds on every save itself: the
// player's parent is demotool.
bool startedByLive();
// The demotool a save builds with: beside the player, else the build tree's,
// else in the installed tool folder, else the one on PATH.
std::string findDemotool();
// Starts `demotool build SRC -o ROOT` as a child (a running one is let
// finish first: false then, and the caller asks again later). Its lines go to
// standard error as the tool writes them.
bool startSourcesBuild(std::string& message);
// -1 while no build has ended since the last call, else the ended build's
// exit status (once).
int finishedSourcesBuild();

} // namespace app
