/*
 * Runs the vertex pipeline's drawing and flushing. Draw sets the mode and its flush size, then
 * calls the bound vertex stage. The stage fills the vertex buffer and the queue, and calls
 * FlushPrimitives whenever a batch is full and again at the end. Each flush clips the queued
 * primitives, projects their vertices and hands them to the rasterizer, then empties the queue.
 * Triangles are culled by winding on the way.
 */
#include "gl/vertex_pipeline.h"

void VertexPipeline::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  halfWidth = w / 2;
  halfHeight = h / 2;
  // For x 0 and w 320: halfWidth is 160 and centreX is 160 << 16 = 0xA00000.
  centreX = (int32_t)(((uint32_t)x + (uint32_t)(w / 2)) << 16);
  centreY = (int32_t)(((uint32_t)y + (uint32_t)(h / 2)) << 16);
}

void VertexPipeline::SetDepthRange(int32_t nearValue, int32_t farValue) {
  // With the default range 0 .. 0x3FFFFFFE, both values come to 0x1FFFFFFF, which matches the
  // field defaults.
  depthMid = (int32_t)(((int64_t)farValue + nearValue) / 2);
  depthHalfRange = (int32_t)(((int64_t)farValue - nearValue) / 2);
}

void VertexPipeline::SetVertexStream(uint32_t slot, uint32_t stride, const void* data) {
  if (slot >= kStreamCount) return;
  streams[slot].stride = stride;
  streams[slot].data = (const uint8_t*)data;
}

void VertexPipeline::Draw(uint32_t newMode, uint32_t count, const uint32_t* indices) {
  mode = newMode;
  flushAt = newMode == kTriangles ? kTriangleFlush : newMode == kLines ? kLineFlush : kPointFlush;
  // The stages rely on room for a whole batch; whatever an earlier mode left queued
  // would also be read as the new kind.
  if (indexCount >= flushAt || vertexCount > kMaxVertices - flushAt) indexCount = vertexCount = 0;
  // Null indices still run the stage with a count of 0, so it does its final flush.
  if (vertexStage) vertexStage(this, indices ? count : 0, indices);
}

void VertexPipeline::DrawIndexedTriangles(uint32_t count, const uint32_t* indices) {
  Draw(kTriangles, count, indices);
}

void VertexPipeline::DrawIndexedLines(uint32_t count, const uint32_t* indices) {
  Draw(kLines, count, indices);
}

void VertexPipeline::DrawIndexedPoints(uint32_t count, const uint32_t* indices) {
  Draw(kPoints, count, indices);
}

void VertexPipeline::FlushPrimitives() {
  switch (mode) {
    case kTriangles: FlushTriangles(); break;
    case kLines: FlushLines(); break;
    case kPoints: FlushPoints(); break;
    default: break;
  }
  // The signs from SetCheckedSigns cover a single flush only. Clearing them here stops the next
  // flush from trusting them.
  checkedFrom = checkedTo = checkedSigns = 0;
}

uint32_t VertexPipeline::Interpolants() const {
  uint32_t n = interpolantCount ? interpolantCount() : 0;
  // No more than 8 interpolants are reported, whatever the bound row's callback returns.
  return n > 8 ? 8 : n;
}

namespace {

// Hands triangle (v0, v1, v2) over by its winding: twice the signed screen area,
// wrapping like the 32-bit hardware multiply, decides front (> 0) or back.
inline void HandOver(swr::IRasterizer* r, bool front, bool back, const PipelineVertex* v0,
                     const PipelineVertex* v1, const PipelineVertex* v2) {
  uint32_t a = ((uint32_t)v0->x - (uint32_t)v1->x) * ((uint32_t)v2->y - (uint32_t)v1->y) +
               ((uint32_t)v2->x - (uint32_t)v1->x) * ((uint32_t)v1->y - (uint32_t)v0->y);
  // An area of zero counts as back-facing, so cull mode 2 drops degenerate triangles.
  if ((int32_t)a >= 1) {
    if (front) r->drawTriangle(v0, v1, v2);
  } else if (back) {
    // A back-facing triangle is passed in reversed order, so the rasterizer always receives a
    // positive winding.
    r->drawTriangle(v2, v1, v0);
  }
}

}  // namespace

void VertexPipeline::FlushTriangles() {
  const bool clipped = ClipTriangles();
  if (clipped) ProjectVertices();
  else ProjectAll();
  const bool front = cullMode != 1, back = cullMode != 2;
  const uint32_t* q = queue;
  // indexCount is rounded down to a multiple of 3, so a trailing partial triangle is never read.
  const uint32_t* const end = queue + indexCount / 3 * 3;
  swr::IRasterizer* r = rasterizer;
  if (clipped) {
    for (; q != end; q += 3)
      if (q[0] != kRemoved) HandOver(r, front, back, &vertices[q[0]], &vertices[q[1]], &vertices[q[2]]);
  } else {
    // Nothing was removed.
    for (; q != end; q += 3) HandOver(r, front, back, &vertices[q[0]], &vertices[q[1]], &vertices[q[2]]);
  }
  indexCount = vertexCount = 0;
}

void VertexPipeline::FlushLines() {
  ClipLines();
  ProjectVertices();
  // Lines are taken in pairs; a clipped-away line is marked by kRemoved in its first entry.
  for (uint32_t k = 0; k + 2 <= indexCount; k += 2) {
    if (queue[k] == kRemoved) continue;
    rasterizer->drawLine(&vertices[queue[k]], &vertices[queue[k + 1]]);
  }
  indexCount = vertexCount = 0;
}

void VertexPipeline::FlushPoints() {
  ComputeOutcodes();
  ProjectVertices();
  for (uint32_t k = 0; k < indexCount; ++k)
    if (queue[k] != kRemoved) rasterizer->drawPoint(&vertices[queue[k]]);
  indexCount = vertexCount = 0;
}
