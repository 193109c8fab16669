// Where core's own log lines go (the program end's report and shut-down lines): the
// error log registers itself as the writer; without one the lines are dropped.
#pragma once

typedef void (*LogWriterFn)(const char* text);
void SetLogWriter(LogWriterFn fn);
void WriteLog(const char* text);
