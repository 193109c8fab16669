// The polygon being built vertex by vertex between BeginPolygon and DrawPolygon.
#pragma once
#include <cstdint>
#include <vector>

// 20 bytes, the record DrawArrays reads for coloured, textured 2D vertices.
struct PolygonVertex {
  float x, y;  // screen pixels
  float u, v;  // texture coordinates, 0..1 from the image's lower edge
  uint8_t red, green, blue, alpha;
};
static_assert(sizeof(PolygonVertex) == 20, "PolygonVertex is five words");

struct PolygonList {
  static const uint32_t kMaxVertices = 1u << 20;  // further vertices are ignored

  std::vector<PolygonVertex> vertices;
  int32_t stripBreak = 0;  // 1: the next vertex is stored twice
  int32_t mode = 0;        // 0 fan, 1 triangle list, 2 strip
  float reciprocalWidth = 0.0f, reciprocalHeight = 0.0f;  // of the bound image's texture
};

extern PolygonList g_PolygonList;
