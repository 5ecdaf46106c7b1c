// demotool: one entry per command; each command lives in its own file.
#pragma once

namespace demotool {

// A command gets the arguments after its own name; returns the exit status.
using CommandFunction = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* summary;
    CommandFunction run;
};

} // namespace demotool

// The texture and music generators keep their own command lines (program name first).
int texgenMain(int argc, char** argv);
int synthMain(int argc, char** argv);
