// The stored span fill eight pixels a pass in SSE2 16-bit lanes, bit for bit the
// scalar fill's pixels. Included by span_core.h only (it uses PixelWriter and
// Pow2Texels from there). The row's remainder and short rows stay scalar.
//
// Every 32-bit interpolant is held as two 16-bit vectors: its high halves, and its
// low halves plus 0x8000, so a signed compare finds the carry out of the low half.
// Each field of the pixel needs only so many bits of a product, which 16 x 16-bit
// multiplies give exactly:
//   depth      (int32)z >> 16 is the high half.
//   texel      ((v >> 15) & rowMask) + ((u >> 15) & columnMask) is twice
//              (hi(v) & rowMask / 2) + (hi(u) & columnMask / 2).
//   tex x col  bits 16..31 of s x f (f < 64) are lo16(hi(s) f) + hi16(lo(s) f).
//   col        (int32)s >> 16 is hi(s); the fields take bits of it.
//   intensity  i x c < 2^32 from its low and high 16-bit products.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace swr {

// Eight 32-bit lanes: high halves, and low halves biased by 0x8000.
struct Lanes8 {
  __m128i hi, lo;
};

// Lanes s + j d for j = 0..7, and the step of eight pixels.
SWR_INLINE void StartLanes(uint32_t s, uint32_t d, Lanes8* lanes, Lanes8* step) {
  const __m128i a = _mm_add_epi32(_mm_set1_epi32((int)s),
                                  _mm_set_epi32((int)(3 * d), (int)(2 * d), (int)d, 0));
  const __m128i b = _mm_add_epi32(a, _mm_set1_epi32((int)(4 * d)));
  const __m128i bias = _mm_set1_epi32(0x8000);
  lanes->hi = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  lanes->lo = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(_mm_xor_si128(a, bias), 16), 16),
                              _mm_srai_epi32(_mm_slli_epi32(_mm_xor_si128(b, bias), 16), 16));
  const uint32_t d8 = d << 3;
  step->hi = _mm_set1_epi16((short)(d8 >> 16));
  step->lo = _mm_set1_epi16((short)d8);
}

SWR_INLINE void StepLanes(Lanes8* lanes, const Lanes8& step) {
  const __m128i lo = _mm_add_epi16(lanes->lo, step.lo);
  const __m128i carry = _mm_cmpgt_epi16(lanes->lo, lo);  // -1 where the low half wrapped
  lanes->lo = lo;
  lanes->hi = _mm_sub_epi16(_mm_add_epi16(lanes->hi, step.hi), carry);
}

SWR_INLINE __m128i Low16(const Lanes8& lanes) {
  return _mm_xor_si128(lanes.lo, _mm_set1_epi16((short)0x8000));
}

// Bits 16..31 of s x f modulo 2^32, f < 2^15.
SWR_INLINE __m128i ProductTop(const Lanes8& s, __m128i f) {
  return _mm_add_epi16(_mm_mullo_epi16(s.hi, f), _mm_mulhi_epu16(Low16(s), f));
}

// The three fields of (r5 << 11) + (g6 << 5) + b5 modulo 2^16 for r5 = pr >> 11,
// g6 = pg >> 10, b5 = pb >> 11 of 32-bit products p given as low and high halves.
SWR_INLINE __m128i IntensityFields(__m128i rLo, __m128i gLo, __m128i gHi, __m128i bLo,
                                   __m128i bHi) {
  const __m128i r = _mm_and_si128(rLo, _mm_set1_epi16((short)0xF800));
  const __m128i g = _mm_and_si128(_mm_or_si128(_mm_srli_epi16(gLo, 5), _mm_slli_epi16(gHi, 11)),
                                  _mm_set1_epi16((short)0xFFE0));
  const __m128i b = _mm_or_si128(_mm_srli_epi16(bLo, 11), _mm_slli_epi16(bHi, 5));
  return _mm_add_epi16(_mm_add_epi16(r, g), b);
}

