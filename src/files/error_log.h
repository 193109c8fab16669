// The runtime's log "ErrorLog.txt" in the SD folder: start-up and shut-down steps and
// failures the player cannot see. Each message is appended exactly as given.
#pragma once
#include <string>

void WriteErrorLog(const char* text);

// A media file that did not load: the line "can't load <what>: <file name> (<reason>)".
// path is where the file was found (null when the name did not resolve: the name
// itself is then looked at); the reason says whether it is missing, unreadable, or there
// but damaged.
void LogLoadFailure(const char* what, const char* fileName, const char* path);
// That reason: "no such file", "unreadable: <system text>", "a folder, not a file",
// "not a regular file" or "damaged, or not in a format it reads".
std::string LoadFailureReason(const char* path);
// The log's path on this build.
const char* ErrorLogPath();
// Start-up: removes the old log.
void RemoveErrorLog();
