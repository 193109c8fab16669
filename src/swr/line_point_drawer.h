// Lines (a floor-stepping DDA, b's pixel drawn and a's not) and single-pixel points.
#pragma once
#include <cstdint>

#include "swr/fixed_divide.h"
#include "swr/rasterizer.h"
#include "swr/span_core.h"

namespace swr {

template <class V>
void RasterizerSubdivAffine::DrawLineT(const PipelineVertex* a, const PipelineVertex* b) {
  // Positions are in sixteenths of a pixel, so the shift gives whole pixels.
  int32_t xa = a->x >> 4, ya = a->y >> 4, xb = b->x >> 4, yb = b->y >> 4;
  int32_t dx = xb - xa, dy = yb - ya;  // within 29 bits: no overflow
  if (dx == 0 && dy == 0) return;
  int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx > ady;
  const int32_t n = xMajor ? adx : ady;
  const int32_t s = (xMajor ? dx : dy) > 0 ? 1 : -1;
  int32_t major = xMajor ? xa : ya, minor = xMajor ? ya : xa;
  int32_t q, r, e = 0;
  // The minor axis moves q plus r/n per major step. For dx 5, dy 2: q 0, r 2, and e runs 2, 4, 1,
  // 3, 0, carrying on steps 3 and 5, so y rises by exactly 2.
  FloorDivMod(xMajor ? dy : dx, n, &q, &r);

  // Shaded values in span slot order: z (depth variants), then the interpolants.
  constexpr int F = V::kFirst, L = V::kCount;
  SpanValues sv = {};
  int32_t vq[9] = {}, vr[9] = {}, ve[9] = {};
  for (int k = F; k <= L; ++k) {
    int32_t va = k == 0 ? a->z : a->interpolants[k - 1];
    int32_t vb = k == 0 ? b->z : b->interpolants[k - 1];
    sv.v[k] = va;
    // Each value uses the same quotient-and-error walk, so after n steps it lands exactly on b's
    // value.
    FloorDivMod(WSub(vb, va), n, &vq[k], &vr[k]);
  }
  // The step comes before the plot, so a's pixel is never drawn and the last pixel plotted is b's.
  for (int32_t step = 0; step < n; ++step) {
    major += s;
    e += r;
    minor += q;
    if (e >= n) {
      minor += 1;
      e -= n;
    }
    for (int k = F; k <= L; ++k) {
      ve[k] += vr[k];
      sv.v[k] = WAdd(sv.v[k], vq[k]);
      if (ve[k] >= n) {
        sv.v[k] = WAdd(sv.v[k], 1);
        ve[k] -= n;
      }
    }
    int32_t x = xMajor ? major : minor, y = xMajor ? minor : major;
    // The scanline mask skips the rows it excludes, and each pixel is clipped on its own.
    if ((WAdd(y, scanlineOffset) & scanlineMask) == 0 && x >= clipX0 && x < clipX1 &&
        y >= clipY0 && y < clipY1)
      SpanCore<V>(state, x, y, sv, sv.v, 1);
  }
}

template <class V>
void RasterizerSubdivAffine::DrawPointT(const PipelineVertex* v) {
  int32_t x = v->x >> 4, y = v->y >> 4;
  if (x < clipX0 || x >= clipX1 || y < clipY0 || y >= clipY1) return;
  // A point uses the same row mask as lines.
  if ((WAdd(y, scanlineOffset) & scanlineMask) != 0) return;
  SpanValues sv = {};
  if constexpr (V::kZ) sv.v[0] = v->z;
  for (int k = 0; k < V::kCount; ++k) sv.v[1 + k] = v->interpolants[k];
  SpanCore<V>(state, x, y, sv, sv.v, 1);
}

}  // namespace swr
