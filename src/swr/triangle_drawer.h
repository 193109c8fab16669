// The triangle drawer of every shader variant: box and area rejection, y sort, path
// choice, gradients, three edges and the row loop.
#pragma once
#include <cstdint>

#include "swr/clipped_span.h"
#include "swr/edge_setup.h"
#include "swr/fixed_divide.h"
#include "swr/perspective_span.h"
#include "swr/rasterizer.h"

namespace swr {

// Coordinate differences of a triangle in the caller's vertex order and m = -1/area.
struct TriangleTerms {
  int32_t dx1, dx2, dy1, dy2, m;
};

// d/dx and d/dy (per pixel) of a value linear over the triangle.
inline void SlotGradient(const TriangleTerms& t, int32_t qa, int32_t qb, int32_t qc,
                         int32_t* ddx, int32_t* ddy) {
  int32_t dq1 = WSub(qa, qb), dq2 = WSub(qc, qa);
  uint64_t dxTerm = (uint64_t)((int64_t)t.dy1 * dq2) - (uint64_t)((int64_t)dq1 * t.dy2);
  uint64_t dyTerm = (uint64_t)((int64_t)dq1 * t.dx2) - (uint64_t)((int64_t)dq2 * t.dx1);
  uint64_t m = (uint64_t)(int64_t)t.m;
  *ddx = (int32_t)(uint32_t)((dxTerm * m) >> 28);
  *ddy = (int32_t)(uint32_t)((dyTerm * m) >> 28);
}

// What a triangle's rows are cut and filtered by (see RasterizerTemplateShaderBase).
struct RowClip {
  int32_t x0, x1, y0, y1, offset, mask;
};

// One row down for an edge walked by x only.
template <class E>
SWR_INLINE void EdgeStepX(E* e) {
  e->row = WAdd(e->row, 1);
  e->x = WAdd(e->x, e->xStep);
  e->error = WAdd(e->error, e->errorStep);
  if (e->error >= e->errorDenominator) {
    e->x = WAdd(e->x, 1);
    e->error = WSub(e->error, e->errorDenominator);
  }
}

// The rows of one half: l carries the values of slots F..L (slot 1 left out when
// SkipZ), r its x only; both end one row below the last row walked. Each drawn row
// goes to row(x, end, y, values) unclipped in x. Rows above the clip are walked
// without drawing; false when the clip's bottom ended the half, so nothing below it
// is drawn either.
template <int F, int L, bool SkipZ, class E, class Row>
SWR_INLINE bool HalfRows(const RowClip& clip, E* l, E* r, int32_t rows, Row&& row) {
  constexpr int S = sizeof(l->values) / sizeof(l->values[0]);
  int32_t y = l->row;
  for (; rows > 0 && y < clip.y0; --rows, y = WAdd(y, 1)) {
    EdgeStepSlots<F, L, SkipZ>(l, 1);
    EdgeStepX(r);
  }
  bool more = true;
  if (rows > WSub(clip.y1, y)) rows = WSub(clip.y1, y), more = false;
  if (rows <= 0) return more;
  // Values step by steps[0], or by steps[1] (dx more) when x carried one column more.
  const int32_t* dx = l->gradients->dx;
  uint32_t v[S], steps[2][S];
#pragma GCC unroll 10
  for (int k = F; k <= L; ++k) {
    v[k] = (uint32_t)l->values[k];
    steps[0][k] = (uint32_t)l->steps[k];
    steps[1][k] = steps[0][k] + (uint32_t)dx[k];
  }
  int32_t lx = l->x, le = l->error;
  const int32_t lxs = l->xStep, les = l->errorStep, lden = l->errorDenominator;
  int32_t rx = r->x, re = r->error;
  const int32_t rxs = r->xStep, res = r->errorStep, rden = r->errorDenominator;
  uint32_t filter = (uint32_t)WAdd(y, clip.offset);
  const uint32_t mask = (uint32_t)clip.mask;
  const int32_t last = WAdd(y, rows);
  for (;;) {
    if ((filter & mask) == 0) row(lx, clip.x1 < rx ? clip.x1 : rx, y, (const int32_t*)v);
    y = WAdd(y, 1);
    ++filter;
    // The carries follow no pattern a branch predictor could learn: they index and
    // mask instead of branching.
    le = WAdd(le, les);
    const int32_t lc = le >= lden;
    lx = WAdd(WAdd(lx, lxs), lc);
    le = WSub(le, lden & -lc);
    const uint32_t* step = steps[lc];
#pragma GCC unroll 10
    for (int k = F; k <= L; ++k)
      if (!(SkipZ && k == 1)) v[k] += step[k];
    re = WAdd(re, res);
    const int32_t rc = re >= rden;
    rx = WAdd(WAdd(rx, rxs), rc);
    re = WSub(re, rden & -rc);
    if (y == last) break;
  }
  l->row = r->row = y;
  l->x = lx, l->error = le;
  r->x = rx, r->error = re;
#pragma GCC unroll 10
  for (int k = F; k <= L; ++k)
    if (!(SkipZ && k == 1)) l->values[k] = (int32_t)v[k];
  return more;
}

// Whether each row's span is a call of its own. On x86 the span is inlined into the
// row loop; the console's thirteen registers cannot hold the row loop's state and the
// pixel loop's both, and its spills cost more than the call.
#if defined(__arm__)
constexpr bool kRowCalls = true;
#else
constexpr bool kRowCalls = false;
#endif

template <class V>
SWR_NOINLINE void AffineRowCall(const RenderState& st, const Pow2Texels& tx, int32_t x,
                                int32_t end, int32_t y, const int32_t* v, const int32_t* dx,
                                int32_t clipX0) {
  AffineRow<V, true>(st, tx, x, end, y, v, dx, clipX0);
}

template <class V>
SWR_NOINLINE void PerspectiveRowCall(const RenderState& st, const Pow2Texels& tx,
                                     const PieceSteps& ps, int32_t x, int32_t end, int32_t y,
                                     const int32_t* v, const int32_t* g, int32_t clipX0) {
  PerspectiveRow<V>(st, tx, ps, x, end, y, v, g, clipX0);
}

// The rows of one affine half. Out of line: one copy for both halves.
template <class V>
SWR_NOINLINE bool AffineHalf(const RenderState& st, const Pow2Texels& tx, const RowClip& clip,
                             EdgeWalker* l, EdgeWalker* r, int32_t rows) {
  const int32_t* dx = l->gradients->dx;
  return HalfRows<V::kFirst, V::kCount, false>(
      clip, l, r, rows,
      [&](int32_t x, int32_t end, int32_t y, const int32_t* v) SWR_LAMBDA_INLINE {
        if constexpr (kRowCalls) AffineRowCall<V>(st, tx, x, end, y, v, dx, clip.x0);
        else AffineRow<V, true>(st, tx, x, end, y, v, dx, clip.x0);
      });
}

// The rows of one perspective half, each in exact pieces (see PerspectiveRow).
template <class V>
SWR_NOINLINE bool PerspectiveHalf(const RenderState& st, const Pow2Texels& tx,
                                  const RowClip& clip, EdgeWalkerPersp* l, EdgeWalkerPersp* r,
                                  int32_t rows) {
  constexpr bool kWhite = V::R::kWhite;
  constexpr int F = kWhite ? 1 : 0, L = kWhite ? (V::kZ ? 1 : 0) : 1 + V::kCount;
  const int32_t* g = l->gradients->dx;
  const PieceSteps ps(g);
  return HalfRows<F, L, !kWhite && !V::kZ>(
      clip, l, r, rows,
      [&](int32_t x, int32_t end, int32_t y, const int32_t* v) SWR_LAMBDA_INLINE {
        if constexpr (kRowCalls) PerspectiveRowCall<V>(st, tx, ps, x, end, y, v, g, clip.x0);
        else PerspectiveRow<V>(st, tx, ps, x, end, y, v, g, clip.x0);
      });
}

// A triangle's three edges from its top vertex down: the left ones carry the values
// (setUp), the right one walks x alone.
template <class E, class G, class SetUp>
SWR_INLINE void SetUpEdges(bool middleLeft, E* upper, E* lng, E* lower, const G* g,
                           const PipelineVertex* top, const PipelineVertex* mid,
                           const PipelineVertex* bot, bool near, SetUp setUp) {
  if (middleLeft) {
    setUp(upper, top, mid);
    EdgeInitPosition(lng, g, top, bot, near);
    setUp(lower, mid, bot);
  } else {
    EdgeInitPosition(upper, g, top, mid, near);
    setUp(lng, top, bot);
    EdgeInitPosition(lower, g, mid, bot, near);
  }
}

// The upper half between the upper and long edges, then the lower half between the
// lower and long ones, unless the first half says to stop.
template <class E, class Half>
SWR_INLINE void DrawHalves(bool middleLeft, E* upper, E* lng, E* lower, Half half) {
  E* left = middleLeft ? upper : lng;
  E* right = middleLeft ? lng : upper;
  if (!half(left, right, upper->rowsLeft)) return;
  if (middleLeft) left = lower;
  else right = lower;
  half(left, right, lower->rowsLeft);
}

template <class V>
void RasterizerSubdivAffine::DrawTriangleT(const PipelineVertex* a, const PipelineVertex* b,
                                           const PipelineVertex* c) {
  typedef typename V::R R;
  constexpr bool kNoValues = R::kWhite && !V::kZ;
  int32_t lx = a->x < b->x ? a->x : b->x, hx = a->x < b->x ? b->x : a->x;
  int32_t ly = a->y < b->y ? a->y : b->y, hy = a->y < b->y ? b->y : a->y;
  lx = c->x < lx ? c->x : lx, hx = c->x > hx ? c->x : hx;
  ly = c->y < ly ? c->y : ly, hy = c->y > hy ? c->y : hy;
  int32_t minX = lx >> 4, maxX = hx >> 4, minY = ly >> 4, maxY = hy >> 4;
  if (minX >= clipX1 || minY >= clipY1 || maxX < clipX0 || maxY < clipY0) return;
  // Every coordinate within +-2^14: the edges' set-up takes its one-divide form.
  const bool near = ((uint32_t)WAdd(lx, 0x4000) | (uint32_t)WAdd(hx, 0x4000) |
                     (uint32_t)WAdd(ly, 0x4000) | (uint32_t)WAdd(hy, 0x4000)) < 0x8000;

  TriangleTerms t;
  t.dx1 = WSub(a->x, b->x);
  t.dx2 = WSub(c->x, a->x);
  t.dy1 = WSub(a->y, b->y);
  t.dy2 = WSub(c->y, a->y);
  int32_t area = WSub(WMul(t.dx1, t.dy2), WMul(t.dx2, t.dy1));
  if (area <= 15) return;
  t.m = 0;
  if constexpr (!kNoValues) t.m = -FixedReciprocal(area);

  // Sort by y; middleLeft when (top, middle, bottom) is a rotation of (a, b, c).
  const PipelineVertex *top, *mid, *bot;
  bool middleLeft;
  if (a->y < b->y) {
    if (a->y < c->y) {
      if (b->y < c->y) top = a, mid = b, bot = c, middleLeft = true;
      else top = a, mid = c, bot = b, middleLeft = false;
    } else {
      top = c, mid = a, bot = b, middleLeft = true;
    }
  } else if (b->y < c->y) {
    if (a->y < c->y) top = b, mid = a, bot = c, middleLeft = false;
    else top = b, mid = c, bot = a, middleLeft = true;
  } else {
    top = c, mid = b, bot = a, middleLeft = false;
  }

  const int32_t x0 = clipX0, x1 = clipX1, y0 = clipY0, y1 = clipY1;
  const int32_t off = scanlineOffset, mask = scanlineMask;
  const RenderState& st = state;
  bool persp = perspective && (maxX - minX > affineMaxWidth || maxY - minY > affineMaxHeight);
  if (!persp) {
    AffineGradients g;
    if constexpr (kNoValues) g = AffineGradients{};  // never read
    if constexpr (V::kZ) SlotGradient(t, a->z, b->z, c->z, &g.dx[0], &g.dy[0]);
    for (int k = 0; k < V::kCount; ++k)
      SlotGradient(t, a->interpolants[k], b->interpolants[k], c->interpolants[k], &g.dx[1 + k],
                   &g.dy[1 + k]);
    EdgeWalker upper, lng, lower;
    // Values are read from the left edges only; the right ones walk x. Colour slots
    // travel times their scale (wrapping products are linear), so the rows need not
    // scale them.
    SetUpEdges(middleLeft, &upper, &lng, &lower, &g, top, mid, bot, near,
               [&](EdgeWalker* e, const PipelineVertex* from, const PipelineVertex* to)
                   SWR_LAMBDA_INLINE { EdgeSetUp<V, true>(e, &g, from, to, near); });
    if constexpr (R::kCol)
      for (int k = 0; k < 3; ++k)
        g.dx[R::kR + k] = WMul(g.dx[R::kR + k], (int32_t)ColourScale<R>(k));
    const Pow2Texels tx(st);
    const RowClip clip = {x0, x1, y0, y1, off, mask};
    DrawHalves(middleLeft, &upper, &lng, &lower,
               [&](EdgeWalker* l, EdgeWalker* r, int32_t rows) SWR_LAMBDA_INLINE {
                 return AffineHalf<V>(st, tx, clip, l, r, rows);
               });
  } else {
    PerspectiveGradients g;
    if constexpr (kNoValues) g = PerspectiveGradients{};  // never read
    if constexpr (V::kZ) SlotGradient(t, a->z, b->z, c->z, &g.dx[1], &g.dy[1]);
    if constexpr (!R::kWhite) {
      int32_t ra = FixedReciprocal(a->w), rb = FixedReciprocal(b->w), rc = FixedReciprocal(c->w);
      SlotGradient(t, ra, rb, rc, &g.dx[0], &g.dy[0]);
      for (int k = 0; k < V::kCount; ++k)
        SlotGradient(t, FixMul(a->interpolants[k], ra), FixMul(b->interpolants[k], rb),
                     FixMul(c->interpolants[k], rc), &g.dx[2 + k], &g.dy[2 + k]);
    }
    EdgeWalkerPersp upper, lng, lower;
    SetUpEdges(middleLeft, &upper, &lng, &lower, &g, top, mid, bot, near,
               [&](EdgeWalkerPersp* e, const PipelineVertex* from, const PipelineVertex* to)
                   SWR_LAMBDA_INLINE { EdgeSetUpPersp<V>(e, &g, from, to, near); });
    const Pow2Texels tx(st);
    const RowClip clip = {x0, x1, y0, y1, off, mask};
    DrawHalves(middleLeft, &upper, &lng, &lower,
               [&](EdgeWalkerPersp* l, EdgeWalkerPersp* r, int32_t rows) SWR_LAMBDA_INLINE {
                 return PerspectiveHalf<V>(st, tx, clip, l, r, rows);
               });
  }
}

}  // namespace swr
