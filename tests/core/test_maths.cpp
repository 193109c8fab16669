#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

namespace {

// ISAAC as published, written out plainly here so that the runtime's block step (which
// the console runs as hand-written ARM code) and its seeding are checked against it.
struct RefIsaac {
  uint32_t results[256], memory[256], a = 0, b = 0, c = 0;

  void Block() {
    b += ++c;
    for (int i = 0; i < 256; i++) {
      const uint32_t x = memory[i];
      switch (i & 3) {
        case 0: a ^= a << 13; break;
        case 1: a ^= a >> 6; break;
        case 2: a ^= a << 2; break;
        case 3: a ^= a >> 16; break;
      }
      a += memory[(i + 128) & 255];
      const uint32_t y = memory[(x >> 2) & 255] + a + b;
      memory[i] = y;
      b = memory[(y >> 10) & 255] + x;
      results[i] = b;
    }
  }
  static void Mix(uint32_t w[8]) {
    uint32_t &a = w[0], &b = w[1], &c = w[2], &d = w[3], &e = w[4], &f = w[5], &g = w[6], &h = w[7];
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
  }
  // The runtime's seeding: the seed added into the first word of each run of eight.
  explicit RefIsaac(uint32_t seed) {
    memset(results, 0, sizeof results);
    uint32_t w[8];
    for (uint32_t& v : w) v = 0x9e3779b9u;
    for (int i = 0; i < 256; i += 8) {
      w[0] += seed;
      Mix(w);
      memcpy(&memory[i], w, sizeof w);
    }
    for (int i = 0; i < 4; i++) Mix(w);
    for (int pass = 0; pass < 2; pass++) {
      const uint32_t* src = pass == 0 ? results : memory;
      for (int i = 0; i < 256; i += 8) {
        for (int k = 0; k < 8; k++) w[k] += src[i + k];
        Mix(w);
        memcpy(&memory[i], w, sizeof w);
      }
    }
    Block();
  }
  uint32_t Draw() {
    Block();
    return results[0];
  }
};

// n + 1 for RandomInt(n) as the draws below use it.
int32_t Mod(uint32_t word, int32_t n) { return (int32_t)(word % ((uint32_t)n + 1u)); }

}  // namespace

// Thousands of block steps from three seeds, the whole state compared after each: the
// steps' indirect loads read words the same run has just renewed, which only a long run
// meets often.
TEST(Isaac, BlockStepAndSeedingMatchThePlainAlgorithm) {
  for (uint32_t seed : {0u, 1u, 0x80000001u}) {
    RefIsaac ref(seed);
    EXPECT_EQ(SeedRandom(seed), ref.results[0]);
    for (int block = 0; block < 3000; block++) {
      ref.Block();
      ASSERT_EQ(IsaacGenerate(), ref.results[0]) << seed << " " << block;
      if (block % 250 == 0 || block == 2999) {
        ASSERT_EQ(memcmp(g_Isaac.memory, ref.memory, sizeof ref.memory), 0) << block;
        ASSERT_EQ(memcmp(g_Isaac.results, ref.results, sizeof ref.results), 0) << block;
        ASSERT_EQ(g_Isaac.a, ref.a);
        ASSERT_EQ(g_Isaac.b, ref.b);
        ASSERT_EQ(g_Isaac.c, ref.c);
      }
    }
  }
}

// Draws 0-3 and 1500-1503 of RandomInt(INT32_MAX) after seeding, as the generator gave
// them before it could run ahead; the same with the store filled at odd moments, and
// with it filled to the brim.
TEST(Isaac, KnownDrawsWithAndWithoutRunningAhead) {
  const struct {
    uint32_t seed;
    int32_t draws[8];
  } cases[] = {
      {1, {0x353a3f30, 0x3a4d0e64, 0x64414d4e, 0x279cf3cd, 0x373f2990, 0x6f7066bd, 0x222f0ad9,
           0x0f1a7328}},
      {244, {0x7e9cbb1a, 0x29fab772, 0x71ce47f4, 0x18007def, 0x4c168abb, 0x2e971440, 0x6858b740,
             0x70c76932}},
      {0xDEADBEEF, {0x463ceb4a, 0x5115c364, 0x4f00477a, 0x7b643dda, 0x6907fe15, 0x7ef96f54,
                    0x04fdb014, 0x0cfc9bab}},
  };
  for (int mode = 0; mode < 3; mode++) {
    for (const auto& c : cases) {
      SeedRandom(c.seed);
      std::vector<int32_t> got;
      for (int i = 0; i < 1504; i++) {
        if (mode == 1 && i % 97 == 3) RunRandomAhead(i % 5 == 0 ? 300 : 7);
        if (mode == 2 && i > 0) RunRandomAhead(kRandomStoreSize);
        const int32_t v = RandomInt(INT32_MAX);
        if (i < 4 || i >= 1500) got.push_back(v);
      }
      EXPECT_EQ(got, std::vector<int32_t>(c.draws, c.draws + 8)) << c.seed << " mode " << mode;
    }
  }
}

// The store: nothing runs ahead before the first draw after a seeding; it fills up to its
// size and no further; draws take it in order and then step the generator; a seeding
// throws it away; RandomInt(n < 1) touches neither.
TEST(Isaac, RunningAheadKeepsTheSequence) {
  SeedRandom(5);
  RunRandomAhead(40);
  EXPECT_EQ(RandomStored(), 0u);
  EXPECT_EQ(g_Isaac.c, 1u);

  RefIsaac ref(5);
  EXPECT_EQ(RandomInt(1000), Mod(ref.Draw(), 1000));
  RunRandomAhead(40);
  EXPECT_EQ(RandomStored(), 40u);
  EXPECT_EQ(g_Isaac.c, 42u);  // the generator is 40 blocks ahead of the draws
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-7), 0);
  EXPECT_EQ(RandomInt(INT32_MIN), 0);
  EXPECT_EQ(RandomStored(), 40u);
  EXPECT_EQ(g_Isaac.c, 42u);
  // Across the store's end and a refill that wraps the ring, in several sizes.
  for (int round = 0; round < 6; round++) {
    const int draws = 25 + round * 211;
    for (int i = 0; i < draws; i++) {
      const int32_t n = 1 + (i * 37) % 360;
      ASSERT_EQ(RandomInt(n), Mod(ref.Draw(), n)) << round << " " << i;
    }
    const uint32_t before = RandomStored(), more = round % 2 ? kRandomStoreSize + 5 : 333;
    RunRandomAhead(more);
    EXPECT_EQ(RandomStored(), std::min(before + more, kRandomStoreSize)) << round;
  }
  // A seeding in the middle of the store starts the new sequence at once.
  RunRandomAhead(kRandomStoreSize);
  RandomInt(3);
  EXPECT_EQ(RandomStored(), kRandomStoreSize - 1);
  RefIsaac fresh(6);
  EXPECT_EQ(RandomSeed(6), fresh.results[0]);
  EXPECT_EQ(RandomStored(), 0u);
  EXPECT_EQ(g_Isaac.c, 1u);
  for (int i = 0; i < 20; i++) ASSERT_EQ(RandomInt(99), Mod(fresh.Draw(), 99)) << i;
}
