// OST_ARMV5: 1 when compiling little-endian ARM (not Thumb) code for an ARMv5TE processor
// such as the console's ARM926, where the hand-written loops apply; 0 elsewhere (their C++
// forms). Every ARMv5TE variant counts (-march=armv5te defines __ARM_ARCH_5TE__,
// -mcpu=arm926ej-s __ARM_ARCH_5TEJ__), as do later ARM processors (architecture 5 or up
// with the DSP instructions); ARMv5T, v5 and v4T do not: the loops use the E extension's
// instructions. Big-endian ARM does not: the loops take a word's first pixel from its low
// half. Thumb code cannot encode them. The other asm of the runtime is on only with this.
#pragma once

#if defined(__arm__) && defined(__ARMEL__) && !defined(__thumb__) &&                 \
    (defined(__ARM_ARCH_5TE__) || defined(__ARM_ARCH_5TEJ__) ||                      \
     (defined(__ARM_ARCH) && __ARM_ARCH >= 5 && defined(__ARM_FEATURE_DSP)))
#define OST_ARMV5 1
#else
#define OST_ARMV5 0
#endif
