#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gfx2d/decoded_image.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/polygon_list.h"
#include "gfx2d/screen_buffer.h"
#include "gfx2d/textured_quad_builtins.h"
#include "gl/swr_context.h"
#include "device_fixture.h"
#include "recording_rasterizer.h"

namespace {

const int32_t kOne = 0x10000;

// The device with its 2D viewport, drawing through the front end into a recorder.
struct Quads : DeviceFixture {
  RecordingRasterizer rec;
  swr::IRasterizer* saved = nullptr;
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    Start2D();
    saved = g_SwrContext.pipeline.rasterizer;
    g_SwrContext.pipeline.rasterizer = &rec;
  }
  void TearDown() override {
    g_SwrContext.pipeline.rasterizer = saved;
    DeviceFixture::TearDown();
  }
  // A w x h image in slot n, cut into fw x fh frames; the pixel (x, y) is red x, green y.
  void MakeImage(int32_t n, int w, int h, int fw, int fh) {
    DecodedImage p;
    ASSERT_TRUE(p.Allocate(w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* t = p.Pixel(x, y);
        t[0] = (uint8_t)(x * 8), t[1] = (uint8_t)(y * 4), t[2] = 0, t[3] = 255;
      }
    ASSERT_EQ(dev->LoadImageFromDecoded(n, p, 0xFFFFFFFFu), 1);
    dev->SetFrameSize(n, (uint16_t)fw, (uint16_t)fh);
  }
  // Every corner handed over, as (screen x, screen y, u, v) in 28.4 / 16.16.
  std::vector<std::array<int32_t, 4>> Corners() {
    std::vector<std::array<int32_t, 4>> out;
    for (const RecordedCall& c : rec.calls)
      for (int i = 0; i < 3; ++i)
        out.push_back({c.v[i].x, c.v[i].y, c.v[i].interpolants[0], c.v[i].interpolants[1]});
    return out;
  }
};

}  // namespace

TEST_F(Quads, StretchedFrameUsesItsTextureRectangle) {
  MakeImage(3, 32, 32, 16, 16);
  DrawImageFrameStretched(3, 0, 100, 50, 64, 32);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(g_SwrContext.texturePixels, dev->images[3].pixels);
  EXPECT_EQ(g_SwrContext.textureWidth, 32);
  EXPECT_EQ(dev->polygonImage, 3);
  // The top-left quarter: u 0 .. 0.5, v 0.5 (its lower edge) .. 1.0 (the top).
  for (const auto& c : Corners()) {
    bool left = c[0] < 110 * 16, top = c[1] < 60 * 16;
    EXPECT_EQ(c[2], left ? 0 : kOne / 2);
    EXPECT_EQ(c[3], top ? kOne : kOne / 2);
    EXPECT_NEAR(c[0], (left ? 100 : 164) * 16, 8);
    EXPECT_NEAR(c[1], (top ? 50 : 82) * 16, 8);
  }
  // Frame 3 is the lower-right quarter.
  rec.calls.clear();
  DrawImageFrameStretched(3, 3, 0, 0, 16, 16);
  for (const auto& c : Corners()) {
    EXPECT_TRUE(c[2] == kOne / 2 || c[2] == kOne);
    EXPECT_TRUE(c[3] == 0 || c[3] == kOne / 2);
  }
}

TEST_F(Quads, RotoZoomAtAngleZeroCoversTheFramesPlace) {
  MakeImage(4, 32, 32, 16, 8);
  DrawImageFrameRotoZoom(4, 1, 40, 30, 0.0f, 1.0f);
  ASSERT_EQ(rec.calls.size(), 2u);
  const int32_t halfU = kOne / 64, halfV = kOne / 64;  // half a texel of 32
  for (const auto& c : Corners()) {
    bool left = c[0] < 48 * 16, top = c[1] < 34 * 16;
    EXPECT_NEAR(c[0], (left ? 40 : 56) * 16, 8);
    EXPECT_NEAR(c[1], (top ? 30 : 38) * 16, 8);
    // Frame 1: column 1 (u 0.5 .. 1), row 0 (v 0.75 .. 1), half a texel in.
    EXPECT_NEAR(c[2], left ? kOne / 2 + halfU : kOne - halfU, 2);
    EXPECT_NEAR(c[3], top ? kOne - halfV : 3 * kOne / 4 + halfV, 2);
  }
  // Zoom 2 makes the 16 x 8 frame 32 x 16; a quarter turn stands it 16 wide and 32 high
  // about the same centre.
  rec.calls.clear();
  DrawImageFrameRotoZoom(4, 1, 40, 30, 90.0f, 2.0f);
  int32_t minX = 1 << 30, maxX = -minX, minY = minX, maxY = -minX;
  for (const auto& c : Corners()) {
    minX = std::min(minX, c[0]), maxX = std::max(maxX, c[0]);
    minY = std::min(minY, c[1]), maxY = std::max(maxY, c[1]);
  }
  EXPECT_NEAR(maxX - minX, 16 * 16, 8);
  EXPECT_NEAR(maxY - minY, 32 * 16, 8);
  EXPECT_NEAR((minX + maxX) / 2, 48 * 16, 8);
  EXPECT_NEAR((minY + maxY) / 2, 34 * 16, 8);
}

