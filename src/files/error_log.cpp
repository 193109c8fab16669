#include "files/error_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log_sink.h"
#include "files/file_lookup.h"
#include "platform/console.h"

// Core's program end writes its report and shut-down lines here.
static const bool kCoreLogsHere = (SetLogWriter(WriteErrorLog), true);

const char* ErrorLogPath() {
  static std::string path;
  path = ConsolePath("/mnt/sd/ErrorLog.txt");
  return path.c_str();
}

void RemoveErrorLog() { remove(ErrorLogPath()); }

void WriteErrorLog(const char* text) {
  if (!text) text = "NULL";
  EnsureConsoleFolder("/mnt/sd");
  const char* path = ErrorLogPath();
  // The log may exist in another letter case; fopen_case finds it or creates the file,
  // and prints a request line for each failed attempt.
  for (int attempt = 0; attempt < 5; attempt++) {
    FILE* f = fopen_case(path, "ab");
    if (!f) continue;
    size_t n = strlen(text);
    if (n) fwrite(text, 1, n, f);
    fclose(f);
    return;
  }
}

void LogLoadFailure(const char* what, const char* fileName) {
  std::string line = std::string("can't load ") + (what ? what : "file") + ": " +
                     (fileName ? fileName : "") + "\n";
  WriteErrorLog(line.c_str());
}
