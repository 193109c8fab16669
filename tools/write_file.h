// Writing a whole file for the tools: false when it could not be written.
#pragma once
#include <cstdio>
#include <string>

inline bool WriteWholeFile(const std::string& path, const void* bytes, size_t count) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, count, f) == count;
  return fclose(f) == 0 && ok;
}
