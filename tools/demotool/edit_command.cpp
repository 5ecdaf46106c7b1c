// demotool edit SRC [--project NAME] OP ARGS [OP ARGS...]: edits a project
// source (SRC/project/demo.json, or project/NAME.json). The operations run in
// memory, in order, each on what the one before left; the result must compile,
// and only then is the file written, once, whole (a temporary file beside it,
// renamed over it). One line per change on standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "editor/source_edits.h"
#include "editor/source_writer.h"

namespace demotool {

namespace {

const char* const editUsage =
    "usage: demotool edit SRC [--project NAME] OP ARGS [OP ARGS...]\n"
    "  edits SRC/project/demo.json (or project/NAME.json); written once when every operation succeeds\n"
    "  and the result compiles. CLIP is an index or a name; TIME is 14.4s, 8bar, 2beat or 8bar2beat\n"
    "  (+TIME/-TIME: relative); PATH is a source path such as clips[2].fogEnd or\n"
    "  scenes[\"garden\"].objects[1].tracks.rotY; key times are the track's 0..1 position.\n"
    "  move CLIP TIME|+TIME|-TIME        trim CLIP start|end TIME      layer CLIP N\n"
    "  duplicate CLIP [TIME]              delete CLIP                   split CLIP TIME\n"
    "  insert-time AT LENGTH              remove-time AT LENGTH\n"
    "  set PATH VALUE                     key PATH TIME VALUE | key PATH TIME CENTRE SWING (Oscillate)\n"
    "  move-key PATH FROM TO              delete-key PATH TIME\n";

// Gives target its new content by writing a sibling file and renaming it over target. Both lie in
// the same folder, so the rename normally stays on one file system, where it replaces target in
// one step. On false, target still has its old content.
bool writeWhole(const std::filesystem::path& target, const std::string& text) {
    // For demo.json and process 41 this gives .demo.json.edit-41 in the same folder; the process
    // number keeps two edits running at once from sharing a temporary.
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".edit-" + std::to_string(getpid()));
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    // A short write is remembered instead of returned at once, so that the file is still closed
    // and removed below.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close comes first because buffered bytes may reach the disk, or fail to, only then. The
    // rename is tried only after a clean close and a full write.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// Expects argv to start at SRC, without the command's name. Returns 2 for bad arguments or a
// refused operation, 1 when the source cannot be opened, parsed, compiled or written, and 0 once
// the file is replaced.
int editCommand(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) {
        std::fputs(editUsage, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(editUsage, stdout);
        return 0;
    }
    const std::string source = args[0];
    // Index of the next unread argument, shared by the option parsing and the operation loop.
    size_t at = 1;
    std::string project = "demo";
    // Options come before the operations; after them an argument starting
    // with '-' and a digit or '.' is a value.
    if (at < args.size() && (args[at] == "--project" || args[at].rfind("--project=", 0) == 0)) {
        if (args[at] == "--project") {
            if (at + 1 >= args.size()) {
                std::fprintf(stderr, "demotool: edit: --project needs NAME\n");
                return 2;
            }
            project = args[at + 1];
            at += 2;
        } else {
            // The prefix --project= is ten characters long, so --project=intro leaves intro, and
            // --project= leaves an empty name that the check below refuses.
            project = args[at].substr(10);
            at += 1;
        }
        // Without a slash the name stays a single file name inside the project folder.
        if (project.empty() || project.find('/') != std::string::npos) {
            std::fprintf(stderr, "demotool: edit: --project '%s': expected a project name\n", project.c_str());
            return 2;
        }
    }
    if (at >= args.size()) {
        std::fprintf(stderr, "demotool: edit: expected an operation (try --help)\n");
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(source) / "project" / (project + ".json");
    const std::string shown = "project/" + project + ".json";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demotool: edit: %s: cannot open (%s)\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    editor::EditSession session;
    session.file = shown;
    std::string error;
    if (!timeline::parseJson(text.str(), session.document, error)) {
        std::fprintf(stderr, "demotool: edit: %s\n", editor::placeMessage(shown, "", "", error).c_str());
        return 1;
    }
    while (at < args.size()) {
        std::string message;
        if (!editor::isEditOperation(args[at])) {
            std::fprintf(stderr, "demotool: edit: unknown operation '%s' (try --help)\n", args[at].c_str());
            return 2;
        }
        // applyEdit has to move at past the operation and its arguments, as nothing else in this
        // loop does. A failure here drops the changes of earlier operations too, since they exist
        // only in the session.
        if (editor::applyEdit(session, args, at, message) != editor::EditResult::Done) {
            std::fprintf(stderr, "demotool: edit: %s\n", message.c_str());
            return 2;
        }
    }
    // The check below compiles this very text and not the document in memory, so what was checked
    // is what gets saved.
    const std::string edited = editor::writeProjectSource(session.document);
    if (!editor::projectFromSource(shown, edited, editor::manifestNamesForProject(file.string()), error)) {
        std::fprintf(stderr, "demotool: edit: the result does not compile, nothing written: %s\n", error.c_str());
        return 1;
    }
    if (!writeWhole(file, edited)) {
        std::fprintf(stderr, "demotool: edit: %s: cannot write (%s)\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    // Printed last, so a failed run lists no changes on standard output.
    for (const std::string& line : session.changes) std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace demotool
