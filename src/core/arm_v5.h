// OST_ARMV5: 1 when compiling ARM (not Thumb) code for an ARMv5TE processor such as the
// console's ARM926, where the hand-written loops apply; 0 elsewhere (their C++ forms).
#pragma once

#if defined(__arm__) && !defined(__thumb__) && defined(__ARM_ARCH_5TE__)
#define OST_ARMV5 1
#else
#define OST_ARMV5 0
#endif
