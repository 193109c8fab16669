// The stored span fill eight pixels a pass in SSE2 16-bit lanes, bit for bit the
// scalar fill's pixels. Included by span_core.h only (it uses PixelWriter and
// Pow2Texels from there). The row's remainder and short rows stay scalar.
//
// A textured colour row holds every 32-bit interpolant as two 16-bit vectors: its
// high halves, and its low halves plus 0x8000, so a signed compare finds the carry
// out of the low half. Other rows need only high halves, so they step the 32-bit
// values as they are (cheaper to start) and pack the high halves a pass.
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

#include <type_traits>

namespace swr {

// Eight 32-bit lanes: high halves, and low halves biased by 0x8000.
struct Lanes8 {
  __m128i hi, lo;
};

// Word w of v in all eight lanes.
template <int w>
SWR_INLINE __m128i Broadcast16(__m128i v) {
  if constexpr (w < 4)
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, w * 0x55), 0x00);
  else
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, (w - 4) * 0x55), 0xAA);
}

// Rows r[0..7] of eight words to columns c[0..7].
SWR_INLINE void Transpose8x8(const __m128i* r, __m128i* c) {
  const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
  c[0] = _mm_unpacklo_epi64(u0, u4), c[1] = _mm_unpackhi_epi64(u0, u4);
  c[2] = _mm_unpacklo_epi64(u1, u5), c[3] = _mm_unpackhi_epi64(u1, u5);
  c[4] = _mm_unpacklo_epi64(u2, u6), c[5] = _mm_unpackhi_epi64(u2, u6);
  c[6] = _mm_unpacklo_epi64(u3, u7), c[7] = _mm_unpackhi_epi64(u3, u7);
}

SWR_INLINE __m128i Vector4(const uint32_t* v) {
  return _mm_set_epi32((int)v[3], (int)v[2], (int)v[1], (int)v[0]);
}

// Lanes s + j d (j = 0..7) of the four slots in s and d, and their steps of eight
// pixels: the eight rows of 32-bit values, turned into halves a slot.
SWR_INLINE void StartLanes4(__m128i s, __m128i d, Lanes8* lanes, Lanes8* steps) {
  __m128i rows[8], cols[8];
  const __m128i d2 = _mm_add_epi32(d, d), d4 = _mm_add_epi32(d2, d2);
  rows[0] = s;  // short chains: s + d, s + 2d, s + 4d, then their sums
  rows[1] = _mm_add_epi32(s, d);
  rows[2] = _mm_add_epi32(s, d2);
  rows[3] = _mm_add_epi32(rows[1], d2);
#pragma GCC unroll 4
  for (int j = 4; j < 8; ++j) rows[j] = _mm_add_epi32(rows[j - 4], d4);
  Transpose8x8(rows, cols);
  const __m128i bias = _mm_set1_epi16((short)0x8000);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) lanes[k] = {cols[2 * k + 1], _mm_xor_si128(cols[2 * k], bias)};
  const __m128i d8 = _mm_slli_epi32(d, 3);
  steps[0] = {Broadcast16<1>(d8), Broadcast16<0>(d8)};
  steps[1] = {Broadcast16<3>(d8), Broadcast16<2>(d8)};
  steps[2] = {Broadcast16<5>(d8), Broadcast16<4>(d8)};
  steps[3] = {Broadcast16<7>(d8), Broadcast16<6>(d8)};
}

SWR_INLINE void StepLanes(Lanes8* lanes, const Lanes8& step) {
  const __m128i lo = _mm_add_epi16(lanes->lo, step.lo);
  const __m128i carry = _mm_cmpgt_epi16(lanes->lo, lo);  // -1 where the low half wrapped
  lanes->lo = lo;
  lanes->hi = _mm_sub_epi16(_mm_add_epi16(lanes->hi, step.hi), carry);
}

// Eight 32-bit lanes as they are, pixels 0..3 and 4..7: cheaper to start, for the
// slots of which only the high halves count.
struct Lanes32 {
  __m128i a, b;
};
struct Step32 {
  __m128i d;  // eight steps, in each 32-bit lane
};

// Lanes s + j d (j = 0..7) of the four slots in s and d by a 4x4 transpose, and their
// steps of eight pixels.
SWR_INLINE void StartLanes4(__m128i s, __m128i d, Lanes32* lanes, Step32* steps) {
  const __m128i d2 = _mm_add_epi32(d, d);
  const __m128i r0 = s, r1 = _mm_add_epi32(s, d), r2 = _mm_add_epi32(s, d2);
  const __m128i r3 = _mm_add_epi32(r1, d2);
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
  const __m128i a[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2),
                        _mm_unpacklo_epi64(t1, t3), _mm_unpackhi_epi64(t1, t3)};
  const __m128i d4 = _mm_slli_epi32(d, 2), d8 = _mm_slli_epi32(d, 3);
  lanes[0] = {a[0], _mm_add_epi32(a[0], _mm_shuffle_epi32(d4, 0x00))};
  lanes[1] = {a[1], _mm_add_epi32(a[1], _mm_shuffle_epi32(d4, 0x55))};
  lanes[2] = {a[2], _mm_add_epi32(a[2], _mm_shuffle_epi32(d4, 0xAA))};
  lanes[3] = {a[3], _mm_add_epi32(a[3], _mm_shuffle_epi32(d4, 0xFF))};
  steps[0] = {_mm_shuffle_epi32(d8, 0x00)};
  steps[1] = {_mm_shuffle_epi32(d8, 0x55)};
  steps[2] = {_mm_shuffle_epi32(d8, 0xAA)};
  steps[3] = {_mm_shuffle_epi32(d8, 0xFF)};
}

