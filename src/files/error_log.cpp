#include "files/error_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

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
  for (int attempt = 0; attempt < 5; attempt++) {
    FILE* f = fopen(path, "ab");
    if (!f) {
      printf("wrt-request: fopen(\"%s\", \"%s\") failed\n\n", path, "ab");
      continue;
    }
    size_t n = strlen(text);
    if (n) fwrite(text, 1, n, f);
    fclose(f);
    return;
  }
}
