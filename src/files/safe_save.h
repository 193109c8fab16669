// Replacing a file's contents without ever losing the old ones.
#pragma once
#include <cstdint>
#include <string>

// Writes the bytes to a temporary file in the target's folder and renames it over the
// target, so a failed save leaves the old file whole. The target is the name as given,
// or the spelling of an existing file whose last component differs only in letter
// case. On failure prints "can't write to file: %s\n" and answers 0.
int ReplaceFileContents(const char* name, const void* bytes, uint32_t count);

// The start of the temporary files a save of name makes beside it (".ost-save-" and a
// tag of the target's last component). A save removes stale ones of its own target.
std::string SaveTempPrefix(const char* name);
