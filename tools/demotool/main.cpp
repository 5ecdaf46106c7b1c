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
int buildCommand(int argc, char** argv);
int newCommand(int argc, char** argv);
int liveCommand(int argc, char** argv);
int editCommand(int argc, char** argv);
int tempoCommand(int argc, char** argv);
// The generators see their command's name as their own program name.
int texgenCommand(int argc, char** argv) { return texgenMain(argc + 1, argv - 1); }
// Steps back onto the command word, which main left just ahead of argv. For "demotool synth a b",
// main passes argc 2 with argv at a; synthMain then gets 3 arguments starting with synth. A caller
// must therefore have a valid element before argv.
int synthCommand(int argc, char** argv) { return synthMain(argc + 1, argv - 1); }
} // namespace demotool

namespace {

// Both the lookup in main and the help listing walk this table, in this order. A new command needs
// a declaration above and a row here.
const demotool::Command commands[] = {
    {"version", "print the version", demotool::versionCommand},
    {"project", "decompile, compile or inspect a project file", demotool::projectCommand},
    {"check", "list every problem of a production folder", demotool::checkCommand},
    {"model", "decompile, compile or export an E3D model", demotool::modelCommand},
    {"particles", "print the particles of a scene's emitters at a scene time", demotool::particlesCommand},
    {"new", "write a new source folder that builds and plays at once", demotool::newCommand},
    {"build", "make a production folder from a source folder (--watch: on every save)", demotool::buildCommand},
    {"edit", "edit a project source: move, trim, split clips, insert time, set values and keys", demotool::editCommand},
    {"live", "build, watch and play a source folder, reloading on every save", demotool::liveCommand},
    {"tempo", "detect the tempo and first beat of a music file", demotool::tempoCommand},
    {"texgen", "draw the textures of a texture list", demotool::texgenCommand},
    {"synth", "render a score to Ogg Vorbis or FLAC", demotool::synthCommand},
};

void printUsage(FILE* out) {
    std::fprintf(out, "usage: demotool COMMAND [ARGS...]\n       demotool -h | --help | -V | --version\n\n"
                      "commands (each takes -h/--help):\n");
    for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
}

// True when arg equals one of the three spellings; strcmp gives 0 for equal strings, hence the
// negations.
bool is(const char* arg, const char* a, const char* b, const char* c) {
    return !std::strcmp(arg, a) || !std::strcmp(arg, b) || !std::strcmp(arg, c);
}

} // namespace

// Ignores its arguments, so extra words after the version request are no error.
int demotool::versionCommand(int, char**) {
    std::printf("demotool %s\n", DEMOPLAY_VERSION);
    return 0;
}

int main(int argc, char** argv) {
    // Has to come before the comparisons below, which read argv[1].
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    if (is(argv[1], "--help", "-h", "help")) {
        printUsage(stdout);
        return 0;
    }
    if (is(argv[1], "--version", "-V", "version")) return demotool::versionCommand(argc - 2, argv + 2);
    // A command sees only what follows its name: "demotool edit demo split" arrives as argc 2 with
    // argv[0] equal to demo. Its return value becomes the exit status.
    for (const auto& c : commands)
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "demotool: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
