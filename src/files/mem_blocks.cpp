#include "files/mem_blocks.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/rt_string.h"

// Address -> registered size. Main thread only, like the readers that consult it.
static std::map<uintptr_t, uint32_t>& Registry() {
  static std::map<uintptr_t, uint32_t> blocks;
  return blocks;
}

uint8_t* NewMemBlock(uint32_t size) {
  // A zero size still allocates one byte, so the pointer is non-null and distinct from other live
  // blocks; it is registered with size 0.
  uint8_t* block = new uint8_t[size ? size : 1];
  RegisterMemBlock(block, size);
  return block;
}

void DeleteMemBlock(uint8_t* block) {
  if (!block) return;
  UnregisterMemBlock(block);
  delete[] block;
}

void RegisterMemBlock(const void* block, uint32_t size) {
  if (block) Registry()[(uintptr_t)block] = size;
}

void UnregisterMemBlock(const void* block) { Registry().erase((uintptr_t)block); }

bool IsLiveMemBlock(const void* block, uint32_t size) {
  auto it = Registry().find((uintptr_t)block);
  return block && it != Registry().end() && size <= it->second;
}

size_t LiveMemBlockCount() { return Registry().size(); }

bool IsMemName(const char* name) { return name && strncmp(name, "mem://", 6) == 0; }

void FormatMemName(char* out, size_t outSize, const void* block, uint32_t size) {
  snprintf(out, outSize, "mem://%8x.%8" PRIxPTR, (unsigned)size, (uintptr_t)block);
}

// Leading blanks skipped, then hexadecimal digits up to the first other character.
// False when there is no digit or the value overflows.
static bool ParseHex(const char* s, uintmax_t limit, uintmax_t* value) {
  while (*s == ' ') s++;
  uintmax_t v = 0;
  int digits = 0;
  for (;; s++, digits++) {
    int d = HexDigitValue((unsigned char)*s);
    if (d < 0) break;
    // Refuses the digit when v * 16 + d would pass limit: with limit UINT32_MAX, eight F digits
    // fit and a ninth fails.
    if (v > (limit - (uintmax_t)d) / 16) return false;
    v = v * 16 + (uintmax_t)d;
  }
  *value = v;
  return digits > 0;
}

bool ParseMemName(const char* name, const uint8_t** block, uint32_t* size) {
  // The name needs at least 16 characters: the prefix, an 8-character size field, the dot and one
  // address character.
  if (!IsMemName(name) || strnlen(name, 16) < 16) return false;
  uintmax_t n = 0, address = 0;
  if (!ParseHex(name + 6, UINT32_MAX, &n) || !ParseHex(name + 15, UINTPTR_MAX, &address))
    return false;
  if (!IsLiveMemBlock((const void*)(uintptr_t)address, (uint32_t)n)) return false;
  *block = (const uint8_t*)(uintptr_t)address;
  *size = (uint32_t)n;
  return true;
}
