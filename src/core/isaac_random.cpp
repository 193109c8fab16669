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

namespace {

// mm[(v >> 2) & 255] and mm[(v >> 10) & 255], as byte offsets the load can take directly;
// mask is 0x3FC, kept in a register so that the high index is one shifted AND on ARM.
inline uint32_t Ind(const uint32_t* mm, uint32_t v, uint32_t mask) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(mm) + (v & mask));
}
inline uint32_t IndHigh(const uint32_t* mm, uint32_t v, uint32_t mask) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(mm) +
                                            ((v >> 8) & mask));
}

// One step of the block: the accumulator already shifted into `mixed`, `other` the
// word half a block away.
inline __attribute__((always_inline)) void Step(uint32_t* mm, uint32_t* m, uint32_t other,
                                                uint32_t* r, uint32_t mixed, uint32_t mask,
                                                uint32_t& a, uint32_t& b) {
  uint32_t x = *m;
  a = mixed + other;
  uint32_t y = Ind(mm, x, mask) + a + b;
  *m = y;
  b = IndHigh(mm, y, mask) + x;
  *r = b;
}

// Steps i .. i + 3 of a half block, `half` pointing at the other half's word i.
inline __attribute__((always_inline)) void FourSteps(uint32_t* mm, uint32_t* m,
                                                     const uint32_t* half, uint32_t* r,
                                                     uint32_t mask, uint32_t& a, uint32_t& b) {
  Step(mm, m + 0, half[0], r + 0, a ^ (a << 13), mask, a, b);
  Step(mm, m + 1, half[1], r + 1, a ^ (a >> 6), mask, a, b);
  Step(mm, m + 2, half[2], r + 2, a ^ (a << 2), mask, a, b);
  Step(mm, m + 3, half[3], r + 3, a ^ (a >> 16), mask, a, b);
}

}  // namespace

uint32_t IsaacGenerate() {
  IsaacState& s = g_Isaac;
  uint32_t* mm = s.memory;
  uint32_t* r = s.results;
  uint32_t a = s.a;
  uint32_t b = s.b + (++s.c);
  // Keeps the memory's address in a register of its own (a base for indexed loads)
  // instead of folding it into every load's offset.
  asm("" : "+r"(mm));
  uint32_t mask = 0x3FC;
  asm("" : "+r"(mask));
  // The first half reads the second half's words and the second half the first's
  // (already renewed): word i + 128 modulo 256.
  for (uint32_t* m = mm; m < mm + 128; m += 4, r += 4) FourSteps(mm, m, m + 128, r, mask, a, b);
  for (uint32_t* m = mm + 128; m < mm + 256; m += 4, r += 4) FourSteps(mm, m, m - 128, r, mask, a, b);
  s.a = a;
  s.b = b;
  return s.results[0];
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
