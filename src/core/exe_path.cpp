/*
 * Finds the executable's path by trying the process link, then the real path of "_", then "./";
 * DirectoryOfPath turns "/usr/bin/game" into "/usr/bin".
 */
#include "core/exe_path.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

RtString FindExecutablePathFrom(const char* procLink, const char* underscore) {
  if (procLink) {
    char link[1024];
    // readlink does not NUL-terminate and reads at most 512 bytes, so link[n] always fits the
    // buffer.
    ssize_t n = readlink(procLink, link, 512);
    if (n > 0) {
      link[n] = 0;
      return RtString(link);
    }
  }
  if (underscore) {
    // realpath with a null buffer allocates its result, which is freed once copied.
    char* real = realpath(underscore, nullptr);
    if (real) {
      RtString path(real[0] ? real : "./");
      bool ok = real[0] != 0;
      free(real);
      if (ok) return path;
    }
  }
  return RtString("./");
}

RtString FindExecutablePath() {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/%d/exe", (int)getpid());
  return FindExecutablePathFrom(proc, getenv("_"));
}

RtString DirectoryOfPath(const RtString& path) {
  RtString dir(path);
  for (int32_t i = (int32_t)dir.length - 1; i >= 0; i--) {
    if (dir.data[i] == '/' || dir.data[i] == '\\') {
      dir.Truncate(i);
      break;
    }
  }
  return dir;
}
