// demotool check DIR: runs every check over a production folder and lists
// every problem; exit status 1 when there was any.
#include "demotool/check_command.h"

#include <cstdio>
#include <cstring>

namespace demotool {

namespace {

const Check checks[] = {
    {"project", checkProjectFile},
    {"assets", checkAssets},
};

} // namespace

int checkCommand(int argc, char** argv) {
    if (argc != 1 || !std::strcmp(argv[0], "--help")) {
        std::fprintf(stderr, "usage: demotool check DIR\n  lists every problem of the production in DIR\n");
        return 2;
    }
    const std::string root = argv[0];
    std::vector<std::string> problems;
    for (const Check& check : checks) check.run(root, problems);
    for (const std::string& line : problems) std::printf("%s\n", line.c_str());
    if (problems.empty()) {
        std::printf("check: %s: no problems\n", root.c_str());
        return 0;
    }
    std::printf("check: %s: %zu problem%s\n", root.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    return 1;
}

} // namespace demotool
