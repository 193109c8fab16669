// The console build runs the hand-written ARMv5 loops (core/arm_v5.h), not their C++
// forms. Both give the same pixels and numbers, so no other test sees a build that lost
// them (a compiler flag naming the processor differently once did): this one checks that
// each loop is linked into a program built for them, little-endian ARM code (not Thumb)
// for a processor with the DSP instructions, as the console's ARM926 is, and into no
// other (x86, Thumb, ARMv5T and older, big-endian ARM). The shader table (the textured
// quads' tests) brings in the span loop, the mix blend (its rows' tests) the pair loop, a
// draw below the block step of the random numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/arm_v5.h"
#include "core/isaac_random.h"

extern "C" __attribute__((weak)) uint32_t IsaacBlockArmv5(void*);
extern "C" __attribute__((weak)) void MixPairsArmv5(uint16_t*, const uint16_t*, uint16_t*, void*);
namespace swr {
struct ArmTexColArgs;
__attribute__((weak)) void ArmTexColLoop(const ArmTexColArgs*);
}  // namespace swr

TEST(ArmLoops, TheConsolesBuildLinksEveryHandWrittenLoop) {
  SeedRandom(1);
  EXPECT_LE(RandomInt(9), 9);
  const struct {
    const char* name;
    bool linked;
  } loops[] = {
      {"swr::ArmTexColLoop (textured coloured spans)", swr::ArmTexColLoop != nullptr},
      {"MixPairsArmv5 (mix blend rows)", MixPairsArmv5 != nullptr},
      {"IsaacBlockArmv5 (random numbers)", IsaacBlockArmv5 != nullptr},
  };
#if defined(__arm__) && defined(__ARMEL__) && !defined(__thumb__) && defined(__ARM_FEATURE_DSP)
  EXPECT_EQ(OST_ARMV5, 1) << "this ARM build compiles the C++ forms of the console's loops";
  for (const auto& l : loops) EXPECT_TRUE(l.linked) << l.name << " is missing";
#else
  EXPECT_EQ(OST_ARMV5, 0);
  for (const auto& l : loops) EXPECT_FALSE(l.linked) << l.name;
#endif
}
