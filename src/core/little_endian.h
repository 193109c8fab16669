// Little-endian words in byte buffers: channel words, archive directories, packed member
// headers, cipher blocks and image files all store them this way, whatever the machine's
// own order.
#pragma once
#include <cstdint>

inline uint16_t LoadLe16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t w) {
  p[0] = (uint8_t)w;
  p[1] = (uint8_t)(w >> 8);
  p[2] = (uint8_t)(w >> 16);
  p[3] = (uint8_t)(w >> 24);
}
