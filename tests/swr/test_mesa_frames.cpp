// Stretched and roto-zoomed animation frames of the 2D built-ins, drawn by the real
// rasterizer onto the 320x240 screen, against Mesa's softpipe drawing the same quads
// with the same texture. Our 2D set-up samples pixel (c, r) at (c, r), Mesa at the pixel
// centre, so Mesa's picture is shifted by half a pixel to line the samples up. Mesa's
// fill rule is stated for a bottom-left window origin, ours keeps the top and left
// edges of the screen picture, so samples exactly on an edge would go to opposite
// sides; a further 1/256 pixel shift settles those the way our rule does. What is left
// differs along the rotated quad's edges (sub-pixel precision) and by one texel where
// a sample lies next to a texel boundary (one step in this texture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx2d/decoded_image.h"
#include "gfx2d/device_fixture.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "gfx2d/textured_quad_builtins.h"
#include "gl/swr_context.h"
#include "mesa_reference.h"

namespace {

struct MesaFrames : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    Start2D();
    for (int i = 0; i < 320 * 240; ++i) g_Screen.colourBuffer[i] = 0;
    // 32 x 32 image, four 16 x 16 frames; red follows x and green y, one step a texel.
    DecodedImage p;
    ASSERT_TRUE(p.Allocate(32, 32));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* t = p.Pixel(x, y);
        t[0] = (uint8_t)(x * 8), t[1] = (uint8_t)(y * 4 + 64), t[2] = 96, t[3] = 255;
      }
    ASSERT_EQ(dev->LoadImageFromDecoded(1, p, 0xFFFFFFFFu), 1);
    dev->SetFrameSize(1, 16, 16);
  }
};

// The frame's quad as the built-ins lay it out, as two triangles.
void AddQuad(std::vector<mesa_ref::Vertex>* out, const float (*xy)[2], const float (*uv)[2]) {
  for (int k : {0, 1, 2, 0, 2, 3}) {
    mesa_ref::Vertex v = {xy[k][0], xy[k][1], 0, 1, uv[k][0], uv[k][1], 1, 1, 1};
    out->push_back(v);
  }
}

}  // namespace

TEST_F(MesaFrames, StretchedAndRotoZoomedFramesAgree) {
  DrawImageFrameStretched(1, 0, 20, 30, 100, 70);
  DrawImageFrameRotoZoom(1, 3, 170, 70, 30.0f, 4.0f);

  const ImageSurface* s = dev->images.Find(1);
  ASSERT_TRUE(s && !s->Empty());
  const ImageInfo* info = dev->imageInfo.Find(1);
  ASSERT_TRUE(info);
  const int tw = info->textureWidth, th = info->textureHeight;
  ASSERT_EQ(s->width, tw);
  std::vector<uint16_t> texGl((size_t)tw * th);  // first row at t = 0
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) texGl[(size_t)y * tw + x] = s->pixels[(size_t)(th - 1 - y) * tw + x];

  std::vector<mesa_ref::Vertex> quads;
  {
    // Frame 0 (top left of the image) stretched over 100 x 70 at (20, 30).
    const float u0 = 0, u1 = 16.0f / tw, vb = (32.0f - 16) / th, vt = vb + 16.0f / th;
    const float xy[4][2] = {{20, 30}, {20, 100}, {120, 100}, {120, 30}};
    const float uv[4][2] = {{u0, vt}, {u0, vb}, {u1, vb}, {u1, vt}};
    AddQuad(&quads, xy, uv);
  }
  {
    // Frame 3 turned by 30 degrees and zoomed 4 times about its centre.
    const float u0 = 16.0f / tw + 0.5f / tw, u1 = u0 + 15.0f / tw;
    const float vb = 0.5f / th, vt = vb + 15.0f / th;
    const float hx = 32, hy = 32, a = 30.0f * 0.017453292f, sn = std::sin(a), c = std::cos(a);
    const float cx = 178, cy = 78, lx[4] = {-hx, -hx, hx, hx}, ly[4] = {-hy, hy, hy, -hy};
    const float us[4] = {u0, u0, u1, u1}, vs[4] = {vt, vb, vb, vt};
    float xy[4][2], uv[4][2];
    for (int i = 0; i < 4; ++i) {
      xy[i][0] = cx + lx[i] * c + ly[i] * sn;
      xy[i][1] = cy - lx[i] * sn + ly[i] * c;
      uv[i][0] = us[i], uv[i][1] = vs[i];
    }
    AddQuad(&quads, xy, uv);
  }
  // Screen coordinates, top-left origin.
  const float ortho[16] = {2.0f / 320, 0, 0, 0, 0, -2.0f / 240, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  mesa_ref::Transform t;
  t.projection = ortho;
  // Half a pixel lines the samples up; 1/256 pixel more up and left puts samples that
  // lie exactly on an edge (every edge sample of a rectangle at whole coordinates) on
  // the side our top-left rule gives them.
  t.shiftX = 0.5f - 1.0f / 256;
  t.shiftY = -0.5f + 1.0f / 256;
  mesa_ref::Picture mesa = mesa_ref::Render(quads, texGl.data(), tw, th, t);
  if (!mesa.ok) GTEST_SKIP() << "no OSMesa context";

  std::vector<uint16_t> ours(g_Screen.colourBuffer, g_Screen.colourBuffer + 320 * 240);
  mesa_ref::Difference d = mesa_ref::Compare(ours, mesa.pixels, 0);
  std::printf("frames: %d of %d covered pixels differ by more than one step, %d covered by one only\n",
              d.differing, d.covered, d.coveredOnlyOne);
  ASSERT_GT(d.covered, 10000);  // 100 x 70 and 64 x 64
  EXPECT_LE(d.differing * 100, d.covered);
}
