// Pictures of our triangle drawers against Mesa's softpipe renderer drawing the same
// clip-space triangles. They agree but along edges: Mesa samples pixel centres in
// window space with the origin at the bottom left and its own sub-pixel precision,
// while we snap vertices to 1/16 pixel and our fill rule keeps top and left edges of
// the screen picture; a pixel whose centre lies (nearly) on an edge can go either way.
// Inside, our perspective correction is exact every 24 pixels and linear between,
// Mesa's per pixel, so a sample near a texel boundary can land one texel off; the
// test texture changes by one step per texel, so that still counts as agreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <vector>

#include "mesa_reference.h"
#include "gl/swr_context.h"
#include "swr/shader_table.h"

namespace {

const int kW = 320, kH = 240;

struct Mat {
  float m[16];  // column-major
};
Mat Mul(const Mat& a, const Mat& b) {
  Mat r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}
Mat Perspective(float fovY, float aspect, float n, float f) {
  float t = 1 / std::tan(fovY / 2);
  return Mat{{t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0}};
}
Mat Rotation(float deg, float x, float y, float z) {
  float a = deg * 0.017453292f, c = std::cos(a), s = std::sin(a);
  return Mat{{x * x * (1 - c) + c, y * x * (1 - c) + z * s, x * z * (1 - c) - y * s, 0,
              x * y * (1 - c) - z * s, y * y * (1 - c) + c, y * z * (1 - c) + x * s, 0,
              x * z * (1 - c) + y * s, y * z * (1 - c) - x * s, z * z * (1 - c) + c, 0, 0, 0, 0, 1}};
}
Mat Translation(float x, float y, float z) {
  return Mat{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
}
mesa_ref::Vertex Transform(const Mat& m, float x, float y, float z) {
  mesa_ref::Vertex v = {};
  v.x = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
  v.y = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
  v.z = m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14];
  v.w = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
  return v;
}

// Window-space signed area (y up): positive for front faces.
float WindowArea(const mesa_ref::Vertex* t) {
  float x[3], y[3];
  for (int k = 0; k < 3; ++k) x[k] = t[k].x / t[k].w, y[k] = t[k].y / t[k].w;
  return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

// Our screen: sample of pixel (c, r) at window (c + 0.5, H - r - 0.5).
PipelineVertex ToScreen(const mesa_ref::Vertex& v, bool textured) {
  PipelineVertex p = {};
  p.x = (int32_t)std::lround(((v.x / v.w * 0.5f + 0.5f) * kW - 0.5f) * 16);
  p.y = (int32_t)std::lround(((0.5f - v.y / v.w * 0.5f) * kH - 0.5f) * 16);
  p.z = (int32_t)(v.z / v.w * 32000.f * 65536.f);
  p.w = (int32_t)(v.w * 65536.f);
  if (textured) {
    p.interpolants[0] = (int32_t)std::lround(v.s * 65536);
    p.interpolants[1] = (int32_t)std::lround(v.t * 65536);
  } else {
    p.interpolants[0] = (int32_t)(v.r * 65536);
    p.interpolants[1] = (int32_t)(v.g * 65536);
    p.interpolants[2] = (int32_t)(v.b * 65536);
  }
  return p;
}

std::vector<uint16_t> DrawOurs(const std::vector<mesa_ref::Vertex>& tris, const uint16_t* tex,
                               int tw, int th) {
  std::vector<uint16_t> colour(kW * kH, 0);
  std::vector<int16_t> depth(kW * kH, 0x7FFF);
  swr::RasterizerSubdivAffine r;
  r.state.colourBuffer = colour.data();
  r.state.zBuffer = depth.data();
  r.state.pitch = kW;
  r.state.texturePixels = tex;
  r.state.textureWidth = tw;
  r.state.textureHeight = th;
  r.setClipRect(0, 0, kW, kH);
  r.perspective = 1;
  r.affineMaxWidth = r.affineMaxHeight = 16;
  swr::BindShaderRow(&r, tex ? swr::kRowTex : swr::kRowCol, true, false);
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    PipelineVertex a = ToScreen(tris[i], tex), b = ToScreen(tris[i + 1], tex),
                   c = ToScreen(tris[i + 2], tex);
    r.drawTriangle(&a, &b, &c);  // window counter-clockwise gives a positive area
  }
  return colour;
}

void ExpectAgree(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& mesa,
                 const char* what) {
  mesa_ref::Difference d = mesa_ref::Compare(ours, mesa, 0);
  ASSERT_GT(d.covered, 2000) << what;
  std::printf("%s: %d of %d covered pixels differ by more than one step, %d covered by one only\n",
              what, d.differing, d.covered, d.coveredOnlyOne);
  EXPECT_LE(d.differing * 100, d.covered) << what << ": " << d.differing << " of " << d.covered
                                          << " covered pixels differ by more than one step";
  EXPECT_LE(d.coveredOnlyOne * 100, d.covered) << what << ": edge pixels " << d.coveredOnlyOne;
}

#define SKIP_WITHOUT_MESA(picture) \
  if (!picture.ok) GTEST_SKIP() << "no OSMesa context"

// The cube of both cube pictures: corners, faces (two triangles each, by kFaceCorners),
// the face corners' texture coordinates and its place in front of the camera.
const float kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int kFaces[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {5, 1, 2, 6},
                          {0, 4, 7, 3}, {7, 6, 2, 3}, {0, 1, 5, 4}};
const int kFaceCorners[6] = {0, 1, 2, 0, 2, 3};
const float kUv[4][2] = {{0.02f, 0.02f}, {0.98f, 0.02f}, {0.98f, 0.98f}, {0.02f, 0.98f}};
Mat CubeModel() {
  return Mul(Translation(0.2f, -0.1f, -5.5f), Mul(Rotation(35, 1, 0, 0), Rotation(40, 0, 1, 0)));
}

// 32x32 texture whose red field follows u and green v, one step per texel, so a
// sample one texel off differs by one step and anything worse shows. No black texel
// (black is the background). gl holds the rows the other way up: our v = 0 is the last
// stored row.
struct CubeTexture {
  static const int T = 32;
  std::vector<uint16_t> ours = std::vector<uint16_t>(T * T), gl = std::vector<uint16_t>(T * T);
  CubeTexture() {
    for (int y = 0; y < T; ++y)
      for (int x = 0; x < T; ++x) ours[y * T + x] = (uint16_t)((x << 11) | ((y + 16) << 5) | 12);
    for (int y = 0; y < T; ++y)
      for (int x = 0; x < T; ++x) gl[y * T + x] = ours[(T - 1 - y) * T + x];
  }
};

}  // namespace

