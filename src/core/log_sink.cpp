/*
 * Keeps one writer; WriteLog forwards each line to it, else drops it.
 */
#include "core/log_sink.h"

static LogWriterFn g_writer = nullptr;

void SetLogWriter(LogWriterFn fn) { g_writer = fn; }

void WriteLog(const char* text) {
  if (g_writer) g_writer(text);
}
