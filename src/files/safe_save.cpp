#include "files/safe_save.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

// 0, or the errno-style reason of the failure.
static int WriteAll(int fd, const void* bytes, uint32_t count) {
  const char* p = (const char*)bytes;
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    count -= (uint32_t)n;
  }
  return 0;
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

// Whether the name still stands for the open file (a sweep may have removed it, and
// another save may have made a new file of that name since).
static bool StillNamed(int fd, const std::string& path) {
  struct stat mine, named;
  return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

static void RemoveIfStillNamed(int fd, const std::string& path) {
  if (StillNamed(fd, path)) unlink(path.c_str());
}

// A save killed midway leaves its temporary file behind: the next save of the same
// target removes those of its own name, and the untagged ones of earlier builds. A
// temporary is removed only while the sweep holds its lock, so never one a running
// save holds; where the file system has no locks, none is removed.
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
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveIfStillNamed(fd, path);
    close(fd);
  }
}

// Six letters for a temporary's name, different in every call of every process.
static void RandomLetters(char* out) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint32_t> counter{0};
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = ((uint64_t)getpid() << 32) ^ (uint64_t)now.tv_nsec ^ ((uint64_t)now.tv_sec << 20) ^
               ((uint64_t)counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < kTempLetters; i++) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    out[i] = kLetters[x % 62];
  }
}

// A new file named start and random letters, made exclusively (O_EXCL) with these flags
// and mode; a name taken is tried again. The descriptor, or minus the reason.
static int CreateUnique(const std::string& start, int flags, mode_t mode, std::string* path) {
  for (int tries = 0; tries < 100; tries++) {
    char letters[kTempLetters + 1] = {};
    RandomLetters(letters);
    *path = start + letters;
    int fd = open(path->c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

static bool Failed(SaveTemp* temp, int reason) {
  temp->error = reason ? reason : EIO;
  return false;
}

static std::string TagOf(const std::string& target) {
  size_t slash = target.rfind('/');
  char tag[16];
  snprintf(tag, sizeof tag, "%08x-", LeafTag(target.substr(slash == std::string::npos ? 0 : slash + 1)));
  return tag;
}

std::string SaveTempPrefix(const char* name) { return kTempPrefix + TagOf(SaveTarget(name)); }

bool SaveTempOpen(const char* name, SaveTemp* temp) {
  temp->error = 0;
  temp->target = SaveTarget(name);
  const std::string& target = temp->target;
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failed(temp, EISDIR);
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string tag = TagOf(target);
  RemoveStaleTemporaries(folder, tag);
  std::string start = folder + (folder.back() == '/' ? "" : "/") + kTempPrefix + tag;
  // Private (0600) while written: the target's mode, or a new file's, is given at the
  // rename. A name taken is tried again by CreateUnique; a temporary a sweep removed
  // between its making and its lock is made again here.
  for (int tries = 0; tries < 100; tries++) {
    int fd = CreateUnique(start, O_RDWR, 0600, &temp->path);
    if (fd < 0) return Failed(temp, -fd);
    // Held until the rename. Busy: a sweep found it unlocked and removes it now.
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    bool swept = rc != 0 && errno == EWOULDBLOCK;
    if (!swept && StillNamed(fd, temp->path)) {
      temp->fd = fd;
      return true;
    }
    close(fd);
  }
  return Failed(temp, EEXIST);
}

bool SaveTempWrite(SaveTemp* temp, const void* bytes, uint32_t count) {
  if (temp->fd < 0) return Failed(temp, EBADF);
  int e = WriteAll(temp->fd, bytes, count);
  return e == 0 || Failed(temp, e);
}

// The mode a new file of the folder gets (0666 less the umask, or what the file system
// gives), read from an empty file made and removed beside the temporary: reading the
// umask means changing it, for every thread, for a moment. 0, or the errno-style reason.
static int NewFileMode(const std::string& tempPath, mode_t* mode) {
  std::string probe;
  int fd = CreateUnique(tempPath.substr(0, tempPath.size() - kTempLetters), O_RDONLY, 0666, &probe);
  if (fd < 0) return -fd;
  struct stat st;
  int e = fstat(fd, &st) == 0 ? 0 : errno;
  if (!e) *mode = st.st_mode & 07777;
  RemoveIfStillNamed(fd, probe);
  close(fd);
  return e;
}

bool SaveTempCommit(SaveTemp* temp) {
  if (temp->fd < 0) return Failed(temp, EBADF);
  int e = 0;
  struct stat target, now;
  mode_t mode = 0;
  if (stat(temp->target.c_str(), &target) == 0) mode = target.st_mode & 07777;
  else e = NewFileMode(temp->path, &mode);
  if (!e && fstat(temp->fd, &now) != 0) e = errno;
  if (!e && (now.st_mode & 07777) != mode && fchmod(temp->fd, mode) != 0) e = errno;
  if (!e && fsync(temp->fd) != 0) e = errno;
  // Renamed while still locked: the lock ends with the descriptor.
  if (!e && rename(temp->path.c_str(), temp->target.c_str()) != 0) e = errno;
  if (e) RemoveIfStillNamed(temp->fd, temp->path);
  close(temp->fd);
  temp->fd = -1;
  return e == 0 || Failed(temp, e);
}

void SaveTempAbandon(SaveTemp* temp) {
  if (temp->fd < 0) return;
  RemoveIfStillNamed(temp->fd, temp->path);
  close(temp->fd);
  temp->fd = -1;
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
