#include "files/error_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::string LoadFailureReason(const char* path) {
  if (!path || !*path) return "no such file";
  // A member of an appended archive was found and unpacked: its bytes are at fault.
  if (strncmp(path, "mem://", 6) == 0) return "damaged, or not in a format it reads";
  struct stat st;
  if (stat(path, &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::string("unreadable: ") + strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path, R_OK) != 0) return std::string("unreadable: ") + strerror(errno);
  return "damaged, or not in a format it reads";
}

void LogLoadFailure(const char* what, const char* fileName, const char* path) {
  std::string line = std::string("can't load ") + (what ? what : "file") + ": " +
                     (fileName ? fileName : "") + " (" + LoadFailureReason(path ? path : fileName) +
                     ")\n";
  WriteErrorLog(line.c_str());
}
