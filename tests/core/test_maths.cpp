#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/isaac_random.h"
#include "core/maths.h"

TEST(Maths, DegreeFunctionsAndClamps) {
  struct Case {
    const char* name;
    float got, want;
  } cases[] = {
      {"sin 90", SinDegrees(90), 1},
      {"sin -30", SinDegrees(-30), -0.5f},
      {"cos 180", CosDegrees(180), -1},
      {"cos 60", CosDegrees(60), 0.5f},
      {"tan 45", TanDegrees(45), 1},
      {"acos 1.5", ACosDegrees(1.5f), 0},
      {"acos 1", ACosDegrees(1), 0},
      {"acos -2", ACosDegrees(-2), 180},
      {"acos 0.5", ACosDegrees(0.5f), 60},
      {"asin 1", ASinDegrees(1), 90},
      {"asin -7", ASinDegrees(-7), -90},
      {"asin 0.5", ASinDegrees(0.5f), 30},
      {"atan2 1,1", ATan2Degrees(1, 1), 45},
      {"atan2 1,-1", ATan2Degrees(1, -1), 135},
      {"atan2 -1,0", ATan2Degrees(-1, 0), -90},
      {"fmod -7,3", FModFloat(-7, 3), -1},
      {"fmod 7,-3", FModFloat(7, -3), 1},
      {"fmod 5,0", FModFloat(5, 0), 0},
      {"fmod 5.5,2", FModFloat(5.5f, 2), 1.5f},
      {"pow 2,10", PowFloat(2, 10), 1024},
      {"pow 9,0.5", PowFloat(9, 0.5f), 3},
      {"pow 2,-1", PowFloat(2, -1), 0.5f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-5) << c.name;
  EXPECT_TRUE(std::isnan(PowFloat(-8, 0.5f)));
  EXPECT_TRUE(std::isinf(PowFloat(0, -1)));
}

// The published ISAAC test: all-zero seed material through the standard initialisation;
// the second block's results begin with these words.
TEST(Isaac, BlockStepMatchesThePublishedVector) {
  memset(&g_Isaac, 0, sizeof g_Isaac);
  uint32_t w[8];
  for (uint32_t& v : w) v = 0x9e3779b9u;
  for (int i = 0; i < 4; i++) IsaacMix(w);
  for (int pass = 0; pass < 2; pass++) {
    const uint32_t* src = pass == 0 ? g_Isaac.results : g_Isaac.memory;
    for (int i = 0; i < 256; i += 8) {
      for (int k = 0; k < 8; k++) w[k] += src[i + k];
      IsaacMix(w);
      memcpy(&g_Isaac.memory[i], w, sizeof w);
    }
  }
  IsaacGenerate();
  uint32_t first = IsaacGenerate();
  const uint32_t expected[8] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
  EXPECT_EQ(first, expected[0]);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_Isaac.results[i], expected[i]) << i;
  EXPECT_EQ(g_Isaac.c, 2u);
  EXPECT_EQ(g_Isaac.b, g_Isaac.results[255]);
  EXPECT_EQ(g_Isaac.count, 0u);  // the block step leaves the count alone
}

TEST(Isaac, SeedingIsRepeatableAndRestartsFromZero) {
  uint32_t first = SeedRandom(12345);
  EXPECT_EQ(g_Isaac.count, 256u);
  EXPECT_EQ(g_Isaac.c, 1u);
  EXPECT_EQ(first, g_Isaac.results[0]);
  std::vector<int32_t> a, b;
  for (int i = 0; i < 50; i++) a.push_back(RandomInt(1000));
  EXPECT_EQ(RandomSeed(12345), first);
  for (int i = 0; i < 50; i++) b.push_back(RandomInt(1000));
  EXPECT_EQ(a, b);
  SeedRandom(12346);
  std::vector<int32_t> c;
  for (int i = 0; i < 50; i++) c.push_back(RandomInt(1000));
  EXPECT_NE(a, c);
}

TEST(Isaac, RandomIntRangeAndIdleDraws) {
  SeedRandom(7);
  uint32_t counter = g_Isaac.c;
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-5), 0);
  EXPECT_EQ(g_Isaac.c, counter);  // no block step

  // Each draw is the first word of a fresh block modulo n + 1.
  SeedRandom(99);
  IsaacState copy = g_Isaac;
  int32_t got = RandomInt(6);
  g_Isaac = copy;
  EXPECT_EQ(got, (int32_t)(IsaacGenerate() % 7u));

  bool seen[2] = {false, false};
  for (int i = 0; i < 200; i++) {
    int32_t v = RandomInt(1);
    ASSERT_TRUE(v == 0 || v == 1);
    seen[v] = true;
    int32_t big = RandomInt(INT32_MAX);  // n + 1 computed unsigned
    ASSERT_GE(big, 0);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}
