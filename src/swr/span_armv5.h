// The console's textured-and-coloured span (ARMv5TE): hand-scheduled loops, taken when
// the span's colours stay within [0, 1] from its first pixel to its last.
//
// Why they are exact there. With a colour c in [0, 0x10000] (16.16) and a texel field f
// (5 or 6 bits), the field of the pixel is floor(c f / 2^16), which is what smulwb
// (32 x 16-bit, high 32 of 48) gives, one instruction a channel. Only the low bits of
// each product reach the pixel, so a colour register may carry anything above bit 20
// (red: its product goes up by 11) or bit 26 (green: up by 5). There a colour keeps its
// own step, added back with one asr: red's 11 bits, green's 5. The row mask leaves bits
// 17 up free for blue's step, the column mask bits 16 up for the key (or, without it,
// green's step). The z, u and v steps live on the stack and come in with one ldm.
//
// A written pixel, depth and key on: depth 5 (asr, ldrsh with write-back, cmp, blt,
// strh), texel 4 (two ands of the shifted u and v under their masks, add, ldrh), key 1
// (teq), colour 8 (red: lsr, smulwb; green: and, smulwb; add the red in, clear green's
// 5 low bits; blue: and, smlawb onto the rest), store 1 (strhne), steps 7 (ldm, six
// adds): 26. A hidden pixel branches past the texel and the colour to the steps: 11.
// Scenes with overdraw hide most pixels, so the branch pays for itself there.
// A green step past 5 bits (key on) puts red's and green's steps in one stack word and
// costs one more load a pixel: six values, the depth pointer, the colour offset, the
// texels, two masks and four steps are 15 names for 14 registers (sp excepted).
//
// Long spans go in two passes instead. The first writes the depth of whole 16-pixel
// blocks while the test passes at every pixel of them (3.8 instructions a pixel: one
// compare, half a word of packing, one step, and the loads and stores in eights); the
// second draws those pixels without the test, which frees the depth's registers for the
// u and v steps (19). From the first block that fails, the one-pass loop takes over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/arm_v5.h"

