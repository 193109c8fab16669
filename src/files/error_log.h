// The runtime's log "ErrorLog.txt" in the SD folder: start-up and shut-down steps and
// failures the player cannot see. Each message is appended exactly as given.
#pragma once

void WriteErrorLog(const char* text);
// A media file that did not load: the line "can't load <what>: <file name>".
void LogLoadFailure(const char* what, const char* fileName);
// The log's path on this build.
const char* ErrorLogPath();
// Start-up: removes the old log.
void RemoveErrorLog();
