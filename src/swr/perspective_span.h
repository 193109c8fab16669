// One perspective-correct triangle row: exact values every 24 pixels, linear between.
#pragma once
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/fixed_divide.h"
#include "swr/span_core.h"

namespace swr {

template <class V>
void PerspectiveSpan(const RenderState& st, const EdgeWalkerPersp* left,
                     const EdgeWalkerPersp* right, int32_t clipX0, int32_t clipX1) {
  constexpr int N = V::kCount;
  constexpr bool kZ = V::kZ;
  int32_t end = clipX1 < right->x ? clipX1 : right->x;
  int32_t count = WSub(end, left->x);
  if (count <= 0) return;
  const int32_t* g = left->gradients->dx;  // slot 0 q, 1 z, 2.. p
  int32_t q = 0, z = 0, p[6] = {};
  if constexpr (!V::R::kWhite) q = left->values[0];
  if constexpr (kZ) z = left->values[1];
  for (int k = 0; k < N; ++k) p[k] = left->values[2 + k];
  int32_t x = left->x;
  const int32_t y = left->row;
  if (x < clipX0) {
    int32_t skip = WSub(clipX0, x);
    if constexpr (!V::R::kWhite) q = WAdd(q, WMul(g[0], skip));
    if constexpr (kZ) z = WAdd(z, WMul(g[1], skip));
    for (int k = 0; k < N; ++k) p[k] = WAdd(p[k], WMul(g[2 + k], skip));
    x = clipX0;
    count = WSub(end, clipX0);
  }
  if constexpr (V::R::kWhite && !kZ) {
    // Nothing to interpolate: the whole row in one fill gives the same pixels.
    SpanValues none = {};
    SpanCore<V>(st, x, y, none, none.v, count);
    return;
  }
  SpanValues start = {};
  int32_t steps[9] = {};
  int32_t r = 0;
  if constexpr (!V::R::kWhite) r = FixedReciprocal(q);
  for (int k = 0; k < N; ++k) start.v[1 + k] = FixMul(p[k], r);
  while (count > 23) {
    int32_t zEnd = 0;
    if constexpr (!V::R::kWhite) q = WAdd(q, WMul(24, g[0]));
    if constexpr (kZ) zEnd = WAdd(z, WMul(24, g[1]));
    if constexpr (!V::R::kWhite) r = FixedReciprocal(q);
    int32_t b[6];
    for (int k = 0; k < N; ++k) {
      p[k] = WAdd(p[k], WMul(24, g[2 + k]));
      b[k] = FixMul(p[k], r);
      steps[1 + k] = WSub(b[k], start.v[1 + k]) / 24;
    }
    count -= 24;
    if constexpr (kZ) {
      start.v[0] = z;
      steps[0] = WSub(zEnd, z) / 24;
    }
    SpanCore<V>(st, x, y, start, steps, 24);
    x = WAdd(x, 24);
    if constexpr (kZ) z = zEnd;
    for (int k = 0; k < N; ++k) start.v[1 + k] = b[k];
  }
  if (count > 0) {  // a clip past the right end leaves nothing
    int32_t t = FixedReciprocal(count << 16);
    if constexpr (!V::R::kWhite) r = FixedReciprocal(WAdd(q, WMul(count, g[0])));
    for (int k = 0; k < N; ++k) {
      int32_t b = FixMul(WAdd(p[k], WMul(count, g[2 + k])), r);
      steps[1 + k] = FixMul(WSub(b, start.v[1 + k]), t);
    }
    if constexpr (kZ) {
      start.v[0] = z;
      steps[0] = FixMul(WMul(count, g[1]), t);
    }
    SpanCore<V>(st, x, y, start, steps, count);
  }
}

}  // namespace swr
