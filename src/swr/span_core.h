// Pixel shading and the unrolled span fill, one instance per shader variant.
#pragma once
#include <cstddef>
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/rasterizer.h"
#include "swr/shader_variant.h"
#include "swr/span_armv5.h"

#if defined(__GNUC__)
#define SWR_INLINE __attribute__((always_inline)) inline
#define SWR_LAMBDA_INLINE __attribute__((always_inline))
#define SWR_NOINLINE __attribute__((noinline))
#else
#define SWR_NOINLINE
#define SWR_INLINE inline
#define SWR_LAMBDA_INLINE
#endif

namespace swr {

// Textured colour from the high words of 32 x 32-bit products: one umull each on the
// console, which saves the shifts; elsewhere a 64-bit product costs more than them.
#if defined(__arm__)
constexpr bool kHighWordFields = true;
#else
constexpr bool kHighWordFields = false;
#endif

// The high word of a 32 x 32-bit product (one umull on the console).
SWR_INLINE uint32_t MulHigh(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a * b) >> 32); }

// The row's colour formula for texel t and the values s (affine slots). With scaled,
// the colour slots already hold the colour times ColourScale (wrapped), which the span
// core steps directly: (r + k dr) f = r f + k (dr f) modulo 2^32.
template <class R, bool scaled = false>
SWR_INLINE uint32_t ShadeColour(uint32_t t, const uint32_t* s) {
  if constexpr (R::kWhite) {
    return 0xFFFF;
  } else if constexpr (R::kTexelOnly) {
    return t;
  } else {
    uint32_t i = 0;
    if constexpr (R::kInt) {
      int32_t level = (int32_t)s[R::kI] >> 16;
      i = level < 0 ? 0 : level > 255 ? 255 : (uint32_t)level;
    }
    uint32_t r5, g6, b5;
    if constexpr (R::kTex && !R::kInt && scaled && kHighWordFields) {
      // Slots r 32, g 32, b 8. Only the field bits reach the 16-bit pixel: red needs
      // bits 19..23 of (8r x texel red), green bits 18..28 of (4g x texel green), so the
      // high words of r 32 x (red << 11) and g 32 x (green << 11) carry them exactly,
      // wrapped or not; blue takes bits 19..31 of (8b x texel blue) as it is.
      r5 = MulHigh(s[R::kR], t & 0xF800);
      g6 = MulHigh(s[R::kG], (t & 0x7E0) << 6);
      b5 = (s[R::kB] * (t & 31)) >> 19;
    } else if constexpr (R::kTex) {
      // Scaled (with intensity, or off the console): the channel slots hold r 8, g 4,
      // b 8, so the texel fields enter unshifted.
      uint32_t r8 = (t >> 11) << 3, g8 = (t >> 3) & 0xFC, b8 = (t << 3) & 0xFF;
      if constexpr (scaled) r8 = t >> 11, g8 = (t >> 5) & 63, b8 = t & 31;
      if constexpr (R::kInt) {
        r5 = (i * ((s[R::kR] * r8) >> 16)) >> 11;
        g6 = (i * ((s[R::kG] * g8) >> 16)) >> 10;
        b5 = (i * ((s[R::kB] * b8) >> 16)) >> 11;
      } else {
        r5 = (s[R::kR] * r8) >> 19;
        g6 = (s[R::kG] * g8) >> 18;
        b5 = (s[R::kB] * b8) >> 19;
      }
    } else if constexpr (R::kCol) {
      // Signed product with 255, arithmetic shift, then a logical shift to the field.
      constexpr uint32_t k = scaled ? 1u : 255u;
      uint32_t cr = (uint32_t)((int32_t)(s[R::kR] * k) >> 16);
      uint32_t cg = (uint32_t)((int32_t)(s[R::kG] * k) >> 16);
      uint32_t cb = (uint32_t)((int32_t)(s[R::kB] * k) >> 16);
      if constexpr (R::kInt) {
        r5 = (i * cr) >> 11;
        g6 = (i * cg) >> 10;
        b5 = (i * cb) >> 11;
      } else {
        r5 = cr >> 3;
        g6 = cg >> 2;
        b5 = cb >> 3;
      }
    } else {
      r5 = (i * 255) >> 11;
      g6 = (i * 255) >> 10;
      b5 = r5;
    }
    return (r5 << 11) + (g6 << 5) + b5;
  }
}

