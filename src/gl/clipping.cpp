// Clipping against the view volume -w <= x, y, z <= w (16.16). Triangles are clipped
// polygon-wise boundary by boundary and fanned back into triangles; lines are cut at
// both ends; points outside are dropped. Edge fractions are 8.24.
#include "gl/vertex_pipeline.h"

namespace {

const int32_t kOne824 = 0x1000000;

// Distance of v to boundary b (inside when >= 0), 32-bit wrapping; bit b of the
// outcode is set when it is negative.
inline int32_t Distance(const PipelineVertex& v, int b) {
  uint32_t w = (uint32_t)v.w;
  switch (b) {
    case 0: return (int32_t)(w - (uint32_t)v.x);
    case 1: return (int32_t)(w + (uint32_t)v.x);
    case 2: return (int32_t)(w - (uint32_t)v.y);
    case 3: return (int32_t)(w + (uint32_t)v.y);
    case 4: return (int32_t)(w - (uint32_t)v.z);
    default: return (int32_t)(w + (uint32_t)v.z);
  }
}

inline uint32_t Outcode(const PipelineVertex& v) {
  uint32_t w = (uint32_t)v.w, x = (uint32_t)v.x, y = (uint32_t)v.y, z = (uint32_t)v.z;
  return ((w - x) >> 31) | (((w + x) >> 31) << 1) | (((w - y) >> 31) << 2) |
         (((w + y) >> 31) << 3) | (((w - z) >> 31) << 4) | (((w + z) >> 31) << 5);
}

// Fraction da / (da - db) of an edge whose ends lie on opposite sides (da < 0 <= db or
// the reverse), in 8.24, kept within 0 .. 1.0 so a new vertex lies on the edge it cuts.
// The division is exact: a 16.16 reciprocal of a long edge's distance has too few bits
// and would put the cut visibly off the boundary.
inline int32_t Fraction(int32_t da, int32_t db) {
  int64_t D = (int64_t)da - db;
  if (D == 0) return 0;
  int64_t t = (int64_t)da * kOne824 / D;
  return t < 0 ? 0 : t > kOne824 ? kOne824 : (int32_t)t;
}

inline int32_t Lerp(int32_t a, int32_t b, int32_t t) {
  int32_t diff = (int32_t)((uint32_t)b - (uint32_t)a);
  return (int32_t)((uint32_t)a + (uint32_t)(uint64_t)(((int64_t)diff * t) >> 24));
}

}  // namespace

uint32_t VertexPipeline::ClipEdgeVertex(int32_t t, uint32_t from, uint32_t to) {
  if (vertexCount >= kMaxVertices) return kRemoved;
  uint32_t n = vertexCount++;
  const PipelineVertex& a = vertices[from];
  const PipelineVertex& b = vertices[to];
  PipelineVertex& o = vertices[n];
  o.x = Lerp(a.x, b.x, t);
  o.y = Lerp(a.y, b.y, t);
  o.z = Lerp(a.z, b.z, t);
  o.w = Lerp(a.w, b.w, t);
  uint32_t count = Interpolants();
  for (uint32_t i = 0; i < count; ++i)
    o.interpolants[i] = Lerp(a.interpolants[i], b.interpolants[i], t);
  return n;
}

