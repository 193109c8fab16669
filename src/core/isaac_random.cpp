#include "core/isaac_random.h"

#include <cstring>

IsaacState g_Isaac;

static const uint32_t kGoldenRatio = 0x9e3779b9u;

void IsaacMix(uint32_t w[8]) {
  uint32_t a = w[0], b = w[1], c = w[2], d = w[3], e = w[4], f = w[5], g = w[6], h = w[7];
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
  w[0] = a; w[1] = b; w[2] = c; w[3] = d; w[4] = e; w[5] = f; w[6] = g; w[7] = h;
}

uint32_t IsaacGenerate() {
  IsaacState& s = g_Isaac;
  uint32_t* mm = s.memory;
  uint32_t* r = s.results;
  uint32_t a = s.a;
  uint32_t b = s.b + (++s.c);
  for (int i = 0; i < 256; i++) {
    uint32_t x = mm[i];
    switch (i & 3) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      case 3: a ^= a >> 16; break;
    }
    a += mm[(i + 128) & 255];
    uint32_t y = mm[(x >> 2) & 255] + a + b;
    mm[i] = y;
    b = mm[(y >> 10) & 255] + x;
    r[i] = b;
  }
  s.a = a;
  s.b = b;
  return r[0];
}

// One initialisation pass: add source[i..i+7] to the words, mix, store into memory.
static void InitPass(uint32_t w[8], const uint32_t* source) {
  for (int i = 0; i < 256; i += 8) {
    for (int k = 0; k < 8; k++) w[k] += source[i + k];
    IsaacMix(w);
    memcpy(&g_Isaac.memory[i], w, sizeof(uint32_t) * 8);
  }
}

uint32_t SeedRandom(uint32_t seed) {
  memset(&g_Isaac, 0, sizeof g_Isaac);
  uint32_t w[8];
  for (uint32_t& v : w) v = kGoldenRatio;
  for (int i = 0; i < 256; i += 8) {
    w[0] += seed;
    IsaacMix(w);
    memcpy(&g_Isaac.memory[i], w, sizeof w);
  }
  for (int i = 0; i < 4; i++) IsaacMix(w);
  InitPass(w, g_Isaac.results);
  InitPass(w, g_Isaac.memory);
  uint32_t first = IsaacGenerate();
  g_Isaac.count = 256;
  return first;
}

uint32_t RandomSeed(uint32_t seed) { return SeedRandom(seed); }

int32_t RandomInt(int32_t n) {
  if (n < 1) return 0;
  return (int32_t)(IsaacGenerate() % ((uint32_t)n + 1u));
}
