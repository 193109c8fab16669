// The console's own files, devices and commands, kept away from a desktop.
//
// Every console path ("/mnt/sd/...", "/etc/devid", "/dev/batt", "/dev/mmsp2adc",
// "/proc/apm", "/dev/i2c-0", "/dev/accel") is resolved here. The console build uses
// the real paths; a desktop build puts them below a console root: OST_CONSOLE_ROOT,
// else a folder "console/" beside the executable, created on demand.
#pragma once
#include <string>

// The file that stands for a console path on this build. The path must be absolute.
std::string ConsolePath(const char* consolePath);

// The console root ("/" on the console). Tests point it at a temporary folder.
const std::string& ConsoleRoot();
void SetConsoleRoot(const char* folder);

// Creates the folders of a console path below the root (desktop only; the console has them).
bool EnsureConsoleFolder(const char* consoleFolder);

// Stops the console's menu program. Only the console build stops anything; a desktop
// build only counts the request.
void StopConsoleMenu();
int ConsoleMenuStopRequests();

// Flushes the file systems at program end: "sync" on the console, the runtime's own
// open files on a desktop.
void SyncFileSystems();

// The wait before the process exits: 500 ms, or OST_EXIT_WAIT_MS when set (0 in tests).
unsigned ExitWaitMilliseconds();

// True in the console build.
bool IsConsoleBuild();
