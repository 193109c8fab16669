// Pixel shading and the unrolled span fill, one instance per shader variant.
#pragma once
#include <cstddef>
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/rasterizer.h"
#include "swr/shader_variant.h"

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

// The row's colour formula for texel t and the values s (affine slots). With scaled,
// the colour slots already hold the colour times a constant factor (wrapped), which the
// span core steps directly: (r + k dr) f = r f + k (dr f) modulo 2^32.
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
    if constexpr (R::kTex) {
      // Scaled: the channel slots hold r 8, g 4, b 8, so the texel fields enter unshifted.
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

  // Depth test and write, texel and key, formula, store or callback.
  template <bool scaled = false>
  SWR_INLINE void Plot(ptrdiff_t i, const uint32_t* s) const {
    if constexpr (V::kZ) {
      int32_t z = (int32_t)s[0] >> 16;
      if (depth[i] < z) return;
      depth[i] = (int16_t)z;
    }
    uint32_t t = 0;
    if constexpr (R::kTex) {
      uint32_t col = (texWidth * (s[R::kU] & 0xFFFF)) >> 16;
      uint32_t row = texLastRow - ((texHeight * (s[R::kV] & 0xFFFF)) >> 16);
      t = texels[row * texWidth + col];
      if (t == key) return;
    }
    uint32_t c = ShadeColour<R, scaled>(t, s);
    if constexpr (V::kCallback)
      blend(colour + i, (uint16_t)c);
    else
      colour[i] = (uint16_t)c;
  }
};

// Shades and writes one pixel; the caller has clipped it.
template <class V>
void PlotPixel(const RenderState& st, int32_t x, int32_t y, const SpanValues* values) {
  uint32_t s[9];
  for (int k = 0; k < 9; ++k) s[k] = (uint32_t)values->v[k];
  PixelWriter<V>(st).Plot((ptrdiff_t)y * st.pitch + x, s);
}

// Factor the colour slots of colour rows are carried with: r 8, g 4, b 8 with a
// texture, 255 each without.
template <class R>
constexpr uint32_t ColourScale(int k) {
  return R::kTex ? (k == 1 ? 4u : 8u) : 255u;
}

// Fills count pixels of row y from column x; values advance by steps after every pixel
// (a copy of them: the caller's record stays as it was). The loop is unrolled eight
// times and entered in its middle. With Prescaled, colour rows' colour slots and steps
// already come multiplied by the scale factors (the triangle drawer does it once).
template <class V, bool Prescaled = false>
SWR_INLINE void SpanFill(const RenderState& st, int32_t x, int32_t y, const SpanValues& values,
                         const int32_t* steps, int32_t count) {
  if (count <= 0) return;
  if constexpr (V::R::kWhite && !V::kZ && !V::kCallback) {
    // Nothing to test or step: a plain fill, which the compiler widens.
    uint16_t* p = st.colourBuffer + (ptrdiff_t)y * st.pitch + x;
    for (int32_t n = 0; n < count; ++n) p[n] = 0xFFFF;
    return;
  }
  constexpr int F = V::kFirst, L = V::kCount;
  const PixelWriter<V> pw(st);
  ptrdiff_t i = (ptrdiff_t)y * st.pitch + x;
  uint32_t s[9], d[9];
#pragma GCC unroll 9
  for (int k = F; k <= L; ++k) {
    s[k] = (uint32_t)values.v[k];
    d[k] = (uint32_t)steps[k];
  }
  constexpr bool kScaled = V::R::kCol;
  if constexpr (kScaled && !Prescaled) {
    for (int k = 0; k < 3; ++k) {
      s[V::R::kR + k] *= ColourScale<typename V::R>(k);
      d[V::R::kR + k] *= ColourScale<typename V::R>(k);
    }
  }
  auto pixel = [&]() SWR_LAMBDA_INLINE {
    pw.template Plot<kScaled>(i, s);
    ++i;
#pragma GCC unroll 9
    for (int k = F; k <= L; ++k) s[k] += d[k];
  };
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

template <class V>
void SpanCore(const RenderState& st, int32_t x, int32_t y, const SpanValues& values,
              const int32_t* steps, int32_t count) {
  SpanFill<V>(st, x, y, values, steps, count);
}

}  // namespace swr
