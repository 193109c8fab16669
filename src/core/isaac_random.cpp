#include "core/isaac_random.h"

#include <cstddef>
#include <cstring>

#include "core/arm_v5.h"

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

#if OST_ARMV5
// The block step for the console's ARM926, 10.75 instructions a word and 3/8 for the
// loop: the four words of each run and the four across the block come in with one ldm
// each and the four results go out with one stm; each new memory word is stored at once,
// as the next steps' indirect loads may read it. Both indexes are an and with an
// immediate and a load (the high one shifted by the load). The running b is folded into
// the next step's sum before the run's ldm reuses its register.
// Registers: r0-r3 the words across the block (then the new memory words), r4-r7 the
// run's words (then the results, r7 the last: b), r8 a, r9 memory, r10 the run,
// r11 the words across, r12 the results, lr scratch.
#define ISAAC_STEP(k, shift, across, word, prev)                                        \
  "eor r8, r8, r8, " shift "\n\t"                                                       \
  "add r8, r8, " across "\n\t"            /* a */                                       \
  "add " across ", r8, " prev "\n\t"      /* a + b */                                   \
  k                                                                                     \
  "and lr, " word ", #0x3FC\n\t"                                                        \
  "ldr lr, [r9, lr]\n\t"                                                                \
  "add " across ", " across ", lr\n\t"    /* y */                                       \
  "str " across ", [r10], #4\n\t"                                                       \
  "and lr, " across ", #0x3FC00\n\t"                                                    \
  "ldr lr, [r9, lr, lsr #8]\n\t"                                                        \
  "add " word ", " word ", lr\n\t"        /* b */
#define ISAAC_RUN                                                                       \
  "ldmia r11!, {r0-r3}\n\t"                                                             \
  ISAAC_STEP("ldmia r10, {r4-r7}\n\t", "lsl #13", "r0", "r4", "r7")                     \
  ISAAC_STEP("", "lsr #6", "r1", "r5", "r4")                                            \
  ISAAC_STEP("", "lsl #2", "r2", "r6", "r5")                                            \
  ISAAC_STEP("", "lsr #16", "r3", "r7", "r6")                                           \
  "stmia r12!, {r4-r7}\n\t"

static_assert(offsetof(IsaacState, results) == 4 && offsetof(IsaacState, memory) == 1028 &&
                  offsetof(IsaacState, a) == 2052 && offsetof(IsaacState, b) == 2056 &&
                  offsetof(IsaacState, c) == 2060,
              "the ARM block step reads IsaacState at these offsets");

// uint32_t IsaacBlockArmv5(IsaacState* s): the block step over s; returns results[0].
asm(".pushsection .text\n\t"
    ".align 2\n\t"
    ".global IsaacBlockArmv5\n\t"
    ".type IsaacBlockArmv5, %function\n"
    "IsaacBlockArmv5:\n\t"
    "push {r0, r4-r11, lr}\n\t"
    "add r9, r0, #1024\n\t"
    "add r9, r9, #4\n\t"             // memory
    "ldr r8, [r0, #2052]\n\t"        // a
    "ldr r7, [r0, #2056]\n\t"        // b
    "ldr lr, [r0, #2060]\n\t"
    "add lr, lr, #1\n\t"
    "str lr, [r0, #2060]\n\t"        // c + 1
    "add r7, r7, lr\n\t"             // b + c
    "add r12, r0, #4\n\t"            // results
    "mov r10, r9\n\t"
    "add r11, r9, #512\n"            // the first half reads the second
    "1:\n\t"
    ISAAC_RUN ISAAC_RUN
    "sub lr, r11, r9\n\t"
    "cmp lr, #1024\n\t"
    "bne 1b\n\t"
    "mov r11, r9\n"                  // the second half reads the first, already renewed
    "2:\n\t"
    ISAAC_RUN ISAAC_RUN
    "cmp r12, r9\n\t"                // the results end where memory begins
    "bne 2b\n\t"
    "ldr r0, [sp], #4\n\t"
    "str r8, [r0, #2052]\n\t"
    "str r7, [r0, #2056]\n\t"
    "ldr r0, [r0, #4]\n\t"
    "pop {r4-r11, pc}\n\t"
    ".size IsaacBlockArmv5, .-IsaacBlockArmv5\n\t"
    ".popsection");
extern "C" uint32_t IsaacBlockArmv5(IsaacState* s);
#endif

uint32_t IsaacGenerate() {
#if OST_ARMV5
  return IsaacBlockArmv5(&g_Isaac);
#else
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
#endif
}

// One initialisation pass: add source[i..i+7] to the words, mix, store into memory.
static void InitPass(uint32_t w[8], const uint32_t* source) {
  for (int i = 0; i < 256; i += 8) {
    for (int k = 0; k < 8; k++) w[k] += source[i + k];
    IsaacMix(w);
    memcpy(&g_Isaac.memory[i], w, sizeof(uint32_t) * 8);
  }
}

namespace {

// The first words of the blocks run ahead, oldest at head; a ring of kRandomStoreSize.
struct DrawStore {
  uint32_t words[kRandomStoreSize];
  uint32_t head, count;
  bool drawn;  // a number was drawn since the last seeding
};
DrawStore g_store;

static_assert((kRandomStoreSize & (kRandomStoreSize - 1)) == 0, "the ring wraps by a mask");

uint32_t NextDraw() {
  DrawStore& st = g_store;
  st.drawn = true;
  if (st.count == 0) return IsaacGenerate();
  const uint32_t word = st.words[st.head];
  st.head = (st.head + 1) & (kRandomStoreSize - 1);
  st.count--;
  return word;
}

}  // namespace

uint32_t SeedRandom(uint32_t seed) {
  g_store.head = g_store.count = 0;
  g_store.drawn = false;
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
  return (int32_t)(NextDraw() % ((uint32_t)n + 1u));
}

uint32_t RunRandomAhead(uint32_t blocks) {
  DrawStore& st = g_store;
  if (!st.drawn) return 0;
  uint32_t ran = 0;
  for (; ran < blocks && st.count < kRandomStoreSize; ran++, st.count++)
    st.words[(st.head + st.count) & (kRandomStoreSize - 1)] = IsaacGenerate();
  return ran;
}

uint32_t RandomStored() { return g_store.count; }
