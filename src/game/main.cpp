/*
 * Entry point: passes argc and argv to RunProgram and returns its result.
 */
#include "runtime/program_entry.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
