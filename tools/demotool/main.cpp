// demotool: authoring, inspection and export commands for demoplay productions.
#include "demotool/commands.h"

#include <cstdio>
#include <cstring>

namespace demotool {
// Each command file defines its entry point; the table below lists them.
int versionCommand(int argc, char** argv);
int projectCommand(int argc, char** argv);
int checkCommand(int argc, char** argv);
int modelCommand(int argc, char** argv);
int particlesCommand(int argc, char** argv);
} // namespace demotool

namespace {

const demotool::Command commands[] = {
    {"version", "print the version", demotool::versionCommand},
    {"project", "decompile, compile or inspect a project file", demotool::projectCommand},
    {"check", "list every problem of a production folder", demotool::checkCommand},
    {"model", "decompile, compile or export an E3D model", demotool::modelCommand},
    {"particles", "print the particles of a scene's emitters at a scene time", demotool::particlesCommand},
};

void printUsage(FILE* out) {
    std::fprintf(out, "usage: demotool COMMAND [ARGS...]\n       demotool -h | --help | -V | --version\n\n"
                      "commands (each takes -h/--help):\n");
    for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
}

bool is(const char* arg, const char* a, const char* b, const char* c) {
    return !std::strcmp(arg, a) || !std::strcmp(arg, b) || !std::strcmp(arg, c);
}

} // namespace

int demotool::versionCommand(int, char**) {
    std::printf("demotool %s\n", DEMOPLAY_VERSION);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    if (is(argv[1], "--help", "-h", "help")) {
        printUsage(stdout);
        return 0;
    }
    if (is(argv[1], "--version", "-V", "version")) return demotool::versionCommand(argc - 2, argv + 2);
    for (const auto& c : commands)
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "demotool: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
