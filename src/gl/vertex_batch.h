// Converted draw input: 16.16 vertices and a triangle index list, drawn at once or
// recorded once and redrawn every frame.
#pragma once
#include <cstdint>
#include <vector>

// Eleven 16.16 words (44 bytes, the stride the pipeline reads). Words whose input is
// absent (normal without normals, u and v without texture) are left as they were.
struct BatchVertex {
  int32_t x, y, z;
  int32_t nx, ny, nz;
  int32_t r, g, b;  // 0 .. 0x10000 per channel; white when the input has no colour
  int32_t u, v;
};
static_assert(sizeof(BatchVertex) == 44, "BatchVertex is eleven words");

struct VertexBatch {
  std::vector<BatchVertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle, each below vertices.size()
  uint32_t textured = 0;
  uint32_t coloured = 0;
  uint32_t intensity = 0;  // the vertices carry normals
  uint8_t released = 0;    // free for AllocBatches to hand out again
};