TEST(MesaCompare, TexturedDepthTestedCube) {
  const CubeTexture tex;
  Mat mvp = Mul(Perspective(0.7854f, (float)kW / kH, 1, 20), CubeModel());
  std::vector<mesa_ref::Vertex> tris;
  for (auto& f : kFaces)
    for (int k : kFaceCorners) {
      const float* c = kCorner[f[k]];
      mesa_ref::Vertex v = Transform(mvp, c[0], c[1], c[2]);
      v.s = kUv[k][0];
      v.t = kUv[k][1];
      tris.push_back(v);
    }
  // Front faces only, for both renderers.
  std::vector<mesa_ref::Vertex> front;
  for (size_t i = 0; i < tris.size(); i += 3)
    if (WindowArea(&tris[i]) > 0) front.insert(front.end(), &tris[i], &tris[i] + 3);
  ASSERT_EQ(front.size(), 18u);  // three faces of the cube show

  mesa_ref::Picture mesa = mesa_ref::Render(front, tex.gl.data(), CubeTexture::T, CubeTexture::T);
  SKIP_WITHOUT_MESA(mesa);
  ExpectAgree(DrawOurs(front, tex.ours.data(), CubeTexture::T, CubeTexture::T), mesa.pixels,
              "cube");
}

TEST(MesaCompare, OverlappingGouraudTriangles) {
  std::vector<mesa_ref::Vertex> tris = {
      {-0.8f, -0.7f, 0.2f, 1, 0, 0, 0.9f, 0.1f, 0.1f},
      {0.6f, -0.5f, -0.4f, 1, 0, 0, 0.1f, 0.9f, 0.2f},
      {-0.1f, 0.8f, 0.3f, 1, 0, 0, 0.2f, 0.3f, 0.95f},
      {-0.5f, 0.1f, -0.3f, 1, 0, 0, 0.95f, 0.95f, 0.2f},
      {0.9f, -0.2f, 0.5f, 1, 0, 0, 0.3f, 0.2f, 0.9f},
      {0.7f, 0.9f, -0.5f, 1, 0, 0, 0.9f, 0.5f, 0.6f},
  };
  for (size_t i = 0; i < tris.size(); i += 3) ASSERT_GT(WindowArea(&tris[i]), 0);
  mesa_ref::Picture mesa = mesa_ref::Render(tris, nullptr, 0, 0);
  SKIP_WITHOUT_MESA(mesa);
  ExpectAgree(DrawOurs(tris, nullptr, 0, 0), mesa.pixels, "gouraud");
}

