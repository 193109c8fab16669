// Replacing a file's contents without ever losing the old ones.
#pragma once
#include <cstdint>
#include <string>

// Writes the bytes to a temporary file in the target's folder and renames it over the
// target, so a failed save leaves the old file whole. The target is the name as given,
// or the spelling of an existing file whose last component differs only in letter
// case. On failure prints "can't write to file: %s\n" and answers 0.
int ReplaceFileContents(const char* name, const void* bytes, uint32_t count);

// A replacement in progress: the temporary file beside the target that takes the new
// contents. The writer holds a lock (flock) on the temporary from its making to its
// rename, so a temporary nobody holds locked is stale (a killed writer's):
// SaveTempOpen removes the stale temporaries of the same target first and leaves those
// of saves and downloads still running, in this process or another. The temporary is
// private (0600) while written and gets the target's permissions (a new target: those
// of a new file there) when it replaces it; the temporary's name never depends on
// the length of the target's, so every legal name can be replaced. A target that is a
// folder is refused. On failure, error holds the errno-style reason.
struct SaveTemp {
  int fd = -1;
  int error = 0;
  std::string path;    // the temporary file
  std::string target;  // the file it will replace
};
bool SaveTempOpen(const char* name, SaveTemp* temp);
bool SaveTempWrite(SaveTemp* temp, const void* bytes, uint32_t count);
// Flushes the temporary to the disk and renames it over the target; on failure the
// temporary is removed and the target stays as it was.
bool SaveTempCommit(SaveTemp* temp);
// Closes and removes the temporary; the target stays as it was.
void SaveTempAbandon(SaveTemp* temp);

// The start of the temporary files a save of name makes beside it (".ost-save-" and a
// tag of the target's last component). A save removes stale ones of its own target.
std::string SaveTempPrefix(const char* name);
