// Finding the executable's own path at start-up.
#pragma once
#include "core/rt_string.h"

// The executable's path: the link "/proc/<pid>/exe", else the real path of the
// environment variable "_", else "./".
RtString FindExecutablePath();
// The same search over a given link path and "_" value (either may be null).
RtString FindExecutablePathFrom(const char* procLink, const char* underscore);
// The path cut at its last slash or backslash; a path without either stays whole.
RtString DirectoryOfPath(const RtString& path);
