// editor/source_writer: the one writer of a project source document, in the
// layout `demotool project decompile` writes: the document's members one a
// line, each scene as a block, each object, camera, emitter and zone as a block
// of its fields on one line and its tracks one a line, each clip and marker on
// one line. Values keep the form the document gives them (a number its text, a
// name a name, a time form its form), members their order, so writing a
// document read from this layout gives the same bytes, and an edit changes only
// the lines of what it edits.
#pragma once
#include <string>

#include "timeline/json.h"

namespace editor {

std::string writeProjectSource(const timeline::Json& document);

// A value on one line: {"a": 1, "b": [2, 3]}.
void appendInlineJson(std::string& out, const timeline::Json& value);

} // namespace editor
