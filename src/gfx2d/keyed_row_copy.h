// The row copies behind every sprite. KeyedCopyRow: d[i] = s[i] for each of the n pixels
// that differ from the key; true when some pixel was the key. Eight pixels are tested at
// a time and stored whole when none is the key: SSE2 on x86; elsewhere (the console's
// ARMv5) aligned 32-bit words only, two pixels a word, with no library call and no
// unaligned access, for rows of 32 pixels or more. CopyRow: all n pixels; on x86 by SSE2
// moves, long runs by the library; on the console by load- and store-multiples when both
// rows are word aligned, else the same word loop for short rows, where a library call
// costs more than the copy. The word loop takes a word's first pixel from its low half,
// so a big-endian build copies pixel by pixel and by the library instead.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/arm_v5.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keyed_copy_detail {

typedef uint32_t __attribute__((may_alias)) Word;

constexpr bool kLittleEndianWords = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <bool keyed>
inline bool CopyPixels(uint16_t* d, const uint16_t* s, int32_t n, uint16_t key) {
  bool seen = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!keyed || s[i] != key) d[i] = s[i];
    else seen = true;
  }
  return seen;
}

// Some 16-bit half of w is zero.
inline uint32_t ZeroHalves(uint32_t w) { return (w - 0x00010001u) & ~w; }

// The two pixels of w (the first in its low half) to p, each unless it is the key
// (keyHigh: the key << 16, so that the low half is compared shifted, by one instruction
// on ARM).
inline void StoreUnlessKey(uint16_t* p, uint32_t w, uint32_t keyHigh) {
  if (w << 16 != keyHigh) p[0] = (uint16_t)w;
  if ((w >> 16) << 16 != keyHigh) p[1] = (uint16_t)(w >> 16);
}

// Eight pixels at d (word aligned) from four words of source: the words as they are
// (shift false, source word aligned too), or each made of the high half of one aligned
// source word and the low half of the next (shift true, source two bytes off). Keyed,
// groups without a key pixel are stored whole until the first group with one; from it on,
// every pixel is stored unless it is the key: on the console that costs what testing the
// group would, and a dithered row has a key pixel in every pair.
template <bool shift, bool keyed>
inline bool CopyWords(uint16_t* d, const uint16_t* s, int32_t n, uint16_t key) {
  const uint32_t kk = key * 0x00010001u;
  // With shift, a group reads one source pixel past its eight: it must be in the row.
  const int32_t groups = n > (shift ? 8 : 7) ? (n - (shift ? 1 : 0)) / 8 : 0;
  Word* wd = reinterpret_cast<Word*>(d);
  Word* const end = wd + 4 * groups;
  const Word* ws = reinterpret_cast<const Word*>(shift ? s - 1 : s);
  uint32_t prev = shift && n > 0 ? (uint32_t)s[0] << 16 : 0;  // only its high half is used
  bool seen = false;
  for (; wd != end; wd += 4, ws += 4) {
    uint32_t w0, w1, w2, w3;
    if (shift) {
      uint32_t a = ws[1], b = ws[2], c = ws[3], e = ws[4];
      w0 = (prev >> 16) | (a << 16);
      w1 = (a >> 16) | (b << 16);
      w2 = (b >> 16) | (c << 16);
      w3 = (c >> 16) | (e << 16);
      prev = e;
    } else {
      w0 = ws[0];
      w1 = ws[1];
      w2 = ws[2];
      w3 = ws[3];
    }
    if (keyed && !seen)
      seen = ((ZeroHalves(w0 ^ kk) | ZeroHalves(w1 ^ kk) | ZeroHalves(w2 ^ kk) |
               ZeroHalves(w3 ^ kk)) & 0x80008000u) != 0;
    if (keyed && seen) {
      uint16_t* p = reinterpret_cast<uint16_t*>(wd);
      StoreUnlessKey(p, w0, kk << 16);
      StoreUnlessKey(p + 2, w1, kk << 16);
      StoreUnlessKey(p + 4, w2, kk << 16);
      StoreUnlessKey(p + 6, w3, kk << 16);
    } else {
      wd[0] = w0;
      wd[1] = w1;
      wd[2] = w2;
      wd[3] = w3;
    }
  }
  const int32_t done = 8 * groups;
  return CopyPixels<keyed>(d + done, s + done, n - done, key) || seen;
}

