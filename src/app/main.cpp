// demoplay: plays the production in the current folder.
#include "app/program.h"

int main(int argc, char** argv) { return app::runProgram(argc, argv); }