// The render state of one span, fetched once.
template <class V>
struct PixelWriter {
  typedef typename V::R R;
  uint16_t* colour;
  int16_t* depth;
  const uint16_t* texels;
  uint32_t texWidth, texHeight, texLastRow;
  uint32_t key;  // 0x10000 (never a texel) when the key is off
  BlendCallback blend;

  explicit PixelWriter(const RenderState& st)
      : colour(st.colourBuffer),
        depth(st.zBuffer),
        texels(st.texturePixels),
        texWidth((uint32_t)st.textureWidth),
        texHeight((uint32_t)st.textureHeight),
        texLastRow((uint32_t)st.textureHeight - 1),
        key(st.colourKeyEnable ? st.colourKey : 0x10000u),
        blend(st.blendCallback) {}

  // Depth test and write; false when the pixel is hidden.
  SWR_INLINE bool DepthPasses(int16_t* d, uint32_t zValue) const {
    int32_t z = (int32_t)zValue >> 16;
    if (*d < z) return false;
    *d = (int16_t)z;
    return true;
  }
  // Formula, then store or callback.
  template <bool scaled>
  SWR_INLINE void Write(uint16_t* c, uint32_t t, const uint32_t* s) const {
    uint32_t v = ShadeColour<R, scaled>(t, s);
    if constexpr (V::kCallback)
      blend(c, (uint16_t)v);
    else
      *c = (uint16_t)v;
  }

  // Depth test and write, texel and key, formula, store or callback.
  template <bool scaled = false>
  SWR_INLINE void Plot(ptrdiff_t i, const uint32_t* s) const {
    if constexpr (V::kZ)
      if (!DepthPasses(depth + i, s[0])) return;
    uint32_t t = 0;
    if constexpr (R::kTex) {
      uint32_t col = (texWidth * (s[R::kU] & 0xFFFF)) >> 16;
      uint32_t row = texLastRow - ((texHeight * (s[R::kV] & 0xFFFF)) >> 16);
      t = texels[row * texWidth + col];
      if (t == key) return;
    }
    Write<scaled>(colour + i, t, s);
  }
};

// Texel addresses of a power-of-two texture of at most 65536 texels by shifts and
// masks. The span steps u times the width and v times the texel count, complemented:
// bits 16 up of the first are the column, of the second the flipped row's first texel
// (the complement turns row r into last - r within the mask), each exact modulo 2^32.
// Made once a triangle (or span) from the render state.
struct Pow2Texels {
  uint32_t columnMask = 0, rowMask = 0;  // in bytes: the fields after a shift by 15
  uint32_t uScale = 0, vScale = 0;
  bool usable = false;

  explicit Pow2Texels(const RenderState& st)
      : Pow2Texels((uint32_t)st.textureWidth, (uint32_t)st.textureHeight) {}
  Pow2Texels(uint32_t w, uint32_t h) {
    usable = w && h && !(w & (w - 1)) && !(h & (h - 1)) && (uint64_t)w * h <= 0x10000;
    columnMask = (w - 1) << 1;
    rowMask = ((h - 1) * w) << 1;
    uScale = w;
    vScale = w * h;
  }
  SWR_INLINE uint32_t Offset(uint32_t u, uint32_t v) const {
    return ((v >> 15) & rowMask) + ((u >> 15) & columnMask);
  }
};

// Shades and writes one pixel; the caller has clipped it.
template <class V>
void PlotPixel(const RenderState& st, int32_t x, int32_t y, const SpanValues* values) {
  uint32_t s[9];
  for (int k = 0; k < 9; ++k) s[k] = (uint32_t)values->v[k];
  PixelWriter<V>(st).Plot((ptrdiff_t)y * st.pitch + x, s);
}

// Factor the colour slots of colour rows are carried with: r 32, g 32, b 8 with a
// texture (r 8, g 4, b 8 with intensity too), 255 each without.
template <class R>
constexpr uint32_t ColourScale(int k) {
  if constexpr (R::kTex && !R::kInt && kHighWordFields) return k == 2 ? 8u : 32u;
  return R::kTex ? (k == 1 ? 4u : 8u) : 255u;
}

