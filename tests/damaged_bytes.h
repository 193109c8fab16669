// Damaged copies of a good file for the damaged-file tests: cut short at many lengths,
// single bytes changed, and 32-bit header fields set to extreme values. The same input
// always gives the same copies.
#pragma once
#include <cstdint>
#include <dirent.h>
#include <string>
#include <vector>

#include "test_support.h"

inline std::vector<std::string> DamagedCopies(const std::string& good) {
  std::vector<std::string> out;
  const size_t n = good.size();
  for (size_t cut : {(size_t)0, (size_t)1, (size_t)3, (size_t)8, (size_t)12, (size_t)14, (size_t)18,
                     (size_t)26, (size_t)34, (size_t)44, (size_t)54, n / 3, n / 2, n - 1})
    if (cut < n) out.push_back(good.substr(0, cut));
  for (size_t i = 0; i < 40 && n; i++) {
    size_t at = (i * 37 + i / 3) % n;
    for (uint8_t v : {(uint8_t)0x00, (uint8_t)0xFF, (uint8_t)(good[at] ^ 0x80)}) {
      std::string s = good;
      s[at] = (char)v;
      out.push_back(s);
    }
  }
  for (size_t at = 0; at + 4 <= n && at < 64; at += 2) {
    for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u}) {
      std::string s = good;
      for (int k = 0; k < 4; k++) s[at + k] = (char)(uint8_t)(v >> (8 * k));
      out.push_back(s);
    }
  }
  return out;
}

// The files of a folder, read whole (a fuzz target's seed corpus).
inline std::vector<std::string> ReadFolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* d = opendir(folder.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') files.push_back(ReadFileText(folder + "/" + e->d_name));
  }
  closedir(d);
  return files;
}
