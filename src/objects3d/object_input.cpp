/*
 * Brings a named object into memory. A stream without a file handle lends its memory block
 * directly. Otherwise the whole file is read into `owned`, and a failed allocation or read answers
 * false.
 */
#include "objects3d/object_input.h"

#include <new>

#include "files/file_stream.h"

bool ObjectInput::Open(const char* name) {
  data = nullptr;
  size = 0;
  owned.clear();
  FileStream s = {};
  if (!s.OpenRead(name)) return false;  // refuses folders and devices
  if (!s.fp) {
    data = s.mem;
    size = s.size;
    s.Close();
    return true;
  }
  bool ok = true;
  try {
    owned.resize(s.size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // The read must answer 1, meaning the whole block was read.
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
