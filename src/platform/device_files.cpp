/*
 * Reads and creates console files through ConsolePath with plain descriptors, looping over short
 * transfers and retrying calls interrupted by a signal.
 */
#include "platform/device_files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/console.h"

int32_t ReadConsoleFile(const char* consolePath, void* buffer, int32_t size) {
  std::string path = ConsolePath(consolePath);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int32_t total = 0;
  while (total < size) {
    ssize_t n = read(fd, (char*)buffer + total, (size_t)(size - total));
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error ends the loop with the bytes read so far, so a failure after the
    // open answers a short count, never -1.
    if (n <= 0) break;
    total += (int32_t)n;
  }
  close(fd);
  return total;
}

bool CreateConsoleFile(const char* consolePath, const void* bytes, int32_t size) {
  std::string folder(consolePath);
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) EnsureConsoleFolder(folder.substr(0, slash).c_str());
  std::string path = ConsolePath(consolePath);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  int32_t total = 0;
  while (total < size) {
    ssize_t n = write(fd, (const char*)bytes + total, (size_t)(size - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += (int32_t)n;
  }
  bool ok = close(fd) == 0 && total == size;
  // A short write or a failed close removes the new file, so no partial file stays behind.
  if (!ok) unlink(path.c_str());
  return ok;
}
