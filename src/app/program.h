// app/program: the program entry behind main(): options, the production
// root, the start-up dialog or the options' choice, then the window passes
// (or one headless capture).
#pragma once

namespace app {

// Exit status: 0 on a normal end or a cancelled dialog, -1 when no window can
// be had (no display, or the window class cannot be registered), 1 when a
// headless frame, an export or the production root fails, 2 for bad options.
int runProgram(int argc, char** argv);

} // namespace app