TEST_F(Quads, NumbersOutOfRangeDrawNothing) {
  MakeImage(5, 32, 32, 16, 16);
  MakeImage(6, 32, 32, 0, 0);  // no frame size
  const int32_t bad[][2] = {{-1, 0}, {65536, 0}, {70000, 0}, {5, -1}, {5, 4}, {5, 1000000},
                            {6, 0},  {7, 0}};
  for (const auto& b : bad) {
    DrawImageFrameStretched(b[0], b[1], 0, 0, 10, 10);
    DrawImageFrameRotoZoom(b[0], b[1], 0, 0, 30.0f, 1.0f);
  }
  EXPECT_TRUE(rec.calls.empty());
  // Wild positions, angles and zooms still stay on the target.
  DrawImageFrameStretched(5, 0, 2147483000, -2147483000, 2147483647, 5);
  DrawImageFrameRotoZoom(5, 0, 100, 100, NAN, 1.0f);
  DrawImageFrameRotoZoom(5, 0, 100, 100, 45.0f, 1e30f);
  DrawImageFrameRotoZoom(5, 0, -2147483647, 100, 1e20f, -3.0f);
  for (const auto& c : Corners()) {
    EXPECT_GE(c[0], -32);
    EXPECT_LE(c[0], 322 * 16);
    EXPECT_GE(c[1], -32);
    EXPECT_LE(c[1], 242 * 16);
  }
}

TEST_F(Quads, BindImageTexture) {
  MakeImage(8, 4, 2, 4, 2);
  dev->BindImageTexture(8);
  EXPECT_EQ(g_SwrContext.texturePixels, dev->images[8].pixels);
  EXPECT_EQ(g_SwrContext.textureHeight, 2);
  EXPECT_EQ(g_SwrContext.colourKey, dev->images[8].colourKey);
  EXPECT_EQ(g_SwrContext.colourKeyEnable, dev->images[8].hasKeyPixels);
  dev->BindImageTexture(-1);
  EXPECT_EQ(g_SwrContext.texturePixels, nullptr);
  EXPECT_EQ(dev->polygonImage, -1);
  dev->BindImageTexture(9);  // an empty slot binds no texture
  EXPECT_EQ(g_SwrContext.texturePixels, nullptr);
  dev->BindImageTexture(1 << 20);
  EXPECT_EQ(dev->polygonImage, -1);
}

TEST_F(Quads, PolygonVertices) {
  MakeImage(10, 32, 16, 32, 16);
  BeginPolygon(10, 0);
  AddPolygonVertex(1, 2, 8, 4, 0xFFFFFF);
  AddPolygonVertex(3, 4, 0, 0, 0x00302010);
  AddPolygonVertex(5, 6, 32, 16, dev->imageColourKey);
  dev->alpha = 0.5f;
  AddPolygonVertex(7, 8, 0, 0, 0x10);
  const std::vector<PolygonVertex>& v = g_PolygonList.vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].red, 255);
  EXPECT_EQ(v[0].blue, 255);
  EXPECT_EQ(v[0].alpha, 255);
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);  // image pixels to texture units, v from the bottom
  EXPECT_FLOAT_EQ(v[0].v, 0.75f);
  EXPECT_EQ(v[1].red, 0x10);
  EXPECT_EQ(v[1].green, 0x20);
  EXPECT_EQ(v[1].blue, 0x30);
  EXPECT_EQ(v[2].alpha, 0);
  EXPECT_FLOAT_EQ(v[2].v, 0.0f);
  EXPECT_EQ(v[3].alpha, 127);

  // Without an image, u and v are stored as given.
  BeginPolygon(-1, 1);
  AddPolygonVertex(0, 0, 5, 6, 0);
  EXPECT_FLOAT_EQ(g_PolygonList.vertices[0].u, 5.0f);
  EXPECT_FLOAT_EQ(g_PolygonList.vertices[0].v, 6.0f);
}

TEST_F(Quads, StripsJoinAndPolygonsDrawByMode) {
  BeginPolygon(-1, 2);
  AddPolygonVertex(10, 10, 0, 0, 0xFF);
  AddPolygonVertex(10, 20, 0, 0, 0xFF);
  AddPolygonVertex(20, 10, 0, 0, 0xFF);
  EndPolygonStrip();
  EndPolygonStrip();  // once only
  EXPECT_EQ(g_PolygonList.vertices.size(), 4u);
  AddPolygonVertex(50, 50, 0, 0, 0xFF00);  // stored twice after the break
  AddPolygonVertex(50, 60, 0, 0, 0xFF00);
  AddPolygonVertex(60, 50, 0, 0, 0xFF00);
  ASSERT_EQ(g_PolygonList.vertices.size(), 8u);
  EXPECT_EQ(g_PolygonList.vertices[4].x, 50.0f);
  EXPECT_EQ(g_PolygonList.vertices[5].x, 50.0f);
  g_SwrContext.SetCullFace(0);
  DrawPolygon();
  // 6 strip triangles, 4 of them degenerate joins; the two real ones keep their colours.
  int red = 0, green = 0;
  for (const RecordedCall& c : rec.calls) {
    int64_t area = (int64_t)(c.v[0].x - c.v[1].x) * (c.v[2].y - c.v[1].y) +
                   (int64_t)(c.v[2].x - c.v[1].x) * (c.v[1].y - c.v[0].y);
    if (area == 0) continue;
    red += c.v[0].interpolants[0] == kOne && c.v[0].interpolants[1] == 0;
    green += c.v[0].interpolants[1] == kOne;
  }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(green, 1);
  EXPECT_EQ(g_SwrContext.rasterizer.interpolantCount, 3u);  // colour row, no texture

  struct Case {
    int32_t mode;
    size_t triangles;
  } cases[] = {{0, 3}, {1, 1}, {2, 3}, {3, 0}, {-1, 0}};
  for (const Case& c : cases) {
    rec.calls.clear();
    BeginPolygon(-1, c.mode);
    for (int i = 0; i < 5; ++i) AddPolygonVertex((float)(10 + 5 * (i % 2)), (float)(10 + 7 * i), 0, 0, 0);
    DrawPolygon();
    EXPECT_EQ(rec.calls.size(), c.triangles) << c.mode;
  }
}
