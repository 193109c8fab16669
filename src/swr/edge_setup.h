// Edge set-up (affine and perspective form) and the one-row edge step.
#pragma once
#include <cstdint>

#include "swr/edge_walker.h"
#include "swr/fixed_divide.h"
#include "swr/pipeline_vertex.h"
#include "swr/shader_variant.h"
#include "swr/span_core.h"

namespace swr {

// Row, rows left and the exact x walk of an edge from t to b (t not below b).
// Returns false when the edge crosses no row centre. near: every coordinate of the
// triangle lies within +-2^14 (1024 pixels), so no product below wraps and one divide
// gives both walks (below); otherwise two divides of the wrapped terms.
template <class E, class G>
inline bool EdgeInitPosition(E* e, const G* g, const PipelineVertex* t, const PipelineVertex* b,
                             bool near = false) {
  e->row = WAdd(t->y, 15) >> 4;
  e->gradients = g;
  e->rowsLeft = WSub(WAdd(b->y, 15) >> 4, e->row);
  if (e->rowsLeft == 0) return false;
  int32_t dy = WSub(b->y, t->y), dx = WSub(b->x, t->x);
  int32_t den = WMul(16, dy);
  e->errorDenominator = den;
  if (near) {
    // dx = xStep dy + e1 with 0 <= e1 < dy. With oy = 16 row - t.y in 0..15 the start's
    // numerator dx oy + dy (t.x + 16) - 1 is dy A + e1 oy - 1, A = xStep oy + t.x + 16:
    // a = floor(A / 16) and C = dy (A mod 16) + e1 oy - 1 in -1 .. 2 den leave at most
    // one den to carry either way.
    int32_t e1;
    FloorDivMod(dx, dy, &e->xStep, &e1);
    e->errorStep = 16 * e1;
    int32_t oy = 16 * e->row - t->y;
    int32_t A = e->xStep * oy + t->x + 16;
    int32_t C = dy * (A & 15) + e1 * oy - 1;
    int32_t k = (C >= den) - (C < 0);
    e->x = (A >> 4) + k;
    e->error = C - k * den;
    return true;
  }
  int32_t num = WSub(WSub(WAdd(WMul(WMul(e->row, 16), dx), WMul(dy, WAdd(t->x, 16))), 1),
                     WMul(t->y, dx));
  FloorDivMod(num, den, &e->x, &e->error);
  FloorDivMod(WMul(16, dx), den, &e->xStep, &e->errorStep);
  return true;
}

// Value and per-row step of slot k, starting from value v0 at the top vertex.
template <class E, class G>
inline void EdgeInitSlot(E* e, const G* g, int k, int32_t v0, int32_t ox, int32_t oy) {
  e->values[k] = WAdd(WAdd(v0, WMul(g->dx[k], ox) >> 4), WMul(g->dy[k], oy) >> 4);
  e->steps[k] = WAdd(g->dy[k], WMul(e->xStep, g->dx[k]));
}

// Affine form: slot 0 z (depth variants), slot 1 + k interpolant k. With Prescaled,
// colour rows' colour values and steps come out times their ColourScale (g unscaled).
// near as for EdgeInitPosition.
template <class V, bool Prescaled = false>
EdgeWalker* EdgeSetUp(EdgeWalker* e, const AffineGradients* g, const PipelineVertex* t,
                      const PipelineVertex* b, bool near) {
  if (!EdgeInitPosition(e, g, t, b, near)) return e;
  int32_t ox = WSub(WMul(16, e->x), t->x), oy = WSub(WMul(16, e->row), t->y);
  if constexpr (V::kZ) EdgeInitSlot(e, g, 0, t->z, ox, oy);
  for (int k = 0; k < V::kCount; ++k) EdgeInitSlot(e, g, 1 + k, t->interpolants[k], ox, oy);
  if constexpr (Prescaled && V::R::kCol) {
    for (int k = 0; k < 3; ++k) {
      const int32_t f = (int32_t)ColourScale<typename V::R>(k);
      e->values[V::R::kR + k] = WMul(e->values[V::R::kR + k], f);
      e->steps[V::R::kR + k] = WMul(e->steps[V::R::kR + k], f);
    }
  }
  return e;
}

template <class V, bool Prescaled = false>
EdgeWalker* EdgeInit(EdgeWalker* e, const AffineGradients* g, const PipelineVertex* t,
                     const PipelineVertex* b) {
  return EdgeSetUp<V, Prescaled>(e, g, t, b, false);
}

// Perspective form: slot 0 1/w, slot 1 z, slot 2 + k interpolant k times 1/w.
// White carries z only and takes no reciprocal.
// near as for EdgeInitPosition.
template <class V>
EdgeWalkerPersp* EdgeSetUpPersp(EdgeWalkerPersp* e, const PerspectiveGradients* g,
                                const PipelineVertex* t, const PipelineVertex* b, bool near) {
  if (!EdgeInitPosition(e, g, t, b, near)) return e;
  int32_t ox = WSub(WMul(16, e->x), t->x), oy = WSub(WMul(16, e->row), t->y);
  int32_t q = 0;
  if constexpr (!V::R::kWhite) {
    q = FixedReciprocal(t->w);
    EdgeInitSlot(e, g, 0, q, ox, oy);
  }
  if constexpr (V::kZ) EdgeInitSlot(e, g, 1, t->z, ox, oy);
  for (int k = 0; k < V::kCount; ++k)
    EdgeInitSlot(e, g, 2 + k, FixMul(t->interpolants[k], q), ox, oy);
  return e;
}

template <class V>
EdgeWalkerPersp* EdgeInitPersp(EdgeWalkerPersp* e, const PerspectiveGradients* g,
                               const PipelineVertex* t, const PipelineVertex* b) {
  return EdgeSetUpPersp<V>(e, g, t, b, false);
}

// One row down. With withValues, slots First..Last advance too (slot 1 left out when
// SkipZ).
template <int First, int Last, bool SkipZ, class E>
SWR_INLINE void EdgeStepSlots(E* e, int32_t withValues) {
  e->row = WAdd(e->row, 1);
  e->rowsLeft = WSub(e->rowsLeft, 1);
  e->x = WAdd(e->x, e->xStep);
  e->error = WAdd(e->error, e->errorStep);
  const bool carry = e->error >= e->errorDenominator;
  if (carry) {
    e->x = WAdd(e->x, 1);
    e->error = WSub(e->error, e->errorDenominator);
  }
  if (withValues) {
    const int32_t* dx = e->gradients->dx;
#pragma GCC unroll 10
    for (int k = First; k <= Last; ++k)
      if (!(SkipZ && k == 1))
        e->values[k] = WAdd(WAdd(e->values[k], e->steps[k]), carry ? dx[k] : 0);
  }
}

// Perspective edge step: slot 0, slot 1 with depth, slots 2 .. 1 + count.
template <class V>
void EdgeStep(EdgeWalkerPersp* e, int32_t withValues) {
  if constexpr (V::R::kWhite)
    EdgeStepSlots<1, V::kZ ? 1 : 0, false>(e, withValues);
  else
    EdgeStepSlots<0, 1 + V::kCount, !V::kZ>(e, withValues);
}

// Affine edge step, used inline by the drawers: slots kFirst .. count.
template <class V>
SWR_INLINE void EdgeStepAffine(EdgeWalker* e, int32_t withValues) {
  EdgeStepSlots<V::kFirst, V::kCount, false>(e, withValues);
}

}  // namespace swr
