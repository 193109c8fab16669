// One affine triangle row between two edges, cut to the clip columns.
#pragma once
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/fixed_divide.h"
#include "swr/span_core.h"

namespace swr {

// The row from column x to end (exclusive) of row y; values v (slots kFirst..kCount)
// with steps dx are at column x, which may lie left of clipX0. With Prescaled the
// colour slots come already times the colour scale; tx is the texture's
// shift-and-mask form, made once a triangle.
template <class V, bool Prescaled>
SWR_INLINE void AffineRow(const RenderState& st, const Pow2Texels& tx, int32_t x, int32_t end,
                          int32_t y, const int32_t* v, const int32_t* dx, int32_t clipX0) {
  SpanValues sv;
#pragma GCC unroll 9
  for (int k = V::kFirst; k <= V::kCount; ++k) sv.v[k] = v[k];
  if (x < clipX0) {
    int32_t skip = WSub(clipX0, x);
#pragma GCC unroll 9
    for (int k = V::kFirst; k <= V::kCount; ++k) sv.v[k] = WAdd(sv.v[k], WMul(dx[k], skip));
    x = clipX0;
  }
  SpanFill<V, Prescaled>(st, tx, x, y, sv, dx, WSub(end, x));
}

// AffineRow between two edges, as a call of its own: inlined into the row loop, the
// pixel loop runs short of registers.
template <class V, bool Prescaled = false>
SWR_NOINLINE void ClippedRow(const RenderState& st, const Pow2Texels& tx, const EdgeWalker* left,
                             const EdgeWalker* right, int32_t clipX0, int32_t clipX1) {
  int32_t end = clipX1 < right->x ? clipX1 : right->x;
  AffineRow<V, Prescaled>(st, tx, left->x, end, left->row, left->values, left->gradients->dx,
                          clipX0);
}

template <class V, bool Prescaled = false>
void ClippedSpan(const RenderState& st, const EdgeWalker* left, const EdgeWalker* right,
                 int32_t clipX0, int32_t clipX1) {
  ClippedRow<V, Prescaled>(st, Pow2Texels(st), left, right, clipX0, clipX1);
}

}  // namespace swr
