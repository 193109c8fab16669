// A small colour/depth/texture target for the rasterizer tests, and a blend callback
// whose result depends on the old pixel, so callback and store differ.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "swr/rasterizer.h"

struct RasterTarget {
  int32_t width, height;
  std::vector<uint16_t> colour;
  std::vector<int16_t> depth;
  std::vector<uint16_t> texels;
  swr::RenderState state;

  RasterTarget(const RasterTarget&) = delete;
  static void Blend(uint16_t* d, uint16_t c) { *d = (uint16_t)(*d * 3u + c + 1u); }

  RasterTarget(int32_t w, int32_t h, uint32_t seed, int32_t tw = 8, int32_t th = 4)
      : width(w), height(h), colour(w * h), depth(w * h), texels(tw * th) {
    std::mt19937 rng(seed);
    for (auto& c : colour) c = (uint16_t)rng();
    for (auto& z : depth) z = (int16_t)(rng() % 512 - 256);
    for (auto& t : texels) t = (uint16_t)rng();
    texels[0] = 0xF81F;  // the key value appears in the texture
    state.colourBuffer = colour.data();
    state.zBuffer = depth.data();
    state.pitch = w;
    state.texturePixels = texels.data();
    state.textureWidth = tw;
    state.textureHeight = th;
    state.colourKey = 0xF81F;
    state.colourKeyEnable = 1;
    state.blendCallback = Blend;
  }
  void Fill(uint16_t c, int16_t z) {
    for (auto& p : colour) p = c;
    for (auto& d : depth) d = z;
  }
  uint16_t At(int x, int y) const { return colour[y * width + x]; }
  int16_t ZAt(int x, int y) const { return depth[y * width + x]; }
};

// A vertex at (x, y) in 28.4 with w 1 and nothing else set.
inline PipelineVertex VertexAt(int32_t x, int32_t y) {
  PipelineVertex v = {};
  v.x = x;
  v.y = y;
  v.w = 0x10000;
  return v;
}

// Binds the buffers of target t into r's render state and sets a full clip.
inline void AttachTarget(swr::RasterizerSubdivAffine* r, RasterTarget* t) {
  r->state = t->state;
  r->setClipRect(0, 0, t->width, t->height);
}

// Colour and depth equal everywhere; the first pixel that differs otherwise.
inline ::testing::AssertionResult Same(const RasterTarget& a, const RasterTarget& b) {
  for (size_t i = 0; i < a.colour.size(); ++i)
    if (a.colour[i] != b.colour[i] || a.depth[i] != b.depth[i])
      return ::testing::AssertionFailure()
             << "pixel (" << i % a.width << "," << i / a.width << "): colour " << a.colour[i]
             << " vs " << b.colour[i] << ", depth " << a.depth[i] << " vs " << b.depth[i];
  return ::testing::AssertionSuccess();
}
