// Mesa's software renderer (through OSMesa) as a reference picture for the rasterizer:
// triangles given in clip space, drawn into a 320x240 RGB565 buffer with a 16-bit depth
// buffer, read back top row first.
#pragma once
#include <cstdint>
#include <vector>

namespace mesa_ref {

struct Vertex {
  float x, y, z, w;  // clip space
  float s, t;        // texture coordinates
  float r, g, b;     // colour 0..1
};

struct Picture {
  bool ok = false;  // false when no OSMesa context could be made
  std::vector<uint16_t> pixels;
};

// Draws the triangles with depth test (less or equal), nearest sampling of the
// texture (width x height; its first row is t = 0) when one is given, else gouraud
// colours.
// Vertices go through modelview, then projection (column-major, null: identity), then a
// shift of (shiftX, shiftY) window pixels.
struct Transform {
  const float* projection = nullptr;
  const float* modelview = nullptr;
  float shiftX = 0, shiftY = 0;
};
Picture Render(const std::vector<Vertex>& triangles, const uint16_t* texture, int width,
               int height, const Transform& transform = Transform(), int screenW = 320,
               int screenH = 240, const char* driver = "softpipe");

// Pixels both pictures cover (neither equals background), and of those the ones whose
// red, green or blue field differs by more than one step.
struct Difference {
  int covered = 0, coveredOnlyOne = 0, differing = 0;
};
Difference Compare(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                   uint16_t background);

}  // namespace mesa_ref