SWR_INLINE void StepLanes(Lanes32* lanes, Step32 step) {
  lanes->a = _mm_add_epi32(lanes->a, step.d);
  lanes->b = _mm_add_epi32(lanes->b, step.d);
}

SWR_INLINE __m128i High16(const Lanes8& lanes) { return lanes.hi; }
SWR_INLINE __m128i High16(const Lanes32& lanes) {
  return _mm_packs_epi32(_mm_srai_epi32(lanes.a, 16), _mm_srai_epi32(lanes.b, 16));
}

SWR_INLINE __m128i Low16(const Lanes8& lanes) {
  return _mm_xor_si128(lanes.lo, _mm_set1_epi16((short)0x8000));
}

// Bits 16..31 of s x f modulo 2^32, f < 2^15.
SWR_INLINE __m128i ProductTop(const Lanes8& s, __m128i f) {
  return _mm_add_epi16(_mm_mullo_epi16(s.hi, f), _mm_mulhi_epu16(Low16(s), f));
}

// (r5 << 11) + (g6 << 5) + b5 modulo 2^16 where r5 is bits 3..7 of r and g6 bits
// 2..12 of g.
SWR_INLINE __m128i ColourFields(__m128i r, __m128i g, __m128i b5) {
  const __m128i fr = _mm_and_si128(_mm_slli_epi16(r, 8), _mm_set1_epi16((short)0xF800));
  const __m128i fg = _mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi16((short)0xFFE0));
  return _mm_add_epi16(_mm_add_epi16(fr, fg), b5);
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

// True when the depth test hides every pixel of passes passes of eight from depth on
// (z values z + k dz): under overdraw whole spans often are, and then need nothing
// more, not even the lanes of the other slots.
SWR_INLINE bool Hidden(const int16_t* depth, uint32_t z, uint32_t dz, int32_t passes) {
  Lanes32 lanes;
  lanes.a = _mm_add_epi32(_mm_set1_epi32((int)z),
                          _mm_set_epi32((int)(3 * dz), (int)(2 * dz), (int)dz, 0));
  lanes.b = _mm_add_epi32(lanes.a, _mm_set1_epi32((int)(4 * dz)));
  const Step32 step = {_mm_set1_epi32((int)(8 * dz))};
  for (int32_t pass = 0; pass < passes; ++pass) {
    const __m128i hidden = _mm_cmpgt_epi16(High16(lanes), _mm_loadu_si128((const __m128i*)depth));
    if (_mm_movemask_epi8(hidden) != 0xFFFF) return false;
    depth += 8;
    StepLanes(&lanes, step);
  }
  return true;
}

