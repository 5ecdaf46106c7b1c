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

#include "timeline/project_file.h"
#include "timeline/project_json.h"

namespace demotool {

int projectStateCommand(int argc, char** argv);

namespace {

void printProjectUsage(FILE* out) {
    std::fprintf(out,
                 "usage: demotool project decompile FILE.exp > FILE.json\n"
                 "       demotool project compile FILE.json -o FILE.exp\n"
                 "       demotool project state FILE.exp --scene S --camera C --time T\n");
}

int decompile(int argc, char** argv) {
    if (argc != 1) {
        printProjectUsage(stderr);
        return 2;
    }
    // Problems go to standard error as the player prints them; the JSON holds what could be read.
    const bool clean = timeline::loadProject(argv[0]);
    const std::string json = timeline::projectToJson();
    std::fwrite(json.data(), 1, json.size(), stdout);
    if (!clean) {
        std::fprintf(stderr, "demotool: %s: not read whole; the JSON holds what could be read\n", argv[0]);
        return 1;
    }
    return 0;
}

int compile(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "-o") != 0) {
        printProjectUsage(stderr);
        return 2;
    }
    const char* input = argv[0];
    const char* output = argv[2];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demotool: %s: cannot open (%s)\n", input, std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!timeline::projectFromJson(text.str(), error)) {
        std::fprintf(stderr, "demotool: %s: %s\n", input, error.c_str());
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
    if (argc < 1) {
        printProjectUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[0], "decompile")) return decompile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "compile")) return compile(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "state")) return projectStateCommand(argc - 1, argv + 1);
    if (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "help")) {
        printProjectUsage(stdout);
        return 0;
    }
    std::fprintf(stderr, "demotool: project: unknown subcommand '%s'\n", argv[0]);
    printProjectUsage(stderr);
    return 2;
}

} // namespace demotool