// A row by aligned words: one pixel first puts d on a word, then s is aligned too or
// two bytes off.
template <bool keyed>
inline bool CopyRowWords(uint16_t* d, const uint16_t* s, int32_t n, uint16_t key) {
  if (n <= 0) return false;
  bool seen = false;
  if (reinterpret_cast<uintptr_t>(d) & 2) {
    seen = CopyPixels<keyed>(d, s, 1, key);
    ++d;
    ++s;
    --n;
  }
  if (reinterpret_cast<uintptr_t>(s) & 2) return CopyWords<true, keyed>(d, s, n, key) || seen;
  return CopyWords<false, keyed>(d, s, n, key) || seen;
}

}  // namespace keyed_copy_detail

inline bool KeyedCopyRow(uint16_t* d, const uint16_t* s, int32_t n, uint16_t key) {
  using namespace keyed_copy_detail;
#if defined(__SSE2__)
  const __m128i kk = _mm_set1_epi16((short)key);
  bool seen = false;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i k = _mm_cmpeq_epi16(v, kk);
    int mask = _mm_movemask_epi8(k);
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
      continue;
    }
    seen = true;
    if (mask != 0xFFFF) {
      __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_or_si128(_mm_and_si128(k, old), _mm_andnot_si128(k, v)));
    }
  }
  return CopyPixels<true>(d + i, s + i, n - i, key) || seen;
#else
  // A short row costs less pixel by pixel than the word loop and its set-up (on the
  // console, bench_blit's 16 x 16 sprite: 1,688 instructions a copy against 2,935).
  if (n < 32 || !kLittleEndianWords) return CopyPixels<true>(d, s, n, key);
  return CopyRowWords<true>(d, s, n, key);
#endif
}

inline void CopyRow(uint16_t* d, const uint16_t* s, int32_t n) {
#if OST_ARMV5
  // Both word aligned: sixteen pixels a load-multiple and store-multiple of eight words.
  if (n >= 16 && !((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3)) {
    uint32_t* wd = reinterpret_cast<uint32_t*>(d);
    const uint32_t* ws = reinterpret_cast<const uint32_t*>(s);
    uint32_t* const end = wd + 8 * (n >> 4);
    while (wd != end)
      asm volatile(
          "ldmia %1!, {r3, r4, r5, r6, r7, r8, r9, r10}\n\t"
          "stmia %0!, {r3, r4, r5, r6, r7, r8, r9, r10}"
          : "+r"(wd), "+r"(ws)
          :
          : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "memory");
    const int32_t done = n & ~15;
    keyed_copy_detail::CopyRowWords<false>(d + done, s + done, n - done, 0);
    return;
  }
#endif
#if defined(__SSE2__)
  // Long runs (whole screens) go to the library copy, faster there; rows by unaligned
  // 16-byte moves without a call: 64 pixels a step, then 16.
  if (n >= 1024) {
    std::memcpy(d, s, (size_t)n * 2);
    return;
  }
  int32_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
    __m128i* q = reinterpret_cast<__m128i*>(d + i);
    const __m128i a0 = _mm_loadu_si128(p), a1 = _mm_loadu_si128(p + 1);
    const __m128i a2 = _mm_loadu_si128(p + 2), a3 = _mm_loadu_si128(p + 3);
    const __m128i a4 = _mm_loadu_si128(p + 4), a5 = _mm_loadu_si128(p + 5);
    const __m128i a6 = _mm_loadu_si128(p + 6), a7 = _mm_loadu_si128(p + 7);
    _mm_storeu_si128(q, a0);
    _mm_storeu_si128(q + 1, a1);
    _mm_storeu_si128(q + 2, a2);
    _mm_storeu_si128(q + 3, a3);
    _mm_storeu_si128(q + 4, a4);
    _mm_storeu_si128(q + 5, a5);
    _mm_storeu_si128(q + 6, a6);
    _mm_storeu_si128(q + 7, a7);
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), b);
  }
  if (i == n) return;
  if (n < 8) {
    keyed_copy_detail::CopyPixels<false>(d, s, n, 0);
    return;
  }
  // The last pixels by one or two moves of eight, the last one ending at n and
  // overlapping pixels already copied.
  if (n - i > 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 8),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 8)));
#else
  if (n >= 64 || !keyed_copy_detail::kLittleEndianWords) std::memcpy(d, s, (size_t)n * 2);
  else keyed_copy_detail::CopyRowWords<false>(d, s, n, 0);
#endif
}
