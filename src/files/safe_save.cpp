#include "files/safe_save.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_lookup.h"

static std::string SaveTarget(const char* name) {
  struct stat st;
  if (stat(name, &st) == 0) return name;
  char found[1024];
  if (FindFileCaseInsensitive(name, found)) return found;
  return name;
}

static bool WriteAll(int fd, const void* bytes, uint32_t count) {
  const char* p = (const char*)bytes;
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n <= 0) return false;
    p += n;
    count -= (uint32_t)n;
  }
  return true;
}

int ReplaceFileContents(const char* name, const void* bytes, uint32_t count) {
  std::string target = SaveTarget(name);
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  if (slash == 0) folder = "/";
  std::string temp = folder + (folder.back() == '/' ? "" : "/") + ".ost-save-XXXXXX";

  int fd = mkstemp(&temp[0]);
  bool ok = fd >= 0;
  if (ok) {
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes, count) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
  }
  if (!ok) printf("can't write to file: %s\n", name);
  return ok ? 1 : 0;
}
