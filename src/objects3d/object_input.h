// The whole of an object file in memory: a "mem://" block is used in place, a file is
// read in one piece.
#pragma once
#include <cstdint>
#include <vector>

struct ObjectInput {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> owned;  // a file's bytes

  // False when the name cannot be opened or read.
  bool Open(const char* name);
};
