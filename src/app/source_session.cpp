// app/source_session: the --sources check against the build record.
#include "app/source_session.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace app {

std::string sourcesFolder;

std::string buildRecordSource(std::string_view text) {
    // Line 1: "demotool-build VERSION IDENTITY"; the source line follows it.
    if (text.substr(0, 15) != "demotool-build ") return {};
    size_t at = text.find('\n');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const size_t begin = at + 1;
        at = text.find('\n', begin);
        const std::string_view line = text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin);
        if (line.substr(0, 7) == "source " && line.size() > 7) return std::string(line.substr(7));
    }
    return {};
}

namespace {

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

std::string canonical(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool checkSourcesOption(const char* root, const char* sources, std::string& message) {
    const std::string rootText = root ? root : ".";
    const std::string source = canonical(sources);
    if (source.empty()) {
        message = std::string("--sources ") + sources + ": no such folder";
        return false;
    }
    std::string record;
    if (!readWhole(rootText + "/data/" + BuildRecordName, record) && !readWhole(rootText + "/" + BuildRecordName, record)) {
        message = std::string("--sources ") + sources + ": " + rootText +
                  " has no build record; build it with demotool build " + sources + " -o " + rootText;
        return false;
    }
    const std::string named = buildRecordSource(record);
    if (named != source) {
        message = std::string("--sources ") + sources + ": " + rootText + " was built from " +
                  (named.empty() ? std::string("sources it does not name") : named) + ", not from " + source;
        return false;
    }
    sourcesFolder = source;
    return true;
}

std::string projectSourcePath() { return sourcesFolder.empty() ? std::string() : sourcesFolder + "/project/demo.json"; }

} // namespace app
