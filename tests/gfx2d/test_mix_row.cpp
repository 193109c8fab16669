// The mix blend's two-pixels-a-word row against the one-pixel formula it must match bit
// for bit, and that formula against its plain form (each channel's two parts shifted down,
// added and masked).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gfx2d/mix_row.h"
#include "gfx2d/screen_buffer.h"

namespace {

uint16_t PlainMix(uint32_t d, uint32_t c, uint32_t s) {
  const uint32_t k = 256 - s;
  return (uint16_t)(((((k * (d & 0xF800)) >> 8) + ((s * (c & 0xF800)) >> 8)) & 0xF800) |
                    ((((k * (d & 0x07E0)) >> 8) + ((s * (c & 0x07E0)) >> 8)) & 0x07E0) |
                    ((((k * (d & 0x001F)) >> 8) + ((s * (c & 0x001F)) >> 8)) & 0x001F));
}

// Every share with every channel value at its extremes and many random pixels.
TEST(MixRow, PixelAndPairFormulasMatchThePlainOne) {
  std::mt19937 rng(11);
  std::vector<uint16_t> probes = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0xF81F, 0x07FF, 0x8410, 0x0821};
  for (int i = 0; i < 40; i++) probes.push_back((uint16_t)rng());
  for (uint32_t s = 1; s <= 255; s++)
    for (uint16_t d : probes)
      for (uint16_t c : probes) {
        const uint16_t want = PlainMix(d, c, s);
        ASSERT_EQ(MixColours(d, c, s), want) << s << " " << d << " " << c;
        const uint16_t d2 = (uint16_t)(d * 7 + 3), c2 = (uint16_t)(c * 13 + 5);
        const uint32_t pair = MixColourPair((uint32_t)d2 << 16 | d, (uint32_t)c2 << 16 | c, s);
        ASSERT_EQ(pair & 0xFFFF, want) << s;
        ASSERT_EQ(pair >> 16, PlainMix(d2, c2, s)) << s;
      }
}

// Rows of every length 0..19 at both alignments of each row, keyed and not, with key
// pixels alone, in pairs, mixed in and in every pair, and a drawKey that some results hit.
TEST(MixRow, RowsMatchPixelByPixel) {
  std::mt19937 rng(5);
  const uint16_t key = 0xF81F;
  for (int keyed = 0; keyed < 2; keyed++)
    for (int n = 0; n <= 19; n++)
      for (int da = 0; da < 2; da++)
        for (int sa = 0; sa < 2; sa++)
          for (int trial = 0; trial < 20; trial++) {
            const uint32_t share = 1 + rng() % 255;
            alignas(4) uint16_t dst[24], src[24], want[24];
            for (int i = 0; i < 24; i++) {
              dst[i] = (uint16_t)rng();
              src[i] = rng() % 4 == 0 ? key : (uint16_t)rng();
            }
            if (trial % 2) src[sa + 2] = src[sa + 3] = key;
            if (trial % 5 == 4)  // dithered: a key pixel in every pair
              for (int i = 0; i < 24; i++)
                if ((i + trial / 5) % 2) src[i] = key;
            uint16_t* d = dst + da;
            const uint16_t* s = src + sa;
            for (int i = 0; i < 24; i++) want[i] = dst[i];
            // A drawKey that the mix of one pixel gives (or none, every 3rd trial).
            const int probe = n ? (int)(rng() % n) : 0;
            const uint16_t drawKey = trial % 3 == 0 || n == 0 ? 0x1234 : MixColours(d[probe], s[probe], share);
            bool wantHit = false;
            for (int i = 0; i < n; i++) {
              if (keyed && s[i] == key) continue;
              want[da + i] = MixColours(d[i], s[i], share);
              wantHit |= want[da + i] == drawKey;
            }
            const bool hit = keyed ? MixRow<true>(d, s, n, share, key, drawKey)
                                   : MixRow<false>(d, s, n, share, key, drawKey);
            for (int i = 0; i < 24; i++) ASSERT_EQ(dst[i], want[i]) << keyed << " " << n << " " << i;
            ASSERT_EQ(hit, wantHit) << keyed << " " << n << " " << trial;
          }
}

}  // namespace