// ---- The same pictures through the front end: DrawArrays on a 320x240 target.
// Our pipeline puts pixel (c, r)'s sample at window position (c, r) (top-left origin),
// Mesa at the pixel centre; Mesa's picture is shifted by half a pixel to line them up.

namespace {

struct Frame3D {
  std::vector<uint16_t> colour = std::vector<uint16_t>(kW * kH, 0);
  std::vector<int16_t> depth = std::vector<int16_t>(kW * kH, 0x7FFF);
  std::unique_ptr<SwrContext> ctx{new SwrContext};
  float projection[16], modelview[16];

  Frame3D(const Mat& model) {
    ctx->InitRenderTarget(colour.data(), depth.data(), kW, kH);
    ctx->SetViewport(0, 0, kW, kH);
    const float n = 1, f = 20, top = n * std::tan(0.3927f), right = top * kW / kH;
    ctx->SetFrustum(-right, right, -top, top, n, f);
    Mat p = {{n / right, 0, 0, 0, 0, n / top, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0,
              -2 * f * n / (f - n), 0}};
    std::copy(p.m, p.m + 16, projection);
    std::copy(model.m, model.m + 16, modelview);
    ctx->LoadIdentity();
    ctx->MultMatrix(modelview);
    ctx->SetCullFace(0);
    ctx->Set3DMode(1);
  }
  mesa_ref::Transform MesaTransform() const {
    mesa_ref::Transform t;
    t.projection = projection;
    t.modelview = modelview;
    t.shiftX = 0.5f;
    t.shiftY = -0.5f;
    return t;
  }
};

}  // namespace

TEST(MesaCompare, CubeThroughDrawArrays) {
  CubeTexture tex;
  const int T = CubeTexture::T;
  std::vector<float> records;  // x, y, z, u, v
  std::vector<mesa_ref::Vertex> mesaVerts;
  for (auto& face : kFaces)
    for (int k : kFaceCorners) {
      const float* c = kCorner[face[k]];
      records.insert(records.end(), {c[0], c[1], c[2], kUv[k][0], kUv[k][1]});
      mesa_ref::Vertex v = {c[0], c[1], c[2], 1, kUv[k][0], kUv[k][1], 1, 1, 1};
      mesaVerts.push_back(v);
    }
  Frame3D frame(CubeModel());
  frame.ctx->SetTexture(tex.ours.data(), T, T);
  frame.ctx->DrawArrays(4, 36, records.data(), 1, 0, 1, 0, 0);

  mesa_ref::Picture mesa = mesa_ref::Render(mesaVerts, tex.gl.data(), T, T, frame.MesaTransform());
  SKIP_WITHOUT_MESA(mesa);
  ExpectAgree(frame.colour, mesa.pixels, "cube through DrawArrays");
}

TEST(MesaCompare, GouraudPairThroughDrawArrays) {
  // Two triangles that cut through each other, with byte colours.
  struct Record {
    float x, y, z, u, v;
    uint8_t rgba[4];
  };
  static_assert(sizeof(Record) == 24, "packed record");
  const Record tris[6] = {
      {-1.6f, -1.2f, 0.8f, 0, 0, {230, 30, 30, 255}}, {1.4f, -0.9f, -0.9f, 0, 0, {30, 220, 60, 255}},
      {-0.1f, 1.5f, 0.2f, 0, 0, {40, 70, 240, 255}},  {-1.2f, 0.3f, -0.8f, 0, 0, {240, 240, 50, 255}},
      {1.7f, -0.4f, 0.9f, 0, 0, {80, 50, 230, 255}},  {1.2f, 1.6f, -0.6f, 0, 0, {230, 130, 150, 255}},
  };
  std::vector<mesa_ref::Vertex> mesaVerts;
  for (const Record& r : tris) {
    mesa_ref::Vertex v = {r.x, r.y, r.z, 1, 0, 0, r.rgba[0] / 255.f, r.rgba[1] / 255.f, r.rgba[2] / 255.f};
    mesaVerts.push_back(v);
  }
  Frame3D frame(Translation(0, 0, -4));
  frame.ctx->DrawArrays(4, 6, tris, 1, 0, 0, 1, 1);
  mesa_ref::Picture mesa = mesa_ref::Render(mesaVerts, nullptr, 0, 0, frame.MesaTransform());
  SKIP_WITHOUT_MESA(mesa);
  ExpectAgree(frame.colour, mesa.pixels, "gouraud through DrawArrays");
}
