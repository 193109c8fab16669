#include "gfx2d/mix_row.h"

#include <cstddef>

#if OST_ARMV5
static_assert(offsetof(MixPairArgs, share) == 4 && offsetof(MixPairArgs, keyPair) == 8 &&
                  offsetof(MixPairArgs, drawKeyPair) == 12 && offsetof(MixPairArgs, hit) == 16 &&
                  offsetof(MixPairArgs, keyed) == 20,
              "the pair loop reads MixPairArgs at these offsets");

// MixColourPair by hand, 22 instructions a pair: r10 the source pair, r11 the target pair,
// r3 k, r4 the share, r5 0x001F001F, r6 0x003F003F, r7 0x07FF07FF; the result in r8.
#define MIX_PAIR                                                                        \
  "and r12, r5, r11, lsr #11\n\t"  /* red */                                            \
  "and lr, r5, r10, lsr #11\n\t"                                                        \
  "mul r8, r3, r12\n\t"                                                                 \
  "mla r12, r4, lr, r8\n\t"                                                             \
  "and r12, r5, r12, lsr #8\n\t"                                                        \
  "and lr, r6, r11, lsr #5\n\t"    /* green */                                          \
  "mul r8, r3, lr\n\t"                                                                  \
  "and r8, r7, r8, lsr #3\n\t"                                                          \
  "and lr, r6, r10, lsr #5\n\t"                                                         \
  "mul lr, r4, lr\n\t"                                                                  \
  "and lr, r7, lr, lsr #3\n\t"                                                          \
  "add r8, r8, lr\n\t"                                                                  \
  "bic r8, r8, r5\n\t"                                                                  \
  "orr r8, r8, r12, lsl #11\n\t"                                                        \
  "and r11, r11, r5\n\t"           /* blue */                                           \
  "mul r12, r3, r11\n\t"                                                                \
  "and r12, r5, r12, lsr #8\n\t"                                                        \
  "and r10, r10, r5\n\t"                                                                \
  "mul lr, r4, r10\n\t"                                                                 \
  "and lr, r5, lr, lsr #8\n\t"                                                          \
  "add r12, r12, lr\n\t"                                                                \
  "orr r8, r8, r12\n\t"
// A half of the result r8 equal to the draw key (r9) branches to label.
#define MIX_HIT(label)                                                                  \
  "eor r12, r8, r9\n\t"                                                                 \
  "movs lr, r12, lsl #16\n\t"                                                           \
  "beq " label "\n\t"                                                                   \
  "cmp r12, #0x10000\n\t"                                                               \
  "blo " label "\n\t"

// r0 d, r1 s, r2 end; the stack holds the key pair and the arguments' address.
asm(".pushsection .text\n\t"
    ".align 2\n\t"
    ".global MixPairsArmv5\n\t"
    ".type MixPairsArmv5, %function\n"
    "MixPairsArmv5:\n\t"
    "push {r4-r11, lr}\n\t"
    "sub sp, sp, #8\n\t"
    "str r3, [sp, #4]\n\t"
    "ldr r8, [r3, #8]\n\t"
    "str r8, [sp]\n\t"
    "ldr r4, [r3, #4]\n\t"
    "ldr r9, [r3, #12]\n\t"
    "ldr lr, [r3, #20]\n\t"
    "ldr r3, [r3]\n\t"
    "mov r5, #0x1F\n\t"
    "orr r5, r5, #0x1F0000\n\t"
    "mov r6, #0x3F\n\t"
    "orr r6, r6, #0x3F0000\n\t"
    "mov r7, #0x700\n\t"
    "orr r7, r7, #0xFF\n\t"
    "orr r7, r7, r7, lsl #16\n\t"
    "cmp lr, #0\n\t"
    "bne 2f\n"
    "1:\n\t"                          // pairs without a key
    "ldr r10, [r1], #4\n\t"
    "ldr r11, [r0]\n\t"
    MIX_PAIR
    "str r8, [r0], #4\n\t"
    MIX_HIT("8f")
    "7:\n\t"
    "cmp r0, r2\n\t"
    "bne 1b\n\t"
    "b 9f\n"
    "2:\n\t"                          // keyed: a pair of key pixels is skipped
    "ldr r10, [r1], #4\n\t"
    "ldr r8, [sp]\n\t"
    "eor r12, r10, r8\n\t"
    "movs lr, r12, lsl #16\n\t"
    "beq 4f\n\t"
    "cmp r12, #0x10000\n\t"
    "blo 6f\n\t"                      // the second pixel alone is the key
    "ldr r11, [r0]\n\t"
    MIX_PAIR
    "str r8, [r0], #4\n\t"
    MIX_HIT("5f")
    "3:\n\t"
    "cmp r0, r2\n\t"
    "bne 2b\n\t"
    "b 9f\n"
    "4:\n\t"
    "cmp r12, #0x10000\n\t"
    "bhs 10f\n\t"                     // the first pixel alone is the key
    "add r0, r0, #4\n\t"
    "b 3b\n"
    // A pair with one key pixel is mixed whole and only its other half stored.
    "6:\n\t"
    "ldr r11, [r0]\n\t"
    MIX_PAIR
    "strh r8, [r0], #4\n\t"
    "eor r12, r8, r9\n\t"
    "movs lr, r12, lsl #16\n\t"
    "beq 5f\n\t"
    "b 3b\n"
    "10:\n\t"
    "ldr r11, [r0]\n\t"
    MIX_PAIR
    "mov r8, r8, lsr #16\n\t"
    "strh r8, [r0, #2]\n\t"
    "add r0, r0, #4\n\t"
    "teq r8, r9, lsr #16\n\t"
    "beq 5f\n\t"
    "b 3b\n"
    "5:\n\t"
    "ldr r12, [sp, #4]\n\t"
    "mov lr, #1\n\t"
    "str lr, [r12, #16]\n\t"
    "b 3b\n"
    "8:\n\t"
    "ldr r12, [sp, #4]\n\t"
    "mov lr, #1\n\t"
    "str lr, [r12, #16]\n\t"
    "b 7b\n"
    "9:\n\t"
    "add sp, sp, #8\n\t"
    "pop {r4-r11, pc}\n\t"
    ".size MixPairsArmv5, .-MixPairsArmv5\n\t"
    ".popsection");
#endif
