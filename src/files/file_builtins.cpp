#include "files/file_builtins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/compare_builtins.h"
#include "core/error_state.h"
#include "core/program_end.h"
#include "files/error_log.h"
#include "files/file_lookup.h"
#include "files/file_stream.h"

float DoesFileExist(const RtString& name) {
  FileStream s = {};
  int ok = s.OpenRead(name.c_str());
  s.Close();
  return ok ? 1.0f : 0.0f;
}

float GetFileSize(const RtString& name) {
  ClearRuntimeError();
  FileStream s = {};
  if (!s.OpenRead(name.c_str())) {
    SetRuntimeError(kErrNoSuchFile);
    return 0.0f;
  }
  float size = (float)s.size;
  s.Close();
  return size;
}

float DoesDirectoryExist(const char* name) {
  struct stat st;
  return name && stat(name, &st) == 0 && S_ISDIR(st.st_mode) ? 1.0f : 0.0f;
}

float DoesDirectoryExist(const RtString& name) { return DoesDirectoryExist(name.c_str()); }

float MakeDirectory(const RtString& name) { return mkdir(name.c_str(), 0755) == 0 ? 1.0f : 0.0f; }

RtString GetCurrentDir() {
  std::string dir;
  for (size_t size = 1024; size <= (1u << 20); size *= 2) {
    std::string buf(size, '\0');
    if (getcwd(&buf[0], size)) {
      dir = buf.c_str();
      break;
    }
    if (errno != ERANGE) break;
  }
  for (char& ch : dir)
    if (ch == '\\') ch = '/';
  if (dir.empty() || dir.back() != '/') dir += '/';
  return RtString(dir.c_str());
}

float SetCurrentDir(const RtString& name) {
  ClearRuntimeError();
  std::string line = std::string("set cdir to: ") + name.c_str() + "\n";
  WriteErrorLog(line.c_str());
  if (chdir(name.c_str()) == 0) return 1.0f;
  // Which folder was looked for, where, and why it was not entered: on the console and
  // in the log (a program whose media folder is missing otherwise just runs blank).
  const int why = errno;
  char here[1024];
  if (!getcwd(here, sizeof here)) snprintf(here, sizeof here, "?");
  const char* reason = why == ENOENT ? "no such folder" : why == ENOTDIR ? "not a folder" : strerror(why);
  std::string failed = std::string("can't set cdir to: ") + name.c_str() + " (" + reason + " in " +
                       here + ")\n";
  WriteErrorLog(failed.c_str());
  fputs(failed.c_str(), stdout);
  SetRuntimeError(kErrNoSuchFile);
  return 0.0f;
}

// A destination that is the source file itself (maybe spelt in another letter case)
// already holds the copy, while opening it for writing would empty the source.
static bool IsSourceItself(const FileStream& from, const char* destination) {
  struct stat src, dst;
  if (!from.fp || fstat(fileno(from.fp), &src) != 0) return false;
  char found[1024];
  const char* target = FindFileCaseInsensitive(destination, found) ? found : destination;
  return stat(target, &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
}

void CopyFile(const RtString& source, const RtString& destination) {
  ClearRuntimeError();
  FileStream from = {}, to = {};
  // The source opens first, so a missing source (or a folder, which never opens for
  // reading) never costs the destination.
  bool opened = from.OpenRead(source.c_str());
  if (opened && IsSourceItself(from, destination.c_str())) {
    from.Close();
    return;
  }
  if (!opened || !to.OpenWrite(destination.c_str())) {
    from.Close();
    to.Close();
    SetRuntimeError(kErrNoSuchFile);
    return;
  }
  uint32_t left = from.size;
  uint8_t block[4096];
  bool ok = true;
  while (ok && left > 0) {
    uint32_t n = left < sizeof block ? left : (uint32_t)sizeof block;
    ok = from.Read(block, n) && to.Write(block, n);
    left -= n;
  }
  from.Close();
  to.Close();
  if (!ok) {
    remove(destination.c_str());
    SetRuntimeError(kErrNoSuchFile);
  }
}

int32_t DeleteFileNamed(const RtString& name) { return remove(name.c_str()) == 0 ? 0 : -1; }

bool MatchFilePattern(const char* pattern, const char* name) { return MatchWildcard(pattern, name) != 0; }

void SortStringArray(RtString* elements, int32_t first, int32_t last, StringCompareFn compare) {
  // The routine's number is truncated toward zero; a NaN or a huge value is no
  // undefined conversion, only "below", "above" or "equal".
  auto cmp = [&](const RtString& a, const RtString& b) {
    if (!compare) return strcmp(a.c_str(), b.c_str());
    float r = compare(a, b);
    return r <= -1.0f ? -1 : (r >= 1.0f ? 1 : 0);
  };
  while (first < last) {
    int32_t i = first, j = last;
    // The pivot is whatever stands at the last place when it is compared. The scans
    // are bounded, so a program's routine that never answers "equal" for the pivot
    // itself cannot walk off the range.
    do {
      while (i < last && cmp(elements[i], elements[last]) < 0) i++;
      while (j > first && cmp(elements[j], elements[last]) > 0) j--;
      if (i <= j) {
        elements[i].Swap(elements[j]);
        i++;
        j--;
      }
    } while (i <= j);
    // Recurse into the smaller side and loop on the larger, so the stack stays shallow.
    if (j - first < last - i) {
      if (first < j) SortStringArray(elements, first, j, compare);
      first = i;
    } else {
      if (i < last) SortStringArray(elements, i, last, compare);
      last = j;
    }
  }
}

static float CompareIgnoringCase(const RtString& a, const RtString& b) {
  int r = strcasecmp(a.c_str(), b.c_str());
  return r < 0 ? -1.0f : (r > 0 ? 1.0f : 0.0f);
}

float ListDirectory(const RtString& pattern, RtArray<RtString>& names) {
  DIR* dir = opendir(".");
  if (!dir) {
    names.Resize(0);
    return 0.0f;
  }
  std::vector<RtString> folders, files;
  while (dirent* e = readdir(dir)) {
    struct stat st;
    if (stat(e->d_name, &st) == 0 && S_ISDIR(st.st_mode)) folders.emplace_back(e->d_name);
    else if (MatchFilePattern(pattern.c_str(), e->d_name)) files.emplace_back(e->d_name);
  }
  closedir(dir);
  if (!folders.empty()) SortStringArray(folders.data(), 0, (int32_t)folders.size() - 1, CompareIgnoringCase);
  if (!files.empty()) SortStringArray(files.data(), 0, (int32_t)files.size() - 1, CompareIgnoringCase);
  names.Resize((int32_t)(folders.size() + files.size()));
  int32_t k = 0;
  for (RtString& s : folders) names.data[k++].Swap(s);
  for (RtString& s : files) names.data[k++].Swap(s);
  return (float)files.size() + (float)folders.size() * 65536.0f;
}

void CallExecutable(const RtString& path) {
  ShutdownRuntime();
  fflush(stdout);
  std::string program = path.c_str();
  char* argv[] = {&program[0], nullptr};
  execv(program.c_str(), argv);
  std::string line = "failed to call: " + program + "\n";
  WriteErrorLog(line.c_str());
  exit(0);
}
