// Clip space to 28.4 screen positions and depth, once per vertex and flush.
#include <cstring>

#include "gl/vertex_pipeline.h"

namespace {

// x/w and y/w stay within this (16.16) for any vertex that passed clipping; a
// wrapped clip test or a w of 0..3 could give far more.
const int32_t kNdcLimit = 0x20000;

inline int32_t Mul16(int32_t a, int32_t b) { return Shift16(Product64(a, b)); }

inline int32_t ScaleByReciprocal(int32_t v, int32_t r) {
  int32_t s = Mul16(v, r);
  // One unsigned test for the usual in-range value.
  if ((uint32_t)s + (uint32_t)kNdcLimit <= 2u * (uint32_t)kNdcLimit) return s;
  return s > 0 ? kNdcLimit : -kNdcLimit;
}

}  // namespace

inline void VertexPipeline::Project(PipelineVertex& v) const {
  const int32_t w4 = v.w >> 2;
  // A w4 of 0 gives -1 (2^30 / -2^30). Within 32 bits (|r| <= 2^30), so each
  // product below is one 32 x 32 multiply.
  const int32_t r = w4 == 0 ? -1 : 0x40000000 / w4;
  const int32_t x = ScaleByReciprocal(v.x, r);
  const int32_t y = ScaleByReciprocal(v.y, r);
  const int32_t z = Mul16(v.z, r);
  v.x = (int32_t)((uint32_t)centreX + (uint32_t)halfWidth * (uint32_t)x) >> 12;
  v.y = (int32_t)((uint32_t)centreY - (uint32_t)halfHeight * (uint32_t)y) >> 12;
  v.z = (int32_t)((uint32_t)depthMid + (uint32_t)Mul16(z, depthHalfRange));
}

void VertexPipeline::ProjectVertices() {
  std::memset(projected, 0, vertexCount);
  for (uint32_t k = 0; k < indexCount; ++k) {
    const uint32_t n = queue[k];
    if (n == kRemoved || projected[n]) continue;
    projected[n] = 1;
    Project(vertices[n]);
  }
}

void VertexPipeline::ProjectAll() {
  for (uint32_t n = 0; n < vertexCount; ++n) Project(vertices[n]);
}
