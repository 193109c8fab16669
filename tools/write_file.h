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

// One file of a seed corpus, folder/name: false, and a line on stderr, when it could not
// be written.
inline bool WriteSeedFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string path = folder + "/" + name;
  if (WriteWholeFile(path, bytes.data(), bytes.size())) return true;
  fprintf(stderr, "can't write %s\n", path.c_str());
  return false;
}
