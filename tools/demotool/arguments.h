// demotool/arguments: the one argument parser of every demotool command, so
// that all of them follow the same conventions: --name VALUE and
// --name=VALUE, a short -x where a command gives one, -- ends the options,
// -h/--help prints the command's usage on standard output with status 0,
// and every mistake is one line on standard error with status 2. A command
// that hands the rest of its line to another program (live) says where that
// rest begins (PassOn).
#pragma once
#include <array>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace demotool {

// Options of one command; parseArguments refuses a longer list.
inline constexpr size_t MaxToolOptions = 8;

struct ToolOption {
    const char* name;     // without the dashes: "obj", or null for a short option only
    char shortName;       // 'o', or 0
    const char* argument; // "OUT.obj", or null for a flag
};

struct Arguments {
    std::vector<const char*> positional;
    // Per option, in the order given to parseArguments: null when absent, "" for a given flag.
    std::array<const char*, MaxToolOptions> values{};
    // With PassOn: what followed its positionals and is not an option of the command, in order.
    std::vector<const char*> passed;
    bool help = false;

    const char* value(size_t option) const { return option < values.size() ? values[option] : nullptr; }
    bool given(size_t option) const { return value(option) != nullptr; }
};

// Where a command hands the rest of its line on: once `after` positionals are
// read, every later token that is not one of the command's options, -h/--help
// or -- goes to Arguments::passed unchanged, a value after its option as it
// stood. Before that an unknown option is a mistake, and its line adds `hint`
// ("the player's options come after SRC").
struct PassOn {
    size_t after = static_cast<size_t>(-1);
    const char* hint = nullptr;
};

// `command` names the command in messages ("model export"). False after one
// line on standard error ("demotool: model export: unknown option '--x' (try --help)").
bool parseArguments(const char* command, std::initializer_list<ToolOption> options, int argc, char** argv,
                    Arguments& out, PassOn passOn = {});

// The usage text: on standard output with status 0 when it was asked for,
// otherwise (a mistake) on standard error with status 2.
int showUsage(const char* usage, bool asked);

// One line on standard error for a command's mistake; returns 2.
int argumentError(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whole numbers and decimals of an option, with the player's wording for
// mistakes ("--scene '99': at most 63"). False after that line.
bool intArgument(const char* command, const char* option, const char* text, int minimum, int maximum, int& out);
bool floatArgument(const char* command, const char* option, const char* text, float& out);

} // namespace demotool
