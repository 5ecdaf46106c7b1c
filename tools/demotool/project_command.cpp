// demotool project: the readable authoring form of the binary project.
//   project decompile FILE.exp          JSON on standard output
//   project compile FILE.json -o OUT    the binary project
//   project state FILE.exp --scene S --camera C --time T
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "demotool/arguments.h"
#include "editor/project_source.h"
#include "editor/source_writer.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

namespace demotool {

// Converts project files between the binary and JSON forms by way of the project that the timeline
// functions keep: loading or parsing fills it, and projectToJson or writeProjectFile then turns it
// into output, which is why neither takes a project argument. projectCommand picks a handler from
// the first word and passes on the arguments after it. projectStateCommand stays outside the
// unnamed namespace because it is defined in state_command.cpp and must link across. Exit status 2
// marks arguments that could not be parsed, 1 a file that failed.
int projectStateCommand(int argc, char** argv);

namespace {

const char* const projectUsage = "usage: demotool project decompile FILE.exp > FILE.json\n"
                                 "       demotool project compile FILE.json -o FILE.exp\n"
                                 "       demotool project state FILE.exp --scene S --camera C --time T\n";

int decompile(int argc, char** argv) {
    Arguments a;
    if (!parseArguments("project decompile", {}, argc, argv, a)) return 2;
    if (a.help) return showUsage(projectUsage, true);
    if (a.positional.size() != 1) return argumentError("project decompile", "expected one FILE.exp (try --help)");
    const char* input = a.positional[0];
    // Problems go to standard error as the player prints them; the JSON holds what could be read.
    const bool clean = timeline::loadProject(input);
    // The tables as a document of numbers, laid out by the one source writer.
    timeline::Json document;
    std::string error;
    const std::string numbers = timeline::projectToJson();
    const std::string json = timeline::parseJson(numbers, document, error) ? editor::writeProjectSource(document) : numbers;
    std::fwrite(json.data(), 1, json.size(), stdout);
    if (!clean) {
        std::fprintf(stderr, "demotool: %s: not read whole; the JSON holds what could be read\n", input);
        return 1;
    }
    return 0;
}

int compile(int argc, char** argv) {
    Arguments a;
    if (!parseArguments("project compile", {{"output", 'o', "FILE.exp"}}, argc, argv, a)) return 2;
    if (a.help) return showUsage(projectUsage, true);
    if (a.positional.size() != 1 || !a.given(0))
        return argumentError("project compile", "expected FILE.json -o FILE.exp (try --help)");
    const char* input = a.positional[0];
    const char* output = a.value(0);
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demotool: %s: cannot open (%s)\n", input, std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!editor::projectFromSource(input, text.str(), editor::manifestNamesForProject(input), error)) {
        std::fprintf(stderr, "demotool: %s\n", error.c_str());
        return 1;
    }
    if (!timeline::writeProjectFile(output)) {
        std::fprintf(stderr, "demotool: %s: cannot write (%s)\n", output, std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int projectCommand(int argc, char** argv) {
    if (argc < 1) return showUsage(projectUsage, false);
    if (!std::strcmp(argv[0], "decompile")) return decompile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "compile")) return compile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "state")) return projectStateCommand(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h") || !std::strcmp(argv[0], "help"))
        return showUsage(projectUsage, true);
    return argumentError("project", "unknown subcommand '%s' (try --help)", argv[0]);
}

} // namespace demotool