#if OST_ARMV5
namespace swr {

// What the loop reads, in this order: the first six words go to its stack.
struct ArmTexColArgs {
  uint32_t dz, du, dv, pad;  // ldm'ed every pixel; pad puts the next pair 8-aligned
  uint32_t redGreenStep;     // red's step, green's in bits 21 up (ldrd with the next)
  const int16_t* lastDepth;  // the depth pixel the loop stops after
  uint32_t z, u, v, r, g, b; // red and green may carry their own steps on top
  const int16_t* depth;      // one before the first depth pixel
  int32_t colourOffset;      // colour buffer minus depth buffer, bytes
  const uint16_t* texels;
  uint32_t rowMask;          // | blue's step << 17
  uint32_t columnMask;       // | key << 16
  int32_t count;
};

// The loops below read these fields at fixed offsets (ldm runs and immediate offsets).
static_assert(offsetof(ArmTexColArgs, dz) == 0, "ldmia r0!, {r1-r6}");
static_assert(offsetof(ArmTexColArgs, du) == 4, "ldr r0, [r0, #4]");
static_assert(offsetof(ArmTexColArgs, dv) == 8, "ldr r7, [r0, #8]");
static_assert(offsetof(ArmTexColArgs, pad) == 12, "ldmia r0!, {r1-r6}");
static_assert(offsetof(ArmTexColArgs, redGreenStep) == 16, "ldr r10, [r0, #16]; ldrd [sp, #16]");
static_assert(offsetof(ArmTexColArgs, lastDepth) == 20, "ldr r11, [sp, #20]");
static_assert(offsetof(ArmTexColArgs, z) == 24, "ldmia r0, {r0-r9}");
static_assert(offsetof(ArmTexColArgs, u) == 28, "ldmia r0 + 28, {r1-r5}");
static_assert(offsetof(ArmTexColArgs, v) == 32, "ldmia");
static_assert(offsetof(ArmTexColArgs, r) == 36, "ldmia");
static_assert(offsetof(ArmTexColArgs, g) == 40, "ldmia");
static_assert(offsetof(ArmTexColArgs, b) == 44, "ldmia");
static_assert(offsetof(ArmTexColArgs, depth) == 48, "ldr r6, [r0, #48]");
static_assert(offsetof(ArmTexColArgs, colourOffset) == 52, "ldr r7, [r0, #52]");
static_assert(offsetof(ArmTexColArgs, texels) == 56, "ldmia r0 + 56, {r8, r9, r12}");
static_assert(offsetof(ArmTexColArgs, rowMask) == 60, "ldmia");
static_assert(offsetof(ArmTexColArgs, columnMask) == 64,
              "ldr r12, [r0, #40] after ldmia r0! of 24 bytes");
static_assert(offsetof(ArmTexColArgs, count) == 68,
              "ldr r11, [r0, #44] after ldmia r0! of 24 bytes");

// Registers: r0 z, r1 u (times 2w), r2 v (~v times w h), r3 red, r4 green, r5 blue,
// r6 depth pointer, r7 colour offset, r8 texels, r9 row mask, r12 column mask;
// r10, r11, lr for the pixel.
// The texel at u and v, and its colour times red, green and blue, in r10.
#define SWR_ARMV5_TEXEL                                                    \
  "and r11, r12, r1, lsr #16\n\t"  /* column, bytes */                     \
  "and lr, r9, r2, lsr #15\n\t"    /* row, bytes */                        \
  "add lr, lr, r8\n\t"                                                     \
  "ldrh r10, [lr, r11]\n\t"
#define SWR_ARMV5_COLOUR                                                   \
  "mov r11, r10, lsr #11\n\t"                                              \
  "smulwb r11, r3, r11\n\t"        /* red in bits 0..4 */                  \
  "and lr, r10, #0x7e0\n\t"                                                \
  "smulwb lr, r4, lr\n\t"          /* green << 5, 5 bits below */          \
  "add lr, lr, r11, lsl #11\n\t"                                           \
  "bic lr, lr, #31\n\t"                                                    \
  "and r10, r10, #31\n\t"                                                  \
  "smlawb r10, r5, r10, lr\n\t"    /* + blue */

#define SWR_ARMV5_PIXEL(KEY_TEST, STORE, COLOUR_STEPS)                     \
  "mov r11, r0, asr #16\n\t"                                               \
  "ldrsh lr, [r6, #2]!\n\t"                                                \
  "cmp lr, r11\n\t"                                                        \
  "blt 2f\n\t"                   /* hidden: only the steps */             \
  "strh r11, [r6]\n\t"                                                     \
  SWR_ARMV5_TEXEL                                                          \
  KEY_TEST                                                                 \
  SWR_ARMV5_COLOUR                                                         \
  STORE                                                                    \
  "2:\n\t"                                                                 \
  "ldmia sp, {r10, r11, lr}\n\t"                                           \
  "add r0, r0, r10\n\t"                                                    \
  "add r1, r1, r11\n\t"                                                    \
  "add r2, r2, lr\n\t"                                                     \
  COLOUR_STEPS                                                             \
  "add r5, r5, r9, asr #17\n\t"

// Red's and green's steps: red's and green's own top bits (red 11, green 5), green's in
// the column mask's top half (no key), or both in one word from the stack.
#define SWR_ARMV5_OWN_STEPS "add r3, r3, r3, asr #21\n\tadd r4, r4, r4, asr #27\n\t"
#define SWR_ARMV5_MASK_STEPS "add r3, r3, r3, asr #21\n\tadd r4, r4, r12, asr #16\n\t"
#define SWR_ARMV5_STACK_STEPS \
  "ldrd r10, r11, [sp, #16]\n\tadd r3, r3, r10\n\tadd r4, r4, r10, asr #21\n\t"

// 16 pixels a pass, entered in the middle like Unrolled8; PIXEL_BYTES is one pixel's size.
#define SWR_ARMV5_LOOP(KEY_TEST, STORE, COLOUR_STEPS, LAST, PIXEL_BYTES)   \
  asm(".syntax unified\n\t"                                                \
      "push {r4-r12, lr}\n\t"          /* 40 bytes: sp stays 8-aligned */  \
      "ldmia r0!, {r1-r6}\n\t"                                             \
      "stmdb sp!, {r1-r6}\n\t"                                             \
      "ldr r12, [r0, #40]\n\t"                                             \
      "ldr r11, [r0, #44]\n\t"                                             \
      "ldmia r0, {r0-r9}\n\t"                                              \
      "rsb r11, r11, #0\n\t"                                               \
      "and r11, r11, #15\n\t"          /* pixels of the first pass skipped */ \
      "mov lr, #" #PIXEL_BYTES "\n\t"                                      \
      "mul r10, r11, lr\n\t"                                               \
      "add pc, pc, r10\n\t"                                                \
      "nop\n"                                                              \
      "1:\n\t"                                                             \
      ".rept 16\n\t" SWR_ARMV5_PIXEL(KEY_TEST, STORE, COLOUR_STEPS) ".endr\n\t" \
      LAST                                                                 \
      "cmp r6, r11\n\t"                                                    \
      "bne 1b\n\t"                                                         \
      "add sp, sp, #24\n\t"                                                \
      "pop {r4-r12, pc}\n\t")

#define SWR_ARMV5_KEY_TEST "teq r10, r12, lsr #16\n\t"
#define SWR_ARMV5_LAST "ldr r11, [sp, #20]\n\t"

// Key on, red and green stepping themselves.
__attribute__((naked, noinline)) inline void ArmTexColLoopKeyedOwnSteps(const ArmTexColArgs*) {
  SWR_ARMV5_LOOP(SWR_ARMV5_KEY_TEST, "strhne r10, [r6, r7]\n\t", SWR_ARMV5_OWN_STEPS,
                 SWR_ARMV5_LAST, 104);
}
// Key on, red's and green's steps from the stack.
__attribute__((naked, noinline)) inline void ArmTexColLoopKeyed(const ArmTexColArgs*) {
  SWR_ARMV5_LOOP(SWR_ARMV5_KEY_TEST, "strhne r10, [r6, r7]\n\t", SWR_ARMV5_STACK_STEPS, "",
                 108);
}
// Key off: red stepping itself, green's step in the column mask.
__attribute__((naked, noinline)) inline void ArmTexColLoop(const ArmTexColArgs*) {
  SWR_ARMV5_LOOP("", "strh r10, [r6, r7]\n\t", SWR_ARMV5_MASK_STEPS, SWR_ARMV5_LAST, 100);
}

// The depth-passed run: the same pixel without its depth (written beforehand), the
// colour through immediate offsets from a pointer that moves once a pass, and the u and
// v steps in the registers the depth held. A written pixel: texel 4, key 1, colour 8,
// store 1, steps 5: 19.
// Registers: r0 u's step, r1 u, r2 v, r3 red, r4 green, r5 blue, r6 the pass's first
// colour pixel, r7 v's step, r8 texels, r9 row mask, r12 column mask; r10, r11, lr.
#define SWR_ARMV5_RUN_PIXEL(KEY_TEST, STORE, COLOUR_STEPS)                 \
  SWR_ARMV5_TEXEL                                                          \
  KEY_TEST                                                                 \
  SWR_ARMV5_COLOUR                                                         \
  STORE                                                                    \
  "add r1, r1, r0\n\t"                                                     \
  "add r2, r2, r7\n\t"                                                     \
  COLOUR_STEPS                                                             \
  "add r5, r5, r9, asr #17\n\t"

// 32 pixels a pass, entered in the middle. Called with the span's arguments and n, the
// pixels of the run; the stack holds red's and green's word and the end of the run.
#define SWR_ARMV5_RUN(KEY_TEST, STORE, COLOUR_STEPS, PIXEL_BYTES)             \
  asm(".syntax unified\n\t"                                                 \
      "push {r4-r12, lr}\n\t"                                               \
      "ldr r6, [r0, #48]\n\t"                                               \
      "ldr r7, [r0, #52]\n\t"                                               \
      "add r6, r6, r7\n\t"                                                  \
      "add r6, r6, #2\n\t"             /* the first colour pixel */         \
      "add r11, r6, r1, lsl #1\n\t"                                         \
      "ldr r10, [r0, #16]\n\t"                                              \
      "stmdb sp!, {r10, r11}\n\t"                                           \
      "rsb lr, r1, #0\n\t"                                                  \
      "and lr, lr, #31\n\t"            /* pixels of the first pass skipped */ \
      "sub r6, r6, lr, lsl #1\n\t"                                          \
      "mov r11, #" #PIXEL_BYTES "\n\t"                                      \
      "mul r10, lr, r11\n\t"                                                \
      "add lr, r0, #56\n\t"                                                 \
      "ldmia lr, {r8, r9, r12}\n\t"                                         \
      "add lr, r0, #28\n\t"                                                 \
      "ldmia lr, {r1-r5}\n\t"                                               \
      "ldr r7, [r0, #8]\n\t"                                                \
      "ldr r0, [r0, #4]\n\t"                                                \
      "add pc, pc, r10\n\t"                                                 \
      "nop\n"                                                                \
      "1:\n\t"                                                              \
      ".irp k, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, "          \
      "32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62\n\t"       \
      SWR_ARMV5_RUN_PIXEL(KEY_TEST, STORE, COLOUR_STEPS) ".endr\n"           \
      "3:\n\t"                                                              \
      ".if 3b - 1b - 32 * " #PIXEL_BYTES "\n\t"                              \
      ".error \"pixel size\"\n\t"                                           \
      ".endif\n\t"                                                           \
      "add r6, r6, #64\n\t"                                                 \
      "ldr r11, [sp, #4]\n\t"                                               \
      "cmp r6, r11\n\t"                                                     \
      "bne 1b\n\t"                                                          \
      "add sp, sp, #8\n\t"                                                  \
      "pop {r4-r12, pc}\n\t")

__attribute__((naked, noinline)) inline void ArmTexColRunKeyedOwnSteps(const ArmTexColArgs*,
                                                                       int32_t) {
  SWR_ARMV5_RUN(SWR_ARMV5_KEY_TEST, "strhne r10, [r6, #\\k]\n\t", SWR_ARMV5_OWN_STEPS, 76);
}
__attribute__((naked, noinline)) inline void ArmTexColRunKeyed(const ArmTexColArgs*, int32_t) {
  SWR_ARMV5_RUN(SWR_ARMV5_KEY_TEST, "strhne r10, [r6, #\\k]\n\t",
                "ldr r10, [sp]\n\tadd r3, r3, r10\n\tadd r4, r4, r10, asr #21\n\t", 80);
}
__attribute__((naked, noinline)) inline void ArmTexColRun(const ArmTexColArgs*, int32_t) {
  SWR_ARMV5_RUN("", "strh r10, [r6, #\\k]\n\t", SWR_ARMV5_MASK_STEPS, 72);
}
#undef SWR_ARMV5_RUN
#undef SWR_ARMV5_RUN_PIXEL
#undef SWR_ARMV5_LAST
#undef SWR_ARMV5_KEY_TEST
#undef SWR_ARMV5_LOOP
#undef SWR_ARMV5_STACK_STEPS
#undef SWR_ARMV5_MASK_STEPS
#undef SWR_ARMV5_OWN_STEPS
#undef SWR_ARMV5_PIXEL
#undef SWR_ARMV5_COLOUR
#undef SWR_ARMV5_TEXEL

// The depth of whole 16-pixel blocks, written while every pixel of a block passes the
// depth test against the span's largest depth (so passes its own): the blocks' 32 bytes
// come in with one ldm, a chain of conditional compares tests both halves of each word
// (the high one as the word, the low one shifted up), and the new depths go out packed
// two a word with one stm. 61 instructions a block, 3.8 a pixel. Returns where it
// stopped: the end, or the first block that failed, left as it was.
struct ArmDepthArgs {
  int16_t* block;   // 4-aligned
  int16_t* end;     // past the last block
  int32_t largest;  // the span's largest depth << 16
  uint32_t z, dz;   // at the first block, 16.16
};

#define SWR_ARMV5_TEST(R) "cmple r11, " #R ", lsl #16\n\tcmple r11, " #R "\n\t"
#define SWR_ARMV5_PACK(R, T)                                                  \
  "mov " #R ", r12, lsr #16\n\tadd r12, r12, lr\n\tmov " #T ", r12, lsr #16\n\t" \
  "orr " #R ", " #R ", " #T ", lsl #16\n\tadd r12, r12, lr\n\t"
__attribute__((naked, noinline)) inline int16_t* ArmDepthBlocks(const ArmDepthArgs*) {
  asm(".syntax unified\n\t"
      "push {r4-r11, lr}\n\t"
      "ldmia r0, {r9-r12, lr}\n"  // r9 block, r10 end, r11 largest, r12 z, lr step
      "1:\n\t"
      "ldmia r9, {r1-r8}\n\t"
      "cmp r11, r1, lsl #16\n\t"
      "cmple r11, r1\n\t"
      SWR_ARMV5_TEST(r2) SWR_ARMV5_TEST(r3) SWR_ARMV5_TEST(r4) SWR_ARMV5_TEST(r5)
      SWR_ARMV5_TEST(r6) SWR_ARMV5_TEST(r7) SWR_ARMV5_TEST(r8)
      "bgt 2f\n\t"
      SWR_ARMV5_PACK(r1, r2) SWR_ARMV5_PACK(r2, r3) SWR_ARMV5_PACK(r3, r4)
      SWR_ARMV5_PACK(r4, r5) SWR_ARMV5_PACK(r5, r6) SWR_ARMV5_PACK(r6, r7)
      SWR_ARMV5_PACK(r7, r8) SWR_ARMV5_PACK(r8, r0)
      "stmia r9!, {r1-r8}\n\t"
      "cmp r9, r10\n\t"
      "bne 1b\n"
      "2:\n\t"
      "mov r0, r9\n\t"
      "pop {r4-r11, pc}\n\t");
}
#undef SWR_ARMV5_PACK
#undef SWR_ARMV5_TEST

// A colour slot carried times 2^shift: its value and step unscaled when the span keeps
// it within [0, 1] (both ends; in between it is linear, nothing wraps).
#define SWR_ARMV5_INLINE __attribute__((always_inline)) inline
SWR_ARMV5_INLINE bool ArmColourInRange(uint32_t s, uint32_t d, int shift, int32_t count,
                                       int32_t* value, int32_t* step) {
  int64_t first = (int32_t)s, last = first + (int64_t)(int32_t)d * (count - 1);
  int64_t top = (int64_t)0x10000 << shift;
  if (((s | d) & ((1u << shift) - 1)) || first < 0 || first > top || last < 0 || last > top)
    return false;
  *value = (int32_t)s >> shift;
  *step = (int32_t)d >> shift;
  return true;
}

// Writes the depth of the span's first pixels while the depth test passes at all of
// them: a pixel ahead of a 4-aligned start, then whole 16-pixel blocks. Returns how many
// pixels from the first passed and have their depth; the rest are left as they were.
// The blocks test against the span's largest depth, from its ends; where the depth
// wraps within the span it does nothing.
SWR_ARMV5_INLINE int32_t ArmDepthRun(int16_t* depth, uint32_t z, uint32_t dz, int32_t count) {
  int32_t head = ((uintptr_t)depth >> 1) & 1;
  if (count - head < 16) return 0;
  int64_t first = (int32_t)z, last = first + (int64_t)(int32_t)dz * (count - 1);
  if (last < INT32_MIN || last > INT32_MAX) return 0;
  int32_t largest = (int32_t)(first > last ? first : last) >> 16;
  if (head) {
    int32_t z0 = (int32_t)z >> 16;
    if (depth[0] < z0) return 0;
    depth[0] = (int16_t)z0;
    z += dz;
  }
  ArmDepthArgs a;
  a.block = depth + head;
  a.end = a.block + ((count - head) & ~15);
  a.largest = (int32_t)((uint32_t)largest << 16);
  a.z = z;
  a.dz = dz;
  return (int32_t)(ArmDepthBlocks(&a) - depth);
}

// Pixels whose depth passed go through the run without the depth test; the rest, from
// the first block that failed, through the tested loop.
template <void (*Run)(const ArmTexColArgs*, int32_t), void (*Loop)(const ArmTexColArgs*)>
__attribute__((noinline)) void ArmTexColDrawLong(ArmTexColArgs& a, int32_t dr, int32_t dg,
                                                 int32_t db) {
  int16_t* depth = const_cast<int16_t*>(a.depth) + 1;
  int32_t n = ArmDepthRun(depth, a.z, a.dz, a.count);
  if (n > 0) Run(&a, n);
  if (n == a.count) return;
  a.z += (uint32_t)n * a.dz;
  a.u += (uint32_t)n * a.du;
  a.v += (uint32_t)n * a.dv;
  a.r += (uint32_t)(n * dr);
  a.g += (uint32_t)(n * dg);
  a.b += (uint32_t)(n * db);
  a.depth += n;
  a.count -= n;
  Loop(&a);
}

// Spans from this long write their passing blocks' depth first; in shorter ones the
// extra calls would cost more than the depth tests they save.
constexpr int32_t kArmLongSpan = 48;

template <void (*Run)(const ArmTexColArgs*, int32_t), void (*Loop)(const ArmTexColArgs*)>
SWR_ARMV5_INLINE void ArmTexColDraw(ArmTexColArgs& a, int32_t dr, int32_t dg, int32_t db) {
  if (a.count < kArmLongSpan)
    Loop(&a);
  else
    ArmTexColDrawLong<Run, Loop>(a, dr, dg, db);
}

// The depth-tested textured-and-coloured span, store mode, over a power-of-two texture:
// s and d are the slots z, u, v, r, g, b as the span core carries them (u times the
// width, v complemented times the texel count, the colours times 32, 32 and 8). False
// when the loop cannot take the span exactly, or the span is too short to pay for the
// set-up here (about what 8 pixels save); then nothing is drawn.
SWR_ARMV5_INLINE bool ArmTexColSpan(uint16_t* colour, int16_t* depth, const uint16_t* texels,
                                    uint32_t key, uint32_t columnMask, uint32_t rowMask,
                                    const uint32_t* s, const uint32_t* d, int32_t count) {
  int32_t r, g, b, dr, dg, db;
  if (count < 8 || columnMask > 0xFFFF || !ArmColourInRange(s[3], d[3], 5, count, &r, &dr) ||
      !ArmColourInRange(s[4], d[4], 5, count, &g, &dg) ||
      !ArmColourInRange(s[5], d[5], 3, count, &b, &db))
    return false;
  if (db < -16384 || db > 16383) return false;
  // Red keeps its step in its own top 11 bits, green in its top 5 when that is enough:
  // their products leave those bits out of the pixel, and the low bits never carry.
  bool redOwn = dr >= -1024 && dr <= 1023, greenOwn = dg >= -16 && dg <= 15;
  // Or both in one stack word: green's step over red's, a negative red's borrow put back.
  int32_t greenHigh = dg + (dr < 0);
  bool stacked = greenHigh >= -1023 && greenHigh <= 1023;
  bool keyed = key <= 0xFFFF;
  bool greenInMask = dg >= -32768 && dg <= 32767;
  if (keyed ? !(redOwn && greenOwn) && !stacked : !(redOwn && greenInMask)) return false;
  ArmTexColArgs a;
  a.dz = d[0];
  a.du = d[1] << 1;
  a.dv = d[2];
  a.pad = 0;
  a.redGreenStep = (uint32_t)dr + ((uint32_t)greenHigh << 21);
  a.lastDepth = depth + count - 1;
  a.z = s[0];
  a.u = s[1] << 1;
  a.v = s[2];
  a.r = (uint32_t)r;
  a.g = (uint32_t)g;
  a.b = (uint32_t)b;
  a.depth = (const int16_t*)((uintptr_t)depth - 2);
  a.colourOffset = (int32_t)((uintptr_t)colour - (uintptr_t)depth);
  a.texels = texels;
  a.rowMask = rowMask | ((uint32_t)db << 17);
  a.count = count;
  if (!keyed) {
    a.r += (uint32_t)dr << 21;
    a.columnMask = columnMask | ((uint32_t)dg << 16);
    ArmTexColDraw<ArmTexColRun, ArmTexColLoop>(a, dr, dg, db);
    return true;
  }
  a.columnMask = columnMask | (key << 16);
  if (redOwn && greenOwn) {
    a.r += (uint32_t)dr << 21;
    a.g += (uint32_t)dg << 27;
    ArmTexColDraw<ArmTexColRunKeyedOwnSteps, ArmTexColLoopKeyedOwnSteps>(a, dr, dg, db);
  } else {
    ArmTexColDraw<ArmTexColRunKeyed, ArmTexColLoopKeyed>(a, dr, dg, db);
  }
  return true;
}
#undef SWR_ARMV5_INLINE

}  // namespace swr
#endif
