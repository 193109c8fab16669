// Helpers of the archive tests: deterministic data, raw archive bytes, a test folder
// that is also the current folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

typedef std::vector<uint8_t> Bytes;

// Incompressible bytes from a fixed seed.
Bytes NoiseBytes(size_t n, uint32_t seed);
// Text-like bytes that pack well.
Bytes TextBytes(size_t n);
Bytes Lzo1xMember(const Bytes& data);  // u32 size + LZO1X-1 stream
Bytes FileBytes(const std::string& path);
bool WriteBytes(const std::string& path, const Bytes& bytes);
void PutU32(Bytes* v, uint32_t x);

// One raw directory entry.
struct RawEntry {
  std::string name;
  uint32_t offset, packedSize;
};
// base + payload + directory of the entries (ended by a 0 unless unterminated) + trailer
// with the directory offset given (or the directory's real start when useRealDir).
Bytes RawArchive(const Bytes& base, const Bytes& payload, const std::vector<RawEntry>& entries,
                 bool useRealDir = true, int32_t dirOffset = 0, bool terminated = true);

// A console root and a work folder that is the current folder for the test's lifetime.
struct ArchiveFolder {
  TempConsoleRoot root;
  TempDir work;
  std::string oldCwd;
  ArchiveFolder();
  ~ArchiveFolder();
};