bool VertexPipeline::ClipTriangles() {
  if (vertexCount == 0) return false;
  // One pass of sign bits decides the common case of everything inside.
  // The stage already tested the vertices it made (checkedFrom .. checkedTo - 1).
  uint32_t negative = 0, from = vertexCount, to = vertexCount;
  if (checkedFrom <= checkedTo && checkedTo <= vertexCount) {
    from = checkedFrom;
    to = checkedTo;
    negative = checkedSigns;
  }
  checkedFrom = checkedTo = checkedSigns = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    if (i == from) i = to;
    if (i == vertexCount) break;
    const PipelineVertex& v = vertices[i];
    uint32_t w = (uint32_t)v.w, x = (uint32_t)v.x, y = (uint32_t)v.y, z = (uint32_t)v.z;
    negative |= (w - x) | (w + x) | (w - y) | (w + y) | (w - z) | (w + z);
  }
  if (!(negative >> 31)) return false;
  uint32_t all = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) all |= Outcode(vertices[i]);

  uint32_t lists[2][kPolygonMax + 1];
  const uint32_t start = indexCount;
  for (uint32_t k = 0; k + 3 <= start; k += 3) {
    uint32_t* p = lists[0];
    uint32_t* q = lists[1];
    int n = 3;
    p[0] = queue[k];
    p[1] = queue[k + 1];
    p[2] = queue[k + 2];
    queue[k] = queue[k + 1] = queue[k + 2] = kRemoved;
    if (p[0] >= vertexCount || p[1] >= vertexCount || p[2] >= vertexCount) continue;
    bool dropped = false;
    for (int b = 0; b < 6 && !dropped; ++b) {
      if (!(all & (1u << b))) continue;
      p[n] = p[0];
      int m = 0;
      int32_t dNext = Distance(vertices[p[0]], b);
      for (int i = 0; i < n && !dropped; ++i) {
        int32_t dCur = dNext;
        dNext = Distance(vertices[p[i + 1]], b);
        if (dCur >= 0) {
          if (m == kPolygonMax) { dropped = true; break; }
          q[m++] = p[i];
        }
        // New corners only where the edge really crosses: an end lying on the boundary
        // is kept as it is.
        uint32_t nv = kRemoved;
        if (dCur > 0 && dNext < 0) {
          nv = ClipEdgeVertex(Fraction(dNext, dCur), p[i + 1], p[i]);
        } else if (dCur < 0 && dNext > 0) {
          nv = ClipEdgeVertex(Fraction(dCur, dNext), p[i], p[i + 1]);
        } else {
          continue;
        }
        if (nv == kRemoved || m == kPolygonMax) { dropped = true; break; }
        q[m++] = nv;
      }
      if (dropped || m <= 2) { dropped = true; break; }
      uint32_t* swap = p;
      p = q;
      q = swap;
      n = m;
    }
    if (dropped) continue;
    queue[k] = p[0];
    queue[k + 1] = p[1];
    queue[k + 2] = p[2];
    for (int j = 2; j + 1 < n; ++j) {
      if (indexCount + 3 > kQueueSize) break;  // the rest of the fan is dropped
      queue[indexCount++] = p[0];
      queue[indexCount++] = p[j];
      queue[indexCount++] = p[j + 1];
    }
  }
  return true;
}

void VertexPipeline::ClipLines() {
  if (vertexCount == 0) return;
  uint32_t all = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) all |= outcodes[i] = (uint8_t)Outcode(vertices[i]);
  if (all == 0 || indexCount == 0) return;
  const uint32_t start = indexCount;
  for (uint32_t k = 0; k + 2 <= start; k += 2) {
    uint32_t i0 = queue[k], i1 = queue[k + 1];
    queue[k] = queue[k + 1] = kRemoved;
    if (i0 >= vertexCount || i1 >= vertexCount) continue;
    int32_t cut0 = 0, cut1 = 0;
    bool dropped = false;
    for (int b = 0; b < 6 && !dropped; ++b) {
      if (!(all & (1u << b))) continue;
      int32_t d0 = Distance(vertices[i0], b), d1 = Distance(vertices[i1], b);
      if (d0 < 0 && d1 < 0) {
        dropped = true;
      } else if (d0 >= 0 && d1 < 0) {
        int32_t t = Fraction(d1, d0);
        if (t > cut1) {
          cut1 = t;
          dropped = cut0 + cut1 > 0xFFFFFF;
        }
      } else if (d0 < 0 && d1 >= 0) {
        int32_t t = Fraction(d0, d1);
        if (t > cut0) {
          cut0 = t;
          dropped = cut0 + cut1 > 0xFFFFFF;
        }
      }
    }
    if (dropped) continue;
    uint32_t a = i0, b = i1;
    if (outcodes[i0]) a = ClipEdgeVertex(cut0, i0, i1);
    if (outcodes[i1]) b = ClipEdgeVertex(cut1, i1, i0);
    if (a == kRemoved || b == kRemoved) continue;
    queue[k] = a;
    queue[k + 1] = b;
  }
}

void VertexPipeline::ComputeOutcodes() {
  if (vertexCount == 0) return;
  uint32_t all = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) all |= outcodes[i] = (uint8_t)Outcode(vertices[i]);
  if (all == 0 || indexCount == 0) return;
  for (uint32_t k = 0; k < indexCount; ++k)
    if (queue[k] < vertexCount && outcodes[queue[k]]) queue[k] = kRemoved;
}
