// editor/source_place: how every message about a place in a JSON source is
// written, and the name that goes with a place.
#pragma once
#include <string>
#include <string_view>

#include "timeline/json.h"

namespace editor {

// The one form of a message about a source place:
// "FILE: PATH ("NAME"): MESSAGE", or "FILE: PATH: MESSAGE" without a name;
// without a name, a label is written as it is in the parentheses
// ("models/knot.json: records[3] (torus): ..."). PATH counts list elements
// from 0 and names clip parameters; an empty PATH gives "FILE: MESSAGE".
std::string placeMessage(std::string_view file, std::string_view path, std::string_view name,
                         std::string_view message, std::string_view label = {});

// The "name" of the nearest named element along path in document ("" if none).
std::string nameOnPath(const timeline::Json& document, std::string_view path);

// Splits a reader's "PATH: what" into its two parts (path empty when there is none).
void splitPlace(const std::string& error, std::string& path, std::string& what);

} // namespace editor
