// The vertex record the pipeline hands to the rasterizer (48 bytes).
#pragma once
#include <cstdint>

struct PipelineVertex {
  int32_t x;  // clip-space x (16.16); after projection screen x in 28.4
  int32_t y;  // clip-space y (16.16); after projection screen y in 28.4, downwards
  int32_t z;  // clip-space z (16.16); after projection the depth value
  int32_t w;  // clip-space w (16.16)
  int32_t interpolants[8];  // u, v, r, g, b, intensity as the bound row uses them
};
static_assert(sizeof(PipelineVertex) == 48, "PipelineVertex is twelve words");
