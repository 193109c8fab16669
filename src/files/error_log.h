// The runtime's log "ErrorLog.txt" in the SD folder: start-up and shut-down steps and
// failures the player cannot see. Each message is appended exactly as given.
#pragma once

void WriteErrorLog(const char* text);
// The log's path on this build.
const char* ErrorLogPath();
// Start-up: removes the old log.
void RemoveErrorLog();
