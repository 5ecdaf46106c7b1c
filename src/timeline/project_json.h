// timeline/project_json: the readable authoring form of the project (JSON),
// written from and read into the same tables the binary reader and writer use
// (scene::scenes, scene::sceneCount, demoProject). Turning a binary project
// into this form and back gives the same bytes: floats are written as the
// shortest text that reads back to the same 32-bit value, and -0, infinities
// and NaNs keep their bits. The layout is described in docs/project-format.md.
#pragma once
#include <string>
#include <vector>

namespace timeline {

// The current project as JSON text.
std::string projectToJson();

// Replaces the current project with the one in text. On failure returns false
// with one line in error naming the place ("scenes[0].objects[2].kind: ..." or
// "line 4, column 7: ..."); the project is then left reset.
bool projectFromJson(const std::string& text, std::string& error);

struct Json;
// The same from a parsed document of numbers only (the source reader lowers
// names and musical times to it first).
bool projectFromJsonDocument(const Json& root, std::string& error);

struct Clip;
// Only the clips of a numbers-only document, read as projectFromJsonDocument
// reads them, into clips (the project's tables untouched); false with the
// place in error.
bool clipsFromJsonDocument(const Json& root, std::vector<Clip>& clips, std::string& error);

} // namespace timeline
