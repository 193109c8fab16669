#include "objects3d/object_input.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "files/file_stream.h"

bool ObjectInput::Open(const char* name) {
  data = nullptr;
  size = 0;
  owned.clear();
  FileStream s = {};
  if (!s.OpenRead(name)) return false;
  if (!s.fp) {
    data = s.mem;
    size = s.size;
    s.Close();
    return true;
  }
  // Only a regular file has a size to trust: a folder opens, but its "size" is not one.
  struct stat st;
  bool ok = fstat(fileno(s.fp), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    try {
      owned.resize(s.size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok && s.size > 0) ok = s.Read(owned.data(), s.size) == 1;
  s.Close();
  if (!ok) {
    owned.clear();
    return false;
  }
  data = owned.data();
  size = (uint32_t)owned.size();
  return true;
}
