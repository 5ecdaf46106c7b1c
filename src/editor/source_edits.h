// editor/source_edits: the edit operations on a project source document
// (what `demotool edit` runs and the editor's panels will run): clips moved,
// trimmed, relayered, duplicated, deleted and split, time inserted and
// removed, values set and keys added, moved and deleted. Each works on the
// document (so every form it does not touch stays as written) and reports one
// line per change. Times given as TIME are seconds ("14.4s"), bars ("8bar"),
// beats ("2beat") or both ("8bar2beat"); as a position a bar count is after
// the tempo's origin, as a length it is a number of bars. A clip time is the
// unit value rounded to single precision, and moved times are
// float32(old + length), so an edit lands exactly where the clip times say.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "editor/project_source.h"
#include "timeline/json.h"

namespace editor {

struct EditSession {
    std::string file;        // the source's name in messages
    timeline::Json document; // the source, edited in place
    std::vector<std::string> changes;
};

enum class EditResult { Done, Usage };

// A TIME argument in seconds. position: a bar or beat count is after the
// origin; relative is set for a leading '+' or '-' (then seconds is signed).
bool parseTimeArgument(std::string_view text, const Tempo& tempo, bool position, double& seconds, bool& relative,
                       std::string& message);

// The names of the operations, for the command line.
bool isEditOperation(std::string_view name);

// Runs the operation at args[at] with its arguments; at moves past them. On
// Usage, message says what is wrong (in the place form where a place is known).
EditResult applyEdit(EditSession& session, const std::vector<std::string>& args, size_t& at, std::string& message);

} // namespace editor
