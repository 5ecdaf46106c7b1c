// demotool check DIR: runs every check over a production folder and lists
// every problem; exit status 1 when there was any.
#include "demotool/check_command.h"

#include "demotool/arguments.h"

#include <cstdio>
#include <cstring>

namespace demotool {

namespace {

// Entries run in this order over state the loaders share: clip times stays last because it needs
// the project and the manifest's music already loaded.
const Check checks[] = {
    {"project", checkProjectFile},
    {"assets", checkAssets},
    {"model values", checkModelValues},
    {"clip times", checkClipTimes},
};

} // namespace

int checkCommand(int argc, char** argv) {
    const char* const usage = "usage: demotool check DIR\n  lists every problem of the production in DIR; status 1 "
                              "when there is any\n";
    Arguments a;
    // Status 2 keeps unusable arguments apart from 1, which reports problems in the production.
    if (!parseArguments("check", {}, argc, argv, a)) return 2;
    if (a.help) return showUsage(usage, true);
    if (a.positional.size() != 1) return argumentError("check", "expected one production folder DIR (try --help)");
    const std::string root = a.positional[0];
    std::vector<std::string> problems;
    // A check that finds problems doesn't stop the later ones. All append to one list, printed
    // only after the last has returned, so output appears in table order.
    for (const Check& check : checks) check.run(root, problems);
    for (const std::string& line : problems) std::printf("%s\n", line.c_str());
    if (problems.empty()) {
        std::printf("check: %s: no problems\n", root.c_str());
        return 0;
    }
    // The summary counts lines, so one gives "1 problem" and two give "2 problems".
    std::printf("check: %s: %zu problem%s\n", root.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    return 1;
}

} // namespace demotool
