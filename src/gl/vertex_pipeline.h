// The stage between the vertex transform and the rasterizer: viewport mapping,
// depth range and cull mode. The clipping and projection stages build on these fields.
#pragma once
#include <cstdint>

#include "swr/rasterizer.h"

struct VertexPipeline {
  explicit VertexPipeline(swr::IRasterizer* r) : rasterizer(r) {}

  // Half sizes := w / 2, h / 2; centre := (x + w / 2, y + h / 2) in 16.16 pixels.
  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void SetDepthRange(int32_t nearValue, int32_t farValue);
  // 0 no culling; 1 and 2 each drop one winding.
  void SetCullMode(uint32_t mode) { cullMode = mode; }

  int32_t centreX = 0, centreY = 0;        // 16.16 pixels
  int32_t halfWidth = 0, halfHeight = 0;   // whole pixels
  int32_t depthHalfRange = 0x1FFFFFFF;
  int32_t depthMid = 0x1FFFFFFF;
  uint32_t cullMode = 2;
  swr::IRasterizer* rasterizer;
};