// Moves start, the values s and count past the row's whole passes.
template <class V>
SWR_INLINE void SkipPasses(ptrdiff_t& start, uint32_t* s, const uint32_t* d, int32_t& count) {
  const int32_t done = count & ~7;
#pragma GCC unroll 9
  for (int k = V::kFirst; k <= V::kCount; ++k) s[k] += (uint32_t)done * d[k];
  start += done;
  count -= done;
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
    // One pass of a textured colour row does not repay its set-up.
    if (count < (R::kTex && R::kCol ? 16 : 8)) return false;
    const int32_t passes = count >> 3;
    constexpr bool kLevel = R::kInt && !R::kTexelOnly;
    if constexpr (V::kZ) {
      if (Hidden(pw.depth + start, s[0], d[0], passes)) {
        SkipPasses<V>(start, s, d, count);
        return count == 0;
      }
    }
    // Slots 0..7 (unused ones zero), u and v in the texel address form. The vectors
    // are built from registers: a vector load of words just stored waits for them.
    uint32_t sv[8] = {}, dv[8] = {};
#pragma GCC unroll 9
    for (int k = V::kFirst; k <= V::kCount; ++k) sv[k] = s[k], dv[k] = d[k];
    if constexpr (R::kTex) {
      sv[R::kU] *= tx.uScale;
      dv[R::kU] *= tx.uScale;
      sv[R::kV] = ~(sv[R::kV] * tx.vScale);
      dv[R::kV] = 0u - dv[R::kV] * tx.vScale;
    }
    // Only textured colour rows need the low halves (of the colour slots).
    typedef std::conditional_t<R::kTex && R::kCol, Lanes8, Lanes32> Lanes;
    typedef std::conditional_t<R::kTex && R::kCol, Lanes8, Step32> Step;
    Lanes lanes[8] = {};
    Step steps[8] = {};
    StartLanes4(Vector4(sv), Vector4(dv), lanes, steps);
    if constexpr (V::kCount >= 4)
      StartLanes4(Vector4(sv + 4), Vector4(dv + 4), lanes + 4, steps + 4);
    Lanes z = lanes[0], u = lanes[R::kU], v = lanes[R::kV], r = lanes[R::kR], g = lanes[R::kG],
           b = lanes[R::kB], i = lanes[R::kI];
    const Step dz = steps[0], du = steps[R::kU], dv8 = steps[R::kV], dr = steps[R::kR],
                 dg = steps[R::kG], db = steps[R::kB], di = steps[R::kI];
    const __m128i columns = _mm_set1_epi16((short)(tx.columnMask >> 1));
    const __m128i rows = _mm_set1_epi16((short)(tx.rowMask >> 1));
    const __m128i key = _mm_set1_epi16((short)pw.key);
    const __m128i keyOn = _mm_set1_epi16(pw.key < 0x10000u ? -1 : 0);
    const uint16_t* texels = pw.texels;
    uint16_t* c = pw.colour + start;
    int16_t* zb = nullptr;  // no depth buffer need exist without depth
    if constexpr (V::kZ) zb = pw.depth + start;

    for (int32_t pass = 0; pass < passes; ++pass) {
      __m128i keep = _mm_setzero_si128();  // lanes that keep the old colour
      // Read before the depth store: colour and depth rows often share their address
      // bits below 4096, and a load after such a store waits for it.
      __m128i old = _mm_setzero_si128();
      if constexpr (V::kZ || R::kTex) old = _mm_loadu_si128((const __m128i*)c);
      if constexpr (V::kZ) {
        const __m128i depth = _mm_loadu_si128((const __m128i*)zb);
        const __m128i zh = High16(z);
        keep = _mm_cmpgt_epi16(zh, depth);
        _mm_storeu_si128((__m128i*)zb, _mm_min_epi16(depth, zh));
        zb += 8;
      }
      // A pass hidden whole (common under overdraw) only steps.
      if (!V::kZ || _mm_movemask_epi8(keep) != 0xFFFF) {
        __m128i t = _mm_setzero_si128();
        if constexpr (R::kTex) {
          // Two chains of four inserts, joined: half the wait of one chain.
          const __m128i at = _mm_or_si128(_mm_and_si128(High16(v), rows), _mm_and_si128(High16(u), columns));
          __m128i t4 = _mm_setzero_si128();
#define SWR_TEXEL(to, k) to = _mm_insert_epi16(to, texels[(uint32_t)_mm_extract_epi16(at, k)], k)
          SWR_TEXEL(t, 0); SWR_TEXEL(t4, 4); SWR_TEXEL(t, 1); SWR_TEXEL(t4, 5);
          SWR_TEXEL(t, 2); SWR_TEXEL(t4, 6); SWR_TEXEL(t, 3); SWR_TEXEL(t4, 7);
#undef SWR_TEXEL
          t = _mm_or_si128(t, t4);
          keep = _mm_or_si128(keep, _mm_and_si128(_mm_cmpeq_epi16(t, key), keyOn));
        }
        __m128i level = _mm_setzero_si128();
        if constexpr (kLevel) {
          level = _mm_max_epi16(_mm_min_epi16(High16(i), _mm_set1_epi16(255)), _mm_setzero_si128());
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
            out = ColourFields(pr, pg, _mm_srli_epi16(pb, 3));
          }
        } else if constexpr (R::kCol) {
          // Slots 255 times the colour: the channel is the signed high half.
          if constexpr (R::kInt) {
            const __m128i rh = High16(r), gh = High16(g), bh = High16(b);
            out = IntensityFields(_mm_mullo_epi16(level, rh), _mm_mullo_epi16(level, gh),
                                  _mm_mulhi_epi16(level, gh), _mm_mullo_epi16(level, bh),
                                  _mm_mulhi_epi16(level, bh));
          } else {
            out = ColourFields(High16(r), High16(g), _mm_srai_epi16(High16(b), 3));
          }
        } else {
          // Intensity alone: i x 255 fits 16 bits.
          const __m128i p = _mm_mullo_epi16(level, _mm_set1_epi16(255));
          const __m128i r5 = _mm_srli_epi16(p, 11);
          const __m128i g6 = _mm_srli_epi16(p, 10);
          out = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(r5, 11), _mm_slli_epi16(g6, 5)), r5);
        }
        if constexpr (V::kZ || R::kTex)
          out = _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, old));
        _mm_storeu_si128((__m128i*)c, out);
      }
      c += 8;
      if constexpr (V::kZ) StepLanes(&z, dz);
      if constexpr (R::kTex) StepLanes(&u, du), StepLanes(&v, dv8);
      if constexpr (R::kCol) StepLanes(&r, dr), StepLanes(&g, dg), StepLanes(&b, db);
      if constexpr (kLevel) StepLanes(&i, di);
    }
    SkipPasses<V>(start, s, d, count);
    return count == 0;
  }
}

}  // namespace swr

#endif