// Runs pixel count times, unrolled eight times and entered in its middle.
template <class F>
SWR_INLINE void Unrolled8(int32_t count, F&& pixel) {
  int32_t passes = (count + 7) >> 3;
  switch (count & 7) {
    case 0:
      do {
        pixel();
        [[fallthrough]];
        case 7: pixel(); [[fallthrough]];
        case 6: pixel(); [[fallthrough]];
        case 5: pixel(); [[fallthrough]];
        case 4: pixel(); [[fallthrough]];
        case 3: pixel(); [[fallthrough]];
        case 2: pixel(); [[fallthrough]];
        case 1: pixel();
      } while (--passes > 0);
  }
}

}  // namespace swr
#include "swr/span_sse2.h"
namespace swr {

// Fills count pixels of row y from column x; values advance by steps after every pixel
// (a copy of them: the caller's record stays as it was). With Prescaled, colour rows'
// colour slots and steps already come multiplied by the scale factors (the triangle
// drawer does it once). Textured rows on a power-of-two texture take the shift-and-mask
// texel addresses; other textures multiply.
template <class V, bool Prescaled = false>
SWR_INLINE void SpanFill(const RenderState& st, const Pow2Texels& tx, int32_t x, int32_t y,
                         const SpanValues& values, const int32_t* steps, int32_t count) {
  typedef typename V::R R;
  if (count <= 0) return;
  if constexpr (R::kWhite && !V::kZ && !V::kCallback) {
    // Nothing to test or step: a plain fill, which the compiler widens.
    uint16_t* p = st.colourBuffer + (ptrdiff_t)y * st.pitch + x;
    for (int32_t n = 0; n < count; ++n) p[n] = 0xFFFF;
    return;
  }
  constexpr int F = V::kFirst, L = V::kCount;
  const PixelWriter<V> pw(st);
  ptrdiff_t start = (ptrdiff_t)y * st.pitch + x;
  uint32_t s[9], d[9];
#pragma GCC unroll 9
  for (int k = F; k <= L; ++k) {
    s[k] = (uint32_t)values.v[k];
    d[k] = (uint32_t)steps[k];
  }
  constexpr bool kScaled = R::kCol;
  if constexpr (kScaled && !Prescaled) {
    for (int k = 0; k < 3; ++k) {
      s[R::kR + k] *= ColourScale<R>(k);
      d[R::kR + k] *= ColourScale<R>(k);
    }
  }
  auto step = [&]() SWR_LAMBDA_INLINE {
#pragma GCC unroll 9
    for (int k = F; k <= L; ++k) s[k] += d[k];
  };
  if constexpr (R::kTex) {
    if (tx.usable) {
#if defined(__SSE2__)
      if (SpanSse2<V>(pw, tx, start, s, d, count)) return;
#endif
      uint16_t* c = pw.colour + start;
      int16_t* z = nullptr;  // no depth buffer need exist without depth
      if constexpr (V::kZ) z = pw.depth + start;
      s[R::kU] *= tx.uScale;
      d[R::kU] *= tx.uScale;
      s[R::kV] = ~(s[R::kV] * tx.vScale);
      d[R::kV] = 0u - d[R::kV] * tx.vScale;
#if OST_ARMV5
      if constexpr (V::kZ && R::kCol && !R::kInt && !V::kCallback)
        if (ArmTexColSpan(c, z, pw.texels, pw.key, tx.columnMask, tx.rowMask, s, d, count)) return;
#endif
      const char* texels = (const char*)pw.texels;
      const uint32_t key = pw.key;
      Unrolled8(count, [&]() SWR_LAMBDA_INLINE {
        do {
          if constexpr (V::kZ)
            if (!pw.DepthPasses(z, s[0])) break;
          uint32_t t = *(const uint16_t*)(texels + tx.Offset(s[R::kU], s[R::kV]));
          if (t == key) break;
          pw.template Write<kScaled>(c, t, s);
        } while (false);
        ++c;
        if constexpr (V::kZ) ++z;
        step();
      });
      return;
    }
  }
#if defined(__SSE2__)
  if constexpr (!R::kTex)
    if (SpanSse2<V>(pw, tx, start, s, d, count)) return;
#endif
  ptrdiff_t i = start;
  Unrolled8(count, [&]() SWR_LAMBDA_INLINE {
    pw.template Plot<kScaled>(i, s);
    ++i;
    step();
  });
}

template <class V>
void SpanCore(const RenderState& st, int32_t x, int32_t y, const SpanValues& values,
              const int32_t* steps, int32_t count) {
  SpanFill<V>(st, Pow2Texels(st), x, y, values, steps, count);
}

}  // namespace swr
