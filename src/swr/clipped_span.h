// One affine triangle row between two edges, cut to the clip columns.
#pragma once
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/fixed_divide.h"
#include "swr/span_core.h"

namespace swr {

// With Prescaled the edges carry colour slots already times the colour scale; tx is
// the texture's shift-and-mask form, made once a triangle.
// Kept out of line: inlined into the row loop, the pixel loop runs short of registers.
template <class V, bool Prescaled = false>
SWR_NOINLINE void ClippedRow(const RenderState& st, const Pow2Texels& tx, const EdgeWalker* left,
                             const EdgeWalker* right, int32_t clipX0, int32_t clipX1) {
  int32_t end = clipX1 < right->x ? clipX1 : right->x;
  int32_t count = WSub(end, left->x);
  if (count <= 0) return;
  const int32_t* dx = left->gradients->dx;
  SpanValues sv = {};
  for (int k = V::kFirst; k <= V::kCount; ++k) sv.v[k] = left->values[k];
  int32_t x = left->x;
  if (x < clipX0) {
    int32_t skip = WSub(clipX0, x);
    for (int k = V::kFirst; k <= V::kCount; ++k) sv.v[k] = WAdd(sv.v[k], WMul(dx[k], skip));
    x = clipX0;
    count = WSub(end, clipX0);
  }
  SpanFill<V, Prescaled>(st, tx, x, left->row, sv, dx, count);
}

template <class V, bool Prescaled = false>
void ClippedSpan(const RenderState& st, const EdgeWalker* left, const EdgeWalker* right,
                 int32_t clipX0, int32_t clipX1) {
  ClippedRow<V, Prescaled>(st, Pow2Texels(st), left, right, clipX0, clipX1);
}

}  // namespace swr
