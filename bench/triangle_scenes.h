// The seeded triangle scenes of the triangle benchmarks: screen-space triangles with
// depth, w, texture coordinates and colours, the 64x64 test texture, the projected
// vertices our drawers take, and the target our drawers draw a scene into.
// Every scene is depth-tested. Its shading is one of: the texture times the vertex
// colour, the vertex colour alone, or the texel alone.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "swr/pipeline_vertex.h"
#include "swr/shader_table.h"

namespace scenes {

const int kW = 320, kH = 240, kTex = 64;

struct Tri {
  float x[3], y[3];  // pixels
  float z[3];        // 0 near .. 1 far
  float w[3];        // perspective divisor
  float u[3], v[3];  // texture repeats
  float r[3], g[3], b[3];
};

enum Shading { kTexColour, kColour, kTexel };

struct Scene {
  const char* name;
  Shading shading;
  std::vector<Tri> tris;
  double pixels = 0;  // sum of the triangles' areas
};

// count triangles of about area pixels, anywhere on the screen, random w, z, u, v, colour.
inline Scene MakeScene(const char* name, Shading shading, int count, double area, uint32_t seed) {
  Scene s{name, shading, {}};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.f, 1.f);
  float leg = (float)std::sqrt(2 * area);
  for (int i = 0; i < count; ++i) {
    Tri t;
    float a = unit(rng) * 6.2831853f;
    float cx = leg / 2 + unit(rng) * (kW - leg), cy = leg / 2 + unit(rng) * (kH - leg);
    if (leg > kH) cy = kH / 2.f;
    if (leg > kW) cx = kW / 2.f;
    // A right triangle with legs of length leg, rotated by a, centred on (cx, cy).
    float px[3] = {0, leg, 0}, py[3] = {0, 0, leg};
    for (int k = 0; k < 3; ++k) {
      float qx = px[k] - leg / 3, qy = py[k] - leg / 3;
      t.x[k] = cx + qx * std::cos(a) - qy * std::sin(a);
      t.y[k] = cy + qx * std::sin(a) + qy * std::cos(a);
      t.z[k] = 0.05f + unit(rng) * 0.9f;
      t.w[k] = 1.f + unit(rng) * 3.f;
      t.u[k] = unit(rng) * 2.f;
      t.v[k] = unit(rng) * 2.f;
      t.r[k] = unit(rng), t.g[k] = unit(rng), t.b[k] = unit(rng);
    }
    // Counter-clockwise on the screen (y down) for our drawers.
    float cross = (t.x[0] - t.x[1]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[0] - t.y[1]);
    if (cross < 0) {
      std::swap(t.x[1], t.x[2]), std::swap(t.y[1], t.y[2]), std::swap(t.z[1], t.z[2]);
      std::swap(t.w[1], t.w[2]), std::swap(t.u[1], t.u[2]), std::swap(t.v[1], t.v[2]);
      std::swap(t.r[1], t.r[2]), std::swap(t.g[1], t.g[2]), std::swap(t.b[1], t.b[2]);
    }
    s.pixels += std::fabs(cross) / 2;
    s.tris.push_back(t);
  }
  return s;
}

inline const std::vector<Scene>& Scenes() {
  static std::vector<Scene> scenes = {
      MakeScene("small_texcol", kTexColour, 2000, 50, 1),
      MakeScene("large_texcol", kTexColour, 200, 5000, 2),
      MakeScene("small_gouraud", kColour, 2000, 50, 3),
      MakeScene("large_gouraud", kColour, 200, 5000, 4),
      MakeScene("small_texel", kTexel, 2000, 50, 1),
      MakeScene("large_texel", kTexel, 200, 5000, 2),
  };
  return scenes;
}

inline std::vector<uint16_t> Texture() {
  std::vector<uint16_t> t(kTex * kTex);
  for (int y = 0; y < kTex; ++y)
    for (int x = 0; x < kTex; ++x)
      t[y * kTex + x] = (uint16_t)(((x * 4) << 11) | ((y * 4) << 5) | ((x ^ y) & 31));
  return t;
}

// Projected vertices (28.4 positions, 16.16 depth, w and interpolants), three a triangle.
inline std::vector<PipelineVertex> ProjectedVertices(const Scene& scene) {
  const Scene* s = &scene;
  std::vector<PipelineVertex> verts;
  for (const Tri& t : s->tris)
    for (int k = 0; k < 3; ++k) {
      PipelineVertex v = {};
      v.x = (int32_t)std::lround(t.x[k] * 16);
      v.y = (int32_t)std::lround(t.y[k] * 16);
      v.z = (int32_t)(t.z[k] * 32767.f * 65536.f);
      v.w = (int32_t)(t.w[k] * 65536.f);
      // The bound row's order: u, v (textured), then r, g, b (coloured).
      int32_t* slot = v.interpolants;
      if (s->shading != kColour) {
        *slot++ = (int32_t)(t.u[k] * 65536.f);
        *slot++ = (int32_t)(t.v[k] * 65536.f);
      }
      if (s->shading != kTexel) {
        *slot++ = (int32_t)(t.r[k] * 65536.f);
        *slot++ = (int32_t)(t.g[k] * 65536.f);
        *slot++ = (int32_t)(t.b[k] * 65536.f);
      }
      verts.push_back(v);
    }
  return verts;
}

// The row our drawers draw a scene with.
inline int RowOf(Shading s) {
  return s == kTexColour ? swr::kRowTexCol : s == kColour ? swr::kRowCol : swr::kRowTex;
}

// A 320x240 colour and depth target with the test texture, bound to the scene's row
// (TexCol, Col or Tex, depth-tested, stored) with perspective above 16 pixels.
struct SceneTarget {
  std::vector<uint16_t> colour = std::vector<uint16_t>(kW * kH), tex = Texture();
  std::vector<int16_t> depth = std::vector<int16_t>(kW * kH);
  swr::RasterizerSubdivAffine r;
  std::vector<PipelineVertex> verts;

  explicit SceneTarget(const Scene& s) : verts(ProjectedVertices(s)) {
    r.state.colourBuffer = colour.data();
    r.state.zBuffer = depth.data();
    r.state.pitch = kW;
    r.state.texturePixels = tex.data();
    r.state.textureWidth = r.state.textureHeight = kTex;
    r.setClipRect(0, 0, kW, kH);
    r.perspective = 1;
    r.affineMaxWidth = r.affineMaxHeight = 16;
    swr::BindShaderRow(&r, RowOf(s.shading), true, false);
  }
  // Clears both buffers and draws every triangle of the scene.
  void DrawFrame() {
    std::fill(colour.begin(), colour.end(), 0);
    std::fill(depth.begin(), depth.end(), 0x7FFF);
    for (size_t i = 0; i < verts.size(); i += 3) r.drawTriangle(&verts[i], &verts[i + 1], &verts[i + 2]);
  }
};

}  // namespace scenes
