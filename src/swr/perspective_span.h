// One perspective-correct triangle row: exact values every 24 pixels, linear between.
#pragma once
#include <cstddef>
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/fixed_divide.h"
#include "swr/span_core.h"

namespace swr {

// 1/n in 16.16 for the tail pieces, n < 24: FixedReciprocal(n << 16) without a divide.
struct TailReciprocals {
  int32_t of[24];
  constexpr TailReciprocals() : of() {
    for (int n = 1; n < 24; ++n) of[n] = 0x10000 / n;
  }
};
constexpr TailReciprocals kTailReciprocal{};

// What a whole piece of 24 pixels adds to q, z and each p, and z's step a pixel in it:
// the same for every row of a triangle.
struct PieceSteps {
  int32_t q24, z24, zStep, p24[6];
  explicit PieceSteps(const int32_t* g) {
    q24 = WMul(24, g[0]);
    z24 = WMul(24, g[1]);
    zStep = z24 / 24;
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) p24[k] = WMul(24, g[2 + k]);
  }
};

// True when the depth test hides all 24 pixels of a piece: d[j] < (z + j dz) >> 16 for
// each. Such a piece draws nothing, so its exact values need not be made.
SWR_INLINE bool DepthHidesPiece(const int16_t* d, int32_t z, int32_t dz) {
#if defined(__SSE2__)
  return Hidden(d, (uint32_t)z, (uint32_t)dz, 3);  // the span fill's own test, 3 passes
#else
  for (int j = 0; j < 24; ++j, z = WAdd(z, dz))
    if (d[j] >= (z >> 16)) return false;
  return true;
#endif
}

// The row from column x to end (exclusive) of row y; values (slot 0 q, 1 z, 2.. p) and
// their steps g are at column x, which may lie left of clipX0. tx and ps are made once
// a triangle.
template <class V>
SWR_INLINE void PerspectiveRow(const RenderState& st, const Pow2Texels& tx, const PieceSteps& ps,
                               int32_t x, int32_t end, int32_t y, const int32_t* values,
                               const int32_t* g, int32_t clipX0) {
  constexpr int N = V::kCount;
  constexpr bool kZ = V::kZ;
  int32_t count = WSub(end, x);
  if (count <= 0) return;
  int32_t q = 0, z = 0, p[6] = {};
  if constexpr (!V::R::kWhite) q = values[0];
  if constexpr (kZ) z = values[1];
#pragma GCC unroll 6
  for (int k = 0; k < N; ++k) p[k] = values[2 + k];
  if (x < clipX0) {
    int32_t skip = WSub(clipX0, x);
    if constexpr (!V::R::kWhite) q = WAdd(q, WMul(g[0], skip));
    if constexpr (kZ) z = WAdd(z, WMul(g[1], skip));
#pragma GCC unroll 6
    for (int k = 0; k < N; ++k) p[k] = WAdd(p[k], WMul(g[2 + k], skip));
    x = clipX0;
    count = WSub(end, clipX0);
    if (count <= 0) return;  // a clip past the right end leaves nothing
  }
  if constexpr (V::R::kWhite && !kZ) {
    // Nothing to interpolate: the whole row in one fill gives the same pixels.
    SpanValues none = {};
    SpanFill<V>(st, tx, x, y, none, none.v, count);
    return;
  }
  typedef typename V::R R;
  // Colour rows hand the span colours already times their scale (it would scale them
  // again each piece).
  constexpr bool kScaled = R::kCol;
  int32_t u[6] = {}, steps[9] = {}, r = 0, b[6] = {};
  // u holds the exact values at x unless a hidden piece was skipped.
  bool haveStart = false;
  const int16_t* depth = nullptr;
  if constexpr (kZ) depth = st.zBuffer + (ptrdiff_t)y * st.pitch + x;
  // Pieces of 24 exact at both ends, then a tail of fewer exact at its start.
  do {
    int32_t n = 24;
    if constexpr (kZ) {
      if (count > 23 && DepthHidesPiece(depth, z, ps.zStep)) {
        if constexpr (!R::kWhite) q = WAdd(q, ps.q24);
#pragma GCC unroll 6
        for (int k = 0; k < N; ++k) p[k] = WAdd(p[k], ps.p24[k]);
        z = WAdd(z, ps.z24);
        depth += 24;
        x = WAdd(x, 24);
        count -= 24;
        haveStart = false;
        continue;
      }
    }
    if (!haveStart) {
      if constexpr (!R::kWhite) r = FixedReciprocal(q);
#pragma GCC unroll 6
      for (int k = 0; k < N; ++k) u[k] = FixMul(p[k], r);
      haveStart = true;
    }
    if (count > 23) {
      if constexpr (!R::kWhite) {
        q = WAdd(q, ps.q24);
        r = FixedReciprocal(q);
      }
#pragma GCC unroll 6
      for (int k = 0; k < N; ++k) {
        p[k] = WAdd(p[k], ps.p24[k]);
        b[k] = FixMul(p[k], r);
        steps[1 + k] = WSub(b[k], u[k]) / 24;
      }
      if constexpr (kZ) steps[0] = ps.zStep;
    } else {
      n = count;
      int32_t t = kTailReciprocal.of[n];
      if constexpr (!R::kWhite) r = FixedReciprocal(WAdd(q, WMul(n, g[0])));
#pragma GCC unroll 6
      for (int k = 0; k < N; ++k)
        steps[1 + k] = FixMul(WSub(FixMul(WAdd(p[k], WMul(n, g[2 + k])), r), u[k]), t);
      if constexpr (kZ) steps[0] = FixMul(WMul(n, g[1]), t);
    }
    SpanValues start;
    if constexpr (kZ) start.v[0] = z;
#pragma GCC unroll 6
    for (int k = 0; k < N; ++k) start.v[1 + k] = u[k];
    if constexpr (kScaled) {
      for (int k = 0; k < 3; ++k) {
        const int32_t f = (int32_t)ColourScale<R>(k);
        start.v[R::kR + k] = WMul(start.v[R::kR + k], f);
        steps[R::kR + k] = WMul(steps[R::kR + k], f);
      }
    }
    SpanFill<V, kScaled>(st, tx, x, y, start, steps, n);
    x = WAdd(x, n);
    count -= n;
    if constexpr (kZ) depth += n;
    if constexpr (kZ) z = WAdd(z, ps.z24);
#pragma GCC unroll 6
    for (int k = 0; k < N; ++k) u[k] = b[k];
  } while (count > 0);
}

template <class V>
void PerspectiveSpan(const RenderState& st, const EdgeWalkerPersp* left,
                     const EdgeWalkerPersp* right, int32_t clipX0, int32_t clipX1) {
  int32_t end = clipX1 < right->x ? clipX1 : right->x;
  const int32_t* g = left->gradients->dx;
  PerspectiveRow<V>(st, Pow2Texels(st), PieceSteps(g), left->x, end, left->row, left->values, g,
                    clipX0);
}

}  // namespace swr
