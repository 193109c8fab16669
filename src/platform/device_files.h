// Small reads and writes of the console's own files ("/etc/devid", "/dev/batt",
// "/dev/mmsp2adc", "/proc/apm"), always through the console root.
#pragma once
#include <cstdint>

// Reads up to size bytes from the start of a console file; returns the bytes read,
// or -1 when the file does not open.
int32_t ReadConsoleFile(const char* consolePath, void* buffer, int32_t size);

// Creates a console file that does not exist yet, holding the bytes. Never replaces an
// existing file; false when the file exists or cannot be made and written whole.
bool CreateConsoleFile(const char* consolePath, const void* bytes, int32_t size);
