// The command line parsed as the player parses it, for the option tests.
#pragma once
#include "app/command_line.h"

#include <string>
#include <vector>

namespace app_test {

struct Parsed {
    bool ok;
    app::CommandLine options;
    std::string error;
};

inline Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "demoplay");
    Parsed p{};
    char error[256] = "";
    p.ok = app::parseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()), p.options, error,
                                 sizeof error);
    p.error = error;
    return p;
}

} // namespace app_test
