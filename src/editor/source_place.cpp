// editor/source_place: the place format of source messages.
#include "editor/source_place.h"

#include <charconv>

namespace editor {

using timeline::Json;

std::string placeMessage(std::string_view file, std::string_view path, std::string_view name,
                         std::string_view message, std::string_view label) {
    std::string out(file);
    if (!path.empty()) {
        out += ": ";
        out += path;
    }
    if (!name.empty()) {
        out += " (\"";
        out += name;
        out += "\")";
    } else if (!label.empty()) {
        out += " (";
        out += label;
        out += ')';
    }
    out += ": ";
    out += message;
    return out;
}

// Walks the path a step at a time and keeps the last string name met, so the deepest named element
// wins: on scenes[1].objects[0] the object's name replaces the scene's. A step that does not
// resolve ends the walk, and the name found so far is returned.
std::string nameOnPath(const Json& document, std::string_view path) {
    std::string name;
    const Json* at = &document;
    size_t i = 0;
    while (at && i <= path.size()) {
        if (at->type == Json::Type::Object)
            if (const Json* n = at->member("name"); n && n->type == Json::Type::String) name = n->text;
        if (i == path.size()) break;
        if (path[i] == '.') ++i;
        if (i < path.size() && path[i] == '[') {
            const size_t close = path.find(']', i);
            if (close == std::string_view::npos) break;
            size_t index = 0;
            const auto r = std::from_chars(path.data() + i + 1, path.data() + close, index);
            // The digits must run right up to the bracket, so [], [x] and [1x] stop the walk just
            // as an index past the list does.
            if (r.ptr != path.data() + close || at->type != Json::Type::Array || index >= at->items.size()) break;
            at = &at->items[index];
            i = close + 1;
        } else {
            size_t end = i;
            while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
            // An empty member name, as in a..b, would leave i where it is and loop forever.
            if (end == i) break;
            at = at->type == Json::Type::Object ? at->member(path.substr(i, end - i)) : nullptr;
            i = end;
        }
    }
    return name;
}

// The first colon with a space after it divides the two, so a later one stays in the message:
// "clips[2]: bad time: 3x" gives clips[2] and "bad time: 3x".
void splitPlace(const std::string& error, std::string& path, std::string& what) {
    const size_t colon = error.find(": ");
    // A syntax error's "line L, column C" is no path.
    if (colon == std::string::npos || error.rfind("line ", 0) == 0) {
        path.clear();
        what = error;
        return;
    }
    path = error.substr(0, colon);
    what = error.substr(colon + 2);
}

} // namespace editor
