#include "gl/vertex_pipeline.h"

void VertexPipeline::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  halfWidth = w / 2;
  halfHeight = h / 2;
  centreX = (int32_t)((uint32_t)(x + w / 2) << 16);
  centreY = (int32_t)((uint32_t)(y + h / 2) << 16);
}

void VertexPipeline::SetDepthRange(int32_t nearValue, int32_t farValue) {
  depthMid = (int32_t)(((int64_t)farValue + nearValue) / 2);
  depthHalfRange = (int32_t)(((int64_t)farValue - nearValue) / 2);
}
