// Small system built-ins: console text, a line from stdin, shell commands, environment
// variables, the web browser, and a few text and number helpers.
#pragma once
#include <cstdint>

#include "core/rt_string.h"

void PrintText(const RtString& text);       // stdout
void PrintDebugText(const RtString& text);  // stderr
// One line of stdin (at most 4094 characters) without its line feed; empty at the end.
RtString ReadStdinLine();

// Runs command through the shell with the graphics device marked inactive. wait 0 runs
// it in the background: " &" is appended to the caller's string. status gets the
// system() result. Answers 1.
float RunShellCommand(RtString& command, float wait, float ignored, float* status);
// The graphics device tells the shell built-in how to read and set its active flag.
void SetDeviceActiveHooks(int (*isActive)(), void (*setActive)(int on));

// The variable's value, empty when unset; an empty name lists the whole environment,
// one "name=value" line each.
RtString GetEnvironment(const RtString& name);
// name becomes "name=value" and the variable is set to a copy of it. Answers 0 or -1.
int PutEnvironment(RtString& name, const RtString& value);
// Replaces the process with the web browser on address (shut-down first when the
// escape key quits). Returns only when the browser could not be started.
void OpenWebAddress(const RtString& address);

// Backslashes become slashes in place; answers the length.
int32_t ForwardSlashes(RtString& text);
uint32_t StringByteLength(const char* text);
float CompareNoCase(const char* a, const char* b);
float SquareRoot(float x);
float NaturalLog(float x);
// Two built-in entries that answer their argument unchanged.
uint32_t IdentityWordA(uint32_t value);
uint32_t IdentityWordB(uint32_t value);
