/*
 * Resolves a requested file name to one that exists on disk, even when its letter case differs
 * from the real spelling. LookupName first tries the name as given, then scans its directory for a
 * leaf that matches without regard to case. fopen_case and FindFileCaseInsensitive both build on
 * that lookup. Read-only opens go through OpenRegularFileForRead, which checks the file type on
 * the descriptor itself.
 */
#include "files/file_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <strings.h>

FILE* OpenRegularFileForRead(const char* path) {
  if (!path || !*path) return nullptr;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  // Going back to blocking mode makes later reads behave as ordinary file reads; if F_GETFL fails,
  // the descriptor stays non-blocking.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  // fdopen does not take over the descriptor when it fails, so it is closed here.
  if (!f) close(fd);
  return f;
}

bool NameOpensAsGiven(const char* path) {
  // Asked without opening: opening a device or a FIFO may block or act on it.
  struct stat st;
  return path && *path && stat(path, &st) == 0 && access(path, R_OK) == 0;
}

static bool IsReadOnlyMode(const char* mode) {
  return !strchr(mode, 'w') && !strchr(mode, 'a') && !strchr(mode, '+');
}

static FILE* OpenWithMode(const char* path, const char* mode) {
  return IsReadOnlyMode(mode) ? OpenRegularFileForRead(path) : fopen(path, mode);
}

// 0: no spelling exists, 1: name opens as given, 2: found under another spelling.
static int LookupName(const char* name, std::string* found) {
  if (!name || !*name) return 0;
  if (NameOpensAsGiven(name)) {
    *found = name;
    return 1;
  }
  size_t len = strlen(name);
  // With kLookupPathSize 1024, names of up to 1021 bytes are looked up.
  if (len > kLookupPathSize - 3) return 0;  // room for "./" and the NUL
  const char* slash = strrchr(name, '/');
  std::string dir = slash ? std::string(name, (size_t)(slash - name)) : std::string(".");
  const char* leaf = slash ? slash + 1 : name;
  // A name such as "/a" leaves dir empty, so the root folder is scanned instead of an empty path.
  DIR* d = opendir(slash && dir.empty() ? "/" : dir.c_str());
  if (!d) return 0;
  int result = 0;
  while (dirent* e = readdir(d)) {
    // The first matching entry readdir gives wins, so directory order decides between spellings
    // that differ only in case.
    if (strcasecmp(e->d_name, leaf) != 0) continue;
    *found = slash ? dir + "/" + e->d_name : std::string(e->d_name);
    result = 2;
    break;
  }
  closedir(d);
  return result;
}

FILE* fopen_case(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  std::string found;
  int how = LookupName(name, &found);
  if (how) {
    FILE* f = OpenWithMode(found.c_str(), mode);
    if (!f)
      printf("request: fopen_case(\"%s\", \"%s\") opens \"%s\": %s\n", name, mode, found.c_str(),
             "failed");
    return f;
  }
  // A mode such as "r+" has neither letter, so a missing file is not created and the lookup fails
  // below.
  if (strchr(mode, 'w') || strchr(mode, 'a')) {
    FILE* f = fopen(name, mode);
    if (!f) printf("wrt-request: fopen(\"%s\", \"%s\") failed\n\n", name, mode);
    return f;
  }
  printf("request: fopen(\"%s\", \"%s\") failed\n", name, mode);
  return nullptr;
}

int FindFileCaseInsensitive(const char* name, char* out, size_t outSize) {
  std::string found;
  if (!LookupName(name, &found) || !out || found.size() >= outSize) return 0;
  memcpy(out, found.c_str(), found.size() + 1);
  return 1;
}