// Fills whole passes of eight pixels from start on (colour stores, no callback) and
// moves start, the values s and count past them; true when the row is done.
template <class V>
SWR_INLINE bool SpanSse2(const PixelWriter<V>& pw, const Pow2Texels& tx, ptrdiff_t& start,
                         uint32_t* s, const uint32_t* d, int32_t& count) {
  typedef typename V::R R;
  if constexpr (V::kCallback) {
    return false;
  } else {
    if (count < 8) return false;
    const int32_t passes = count >> 3;
    constexpr bool kLevel = R::kInt && !R::kTexelOnly;
    Lanes8 z = {}, u = {}, v = {}, r = {}, g = {}, b = {}, i = {};
    Lanes8 dz = {}, du = {}, dv = {}, dr = {}, dg = {}, db = {}, di = {};
    if constexpr (V::kZ) StartLanes(s[0], d[0], &z, &dz);
    if constexpr (R::kTex) {
      StartLanes(s[R::kU] * tx.uScale, d[R::kU] * tx.uScale, &u, &du);
      StartLanes(~(s[R::kV] * tx.vScale), 0u - d[R::kV] * tx.vScale, &v, &dv);
    }
    if constexpr (R::kCol) {
      StartLanes(s[R::kR], d[R::kR], &r, &dr);
      StartLanes(s[R::kG], d[R::kG], &g, &dg);
      StartLanes(s[R::kB], d[R::kB], &b, &db);
    }
    if constexpr (kLevel) StartLanes(s[R::kI], d[R::kI], &i, &di);
    const __m128i columns = _mm_set1_epi16((short)(tx.columnMask >> 1));
    const __m128i rows = _mm_set1_epi16((short)(tx.rowMask >> 1));
    const __m128i key = _mm_set1_epi16((short)pw.key);
    const __m128i keyOn = _mm_set1_epi16(pw.key < 0x10000u ? -1 : 0);
    const char* texels = (const char*)pw.texels;
    uint16_t* c = pw.colour + start;
    int16_t* zb = nullptr;  // no depth buffer need exist without depth
    if constexpr (V::kZ) zb = pw.depth + start;

    for (int32_t pass = 0; pass < passes; ++pass) {
      __m128i keep = _mm_setzero_si128();  // lanes that keep the old colour
      if constexpr (V::kZ) {
        const __m128i old = _mm_loadu_si128((const __m128i*)zb);
        keep = _mm_cmpgt_epi16(z.hi, old);
        _mm_storeu_si128((__m128i*)zb, _mm_min_epi16(old, z.hi));
        zb += 8;
        StepLanes(&z, dz);
      }
      __m128i t = _mm_setzero_si128();
      if constexpr (R::kTex) {
        const __m128i at = _mm_or_si128(_mm_and_si128(v.hi, rows), _mm_and_si128(u.hi, columns));
#define SWR_TEXEL(k) \
  t = _mm_insert_epi16(t, *(const uint16_t*)(texels + 2 * (uint32_t)_mm_extract_epi16(at, k)), k)
        SWR_TEXEL(0); SWR_TEXEL(1); SWR_TEXEL(2); SWR_TEXEL(3);
        SWR_TEXEL(4); SWR_TEXEL(5); SWR_TEXEL(6); SWR_TEXEL(7);
#undef SWR_TEXEL
        keep = _mm_or_si128(keep, _mm_and_si128(_mm_cmpeq_epi16(t, key), keyOn));
        StepLanes(&u, du);
        StepLanes(&v, dv);
      }
      __m128i level = _mm_setzero_si128();
      if constexpr (kLevel) {
        level = _mm_max_epi16(_mm_min_epi16(i.hi, _mm_set1_epi16(255)), _mm_setzero_si128());
        StepLanes(&i, di);
      }
      __m128i out;
      if constexpr (R::kWhite) {
        out = _mm_set1_epi16(-1);
      } else if constexpr (R::kTexelOnly) {
        out = t;
      } else if constexpr (R::kTex) {
        // Slots r 8, g 4, b 8 times the colour; the texel fields enter unshifted.
        const __m128i pr = ProductTop(r, _mm_srli_epi16(t, 11));
        const __m128i pg = ProductTop(g, _mm_and_si128(_mm_srli_epi16(t, 5), _mm_set1_epi16(63)));
        const __m128i pb = ProductTop(b, _mm_and_si128(t, _mm_set1_epi16(31)));
        if constexpr (R::kInt) {
          out = IntensityFields(_mm_mullo_epi16(level, pr), _mm_mullo_epi16(level, pg),
                                _mm_mulhi_epu16(level, pg), _mm_mullo_epi16(level, pb),
                                _mm_mulhi_epu16(level, pb));
        } else {
          const __m128i fr = _mm_and_si128(_mm_slli_epi16(pr, 8), _mm_set1_epi16((short)0xF800));
          const __m128i fg = _mm_and_si128(_mm_slli_epi16(pg, 3), _mm_set1_epi16((short)0xFFE0));
          out = _mm_add_epi16(_mm_add_epi16(fr, fg), _mm_srli_epi16(pb, 3));
        }
      } else if constexpr (R::kCol) {
        // Slots 255 times the colour: the channel is the signed high half.
        if constexpr (R::kInt) {
          out = IntensityFields(_mm_mullo_epi16(level, r.hi), _mm_mullo_epi16(level, g.hi),
                                _mm_mulhi_epi16(level, g.hi), _mm_mullo_epi16(level, b.hi),
                                _mm_mulhi_epi16(level, b.hi));
        } else {
          const __m128i fr = _mm_and_si128(_mm_slli_epi16(r.hi, 8), _mm_set1_epi16((short)0xF800));
          const __m128i fg = _mm_and_si128(_mm_slli_epi16(g.hi, 3), _mm_set1_epi16((short)0xFFE0));
          out = _mm_add_epi16(_mm_add_epi16(fr, fg), _mm_srai_epi16(b.hi, 3));
        }
      } else {
        // Intensity alone: i x 255 fits 16 bits.
        const __m128i p = _mm_mullo_epi16(level, _mm_set1_epi16(255));
        const __m128i r5 = _mm_srli_epi16(p, 11);
        out = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(r5, 11), _mm_slli_epi16(_mm_srli_epi16(p, 10), 5)),
                            r5);
      }
      if constexpr (R::kCol) {
        StepLanes(&r, dr);
        StepLanes(&g, dg);
        StepLanes(&b, db);
      }
      if constexpr (V::kZ || R::kTex) {
        const __m128i old = _mm_loadu_si128((const __m128i*)c);
        out = _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, old));
      }
      _mm_storeu_si128((__m128i*)c, out);
      c += 8;
    }
    const int32_t done = passes << 3;
#pragma GCC unroll 9
    for (int k = V::kFirst; k <= V::kCount; ++k) s[k] += (uint32_t)done * d[k];
    start += done;
    count -= done;
    return count == 0;
  }
}

}  // namespace swr

#endif
