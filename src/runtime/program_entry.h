// The program entry: joins the command line, applies the project settings, starts the
// runtime, runs the game and ends through EndProgram.
#pragma once
#include "core/rt_string.h"

int RunProgram(int argc, char** argv);

// Runtime start-up; answers 0.
int InitRuntime(int window, int flags, const char* caption);

// The window caption start-up was given.
RtString& GetCaption();
