// The mix blend over a row: d[i] = MixColours(d[i], s[i], share) for each pixel (keyed:
// each that differs from the key), two pixels a word where both rows allow aligned words.
//
// Two pixels in one word are mixed at once, exactly as MixColours mixes each: every
// channel of both pixels is moved into its own 16-bit lane (red and blue at bits 0 and
// 16, green likewise) before it is multiplied by a share below 256. A product then stays
// below bit 14 of its lane, each part is shifted down and masked within its lane, and two
// parts add up to at most 31 (red, blue) or 2016 (green), so no lane reaches the next.
#pragma once
#include <cstdint>

#include "core/arm_v5.h"
#include "gfx2d/screen_buffer.h"

#if OST_ARMV5
// What the console's pair loop (mix_row.cpp) reads, at these offsets.
struct MixPairArgs {
  uint32_t k, share;   // 256 - share, share
  uint32_t keyPair;    // the key in both halves
  uint32_t drawKeyPair;
  uint32_t hit;        // set to 1 when a result half equals the draw key
  uint32_t keyed;      // key pixels are left as they are
};
// Mixes the pairs from d (word aligned, as s) up to end (past d). Keyed, a pair of key
// pixels is skipped, and a pair with one is mixed whole with only the other half stored.
extern "C" void MixPairsArmv5(uint16_t* d, const uint16_t* s, uint16_t* end, MixPairArgs* args);
#endif

namespace mix_row_detail {

typedef uint32_t __attribute__((may_alias)) Word;

// Some 16-bit half of w is zero when the result has a bit of 0x80008000 set.
inline uint32_t ZeroHalves(uint32_t w) { return (w - 0x00010001u) & ~w; }

}  // namespace mix_row_detail

// MixColours(d, c, s) on both 16-bit halves of d and c (s 1..255).
inline uint32_t MixColourPair(uint32_t d, uint32_t c, uint32_t s) {
  const uint32_t k = 256 - s;
  const uint32_t five = 0x001F001Fu, six = 0x003F003Fu, eleven = 0x07FF07FFu;
  // Red: the sum of the two products, then its floor (as MixColours does).
  const uint32_t red = ((k * ((d >> 11) & five) + s * ((c >> 11) & five)) >> 8) & five;
  // Green: each product's floor of an eighth (a 6-bit field times 32, over 256).
  const uint32_t green = (((k * ((d >> 5) & six)) >> 3) & eleven) +
                         (((s * ((c >> 5) & six)) >> 3) & eleven);
  const uint32_t blue = (((k * (d & five)) >> 8) & five) + (((s * (c & five)) >> 8) & five);
  return red << 11 | (green & 0x07E007E0u) | blue;
}

// The row's n pixels mixed; true when a pixel written holds drawKey. Always inlined: the
// blit's row loop called it on x86 once the dithered rows' test below was added.
template <bool keyed>
inline __attribute__((always_inline)) bool MixRow(uint16_t* d, const uint16_t* s, int32_t n,
                                                  uint32_t share, uint16_t key, uint16_t drawKey) {
  using namespace mix_row_detail;
  bool hit = false;
  auto one = [&](int32_t j) {
    if (keyed && s[j] == key) return;
    const uint16_t v = MixColours(d[j], s[j], share);
    d[j] = v;
    hit |= v == drawKey;
  };
  int32_t i = 0;
  if ((((uintptr_t)d ^ (uintptr_t)s) & 2) == 0) {
    if (((uintptr_t)d & 2) && n > 0) one(i++);
    const uint32_t kk = key * 0x00010001u, dk = drawKey * 0x00010001u;
#if OST_ARMV5
    MixPairArgs args = {256 - share, share, kk, dk, 0, keyed};
    const int32_t pairs = (n - i) & ~1;
    if (pairs > 0) {
      MixPairsArmv5(d + i, s + i, d + i + pairs, &args);
      i += pairs;
    }
    hit |= args.hit != 0;
#else
    uint32_t zero = 0;  // the results' halves equal to drawKey, by ZeroHalves
    // Pairs with one key pixel: once they outnumber the other pairs so far by more than
    // five (a dithered row, one in every pair, after six), the rest of the row goes pixel
    // by pixel, which costs less there. One number keeps the count: mark starts 12 pixels
    // before the first pair, moves on by 4 with each such pair and then passes i.
    int32_t mark = i - 12;
    for (; i + 2 <= n; i += 2) {
      const uint32_t c = *reinterpret_cast<const Word*>(s + i);
      if (keyed && (ZeroHalves(c ^ kk) & 0x80008000u)) {
        one(i);
        one(i + 1);
        if (c != kk && (mark += 4) > i) {
          i += 2;
          break;
        }
        continue;
      }
      const uint32_t v = MixColourPair(*reinterpret_cast<const Word*>(d + i), c, share);
      *reinterpret_cast<Word*>(d + i) = v;
      zero |= ZeroHalves(v ^ dk);
    }
    hit |= (zero & 0x80008000u) != 0;
#endif
  }
  for (; i < n; i++) one(i);
  return hit;
}
