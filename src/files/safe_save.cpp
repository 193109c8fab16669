#include "files/safe_save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Temporary files are ".ost-save-" + 8 hex digits naming the target's leaf + "-" and
// mkstemp's 6 letters. Earlier builds used ".ost-save-" and the 6 letters alone.
static const char kTempPrefix[] = ".ost-save-";
enum { kTempPrefixLength = sizeof kTempPrefix - 1, kTempLetters = 6 };

static uint32_t LeafTag(const std::string& leaf) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : leaf) h = (h ^ c) * 16777619u;
  return h;
}

static bool IsTempLetters(const char* p, size_t n) {
  if (strlen(p) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A save killed midway leaves its temporary file behind: the next save of the same
// target removes those of its own name, and the untagged ones of earlier builds.
static void RemoveStaleTemporaries(const std::string& folder, const std::string& tag) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (strncmp(n, kTempPrefix, kTempPrefixLength) != 0) continue;
    const char* rest = n + kTempPrefixLength;
    bool ours = (strncmp(rest, tag.c_str(), tag.size()) == 0 &&
                 IsTempLetters(rest + tag.size(), kTempLetters)) ||
                IsTempLetters(rest, kTempLetters);
    if (ours) stale.push_back(folder + "/" + n);
  }
  closedir(d);
  for (const std::string& path : stale) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

static std::string TagOf(const std::string& target) {
  size_t slash = target.rfind('/');
  char tag[16];
  snprintf(tag, sizeof tag, "%08x-", LeafTag(target.substr(slash == std::string::npos ? 0 : slash + 1)));
  return tag;
}

std::string SaveTempPrefix(const char* name) { return kTempPrefix + TagOf(SaveTarget(name)); }

bool SaveTempOpen(const char* name, SaveTemp* temp) {
  temp->target = SaveTarget(name);
  const std::string& target = temp->target;
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string tag = TagOf(target);
  RemoveStaleTemporaries(folder, tag);
  temp->path = folder + (folder.back() == '/' ? "" : "/") + kTempPrefix + tag + "XXXXXX";
  temp->fd = mkstemp(&temp->path[0]);
  if (temp->fd < 0) return false;
  struct stat st;
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(temp->fd, mode) == 0) return true;
  SaveTempAbandon(temp);
  return false;
}

bool SaveTempWrite(SaveTemp* temp, const void* bytes, uint32_t count) {
  return temp->fd >= 0 && WriteAll(temp->fd, bytes, count);
}

bool SaveTempCommit(SaveTemp* temp) {
  if (temp->fd < 0) return false;
  bool ok = fsync(temp->fd) == 0;
  ok = close(temp->fd) == 0 && ok;
  temp->fd = -1;
  ok = ok && rename(temp->path.c_str(), temp->target.c_str()) == 0;
  if (!ok) unlink(temp->path.c_str());
  return ok;
}

void SaveTempAbandon(SaveTemp* temp) {
  if (temp->fd < 0) return;
  close(temp->fd);
  temp->fd = -1;
  unlink(temp->path.c_str());
}

int ReplaceFileContents(const char* name, const void* bytes, uint32_t count) {
  SaveTemp temp;
  bool ok = SaveTempOpen(name, &temp);
  if (ok && !SaveTempWrite(&temp, bytes, count)) {
    SaveTempAbandon(&temp);
    ok = false;
  }
  ok = ok && SaveTempCommit(&temp);
  if (!ok) printf("can't write to file: %s\n", name);
  return ok ? 1 : 0;
}
