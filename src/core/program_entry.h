// The program entry: joins the command line, applies the project settings, starts the
// runtime, runs the game and ends through EndProgram.
#pragma once

int RunProgram(int argc, char** argv);

// Runtime start-up; answers 0.
int InitRuntime(int window, int flags, const char* caption);
