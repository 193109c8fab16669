#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gfx2d/decoded_image.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "gfx2d/textured_quad_builtins.h"
#include "gl/swr_context.h"
#include "device_fixture.h"

namespace {

const uint16_t kBack = 0x0000;
// The frames' colours in RGB565: red, green, blue, white for frames 0 .. 3.
const uint16_t kFrame565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};

// Frames drawn by the real rasterizer onto a black screen.
struct FramePixels : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    Start2D();
    for (int i = 0; i < 320 * 240; ++i) g_Screen.colourBuffer[i] = kBack;
    // 32 x 32 image of four 16 x 16 frames, each one plain colour.
    DecodedImage p;
    ASSERT_TRUE(p.Allocate(32, 32));
    const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t* c = rgb[(y / 16) * 2 + x / 16];
        uint8_t* t = p.Pixel(x, y);
        t[0] = c[0], t[1] = c[1], t[2] = c[2], t[3] = 255;
      }
    ASSERT_EQ(dev->LoadImageFromDecoded(1, p, 0xFFFFFFFFu), 1);
    dev->SetFrameSize(1, 16, 16);
  }
  uint16_t Px(int x, int y) { return g_Screen.colourBuffer[y * 320 + x]; }
  // The screen region x0..x1, y0..y1 as text, one letter a pixel (R G B W or .).
  std::string Picture(int x0, int y0, int x1, int y1) {
    std::string s;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        uint16_t c = Px(x, y);
        s += c == kFrame565[0] ? 'R' : c == kFrame565[1] ? 'G' : c == kFrame565[2] ? 'B'
             : c == kFrame565[3] ? 'W' : c == kBack ? '.' : '?';
      }
      s += '\n';
    }
    return s;
  }
};

}  // namespace

TEST_F(FramePixels, StretchedFramesFillExactlyTheirRectangles) {
  struct Case {
    int frame, x, y, w, h;
  } cases[] = {{1, 100, 50, 40, 20}, {0, 3, 200, 30, 16}, {3, 250, 10, 70, 5}, {2, 7, 7, 1, 1}};
  for (const Case& c : cases) {
    for (int i = 0; i < 320 * 240; ++i) g_Screen.colourBuffer[i] = kBack;
    DrawImageFrameStretched(1, c.frame, c.x, c.y, c.w, c.h);
    int inFrame = 0, other = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        if (inside) inFrame += Px(x, y) == kFrame565[c.frame];
        else other += Px(x, y) != kBack;
      }
    EXPECT_EQ(inFrame, c.w * c.h) << c.x << "," << c.y;
    EXPECT_EQ(other, 0) << Picture(c.x > 3 ? c.x - 3 : 0, c.y > 3 ? c.y - 3 : 0,
                                   std::min(c.x + c.w + 2, 319), std::min(c.y + c.h + 2, 239));
  }
}

TEST_F(FramePixels, RotoZoomedFrameAtAngleZeroAndQuarterTurn) {
  DrawImageFrameRotoZoom(1, 2, 60, 80, 0.0f, 1.0f);  // blue, 16 x 16 at (60, 80)
  int blue = 0, other = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      bool inside = x >= 60 && x < 76 && y >= 80 && y < 96;
      if (inside) blue += Px(x, y) == kFrame565[2];
      else other += Px(x, y) != kBack;
    }
  EXPECT_EQ(blue, 16 * 16);
  EXPECT_EQ(other, 0) << Picture(57, 77, 78, 98);

  // Frame 3 turned by 45 degrees and doubled about its centre (208, 128): a diamond of
  // half-diagonal 16 x 1.41; its centre and the points well inside it are white, the
  // corners of its bounding square are not drawn.
  DrawImageFrameRotoZoom(1, 3, 200, 120, 45.0f, 2.0f);
  EXPECT_EQ(Px(208, 128), kFrame565[3]);
  for (int d : {-20, 20}) {
    EXPECT_EQ(Px(208 + d, 128), kFrame565[3]) << d;
    EXPECT_EQ(Px(208, 128 + d), kFrame565[3]) << d;
    EXPECT_EQ(Px(208 + d, 128 + d), kBack) << d;
    EXPECT_EQ(Px(208 + d, 128 - d), kBack) << d;
  }
  EXPECT_EQ(Px(208 + 25, 128), kBack);
}

// Off-screen targets share the screen's depth buffer: one with more pixels than the
// screen must not have depth-tested drawing write past that buffer.
TEST_F(FramePixels, DepthDrawingIntoATargetLargerThanTheScreenStaysInBounds) {
  CreateOffscreenTarget(2, 40, 640, 480);
  SelectDrawTarget(2);
  EXPECT_EQ(g_SwrContext.zBuffer, nullptr);
  g_SwrContext.Set3DMode(1);
  DrawImageFrameStretched(1, 1, 0, 0, 640, 480);
  g_SwrContext.Set3DMode(0);
  SelectDrawTarget(-1);
  const ImageSurface& img = dev->images[40];
  ASSERT_EQ(img.width, 640);
  int green = 0;
  for (int i = 0; i < 640 * 480; ++i) green += img.pixels[i] == kFrame565[1];
  EXPECT_GE(green, 640 * 479);  // the frame covers the target (its edge rows aside)
  EXPECT_EQ(img.pixels[240 * 640 + 320], kFrame565[1]);
  // A target no larger than the screen keeps depth testing.
  CreateOffscreenTarget(3, 41, 100, 50);
  SelectDrawTarget(3);
  EXPECT_EQ(g_SwrContext.zBuffer, g_Screen.depthBuffer);
  SelectDrawTarget(-1);
}

// A screen capture while a target is selected (line input and the background fade make
// one) sends drawing back to the screen for the rasterizer as for the 2D screen: a frame
// drawn after the target's picture was reloaded lands on the screen, never in the freed
// pixels (AddressSanitizer sees a write there) nor in the new ones.
TEST_F(FramePixels, ACaptureLeavesTheTargetForTheRasterizerToo) {
  CreateOffscreenTarget(2, 40, 100, 50);
  SelectDrawTarget(2);
  dev->CaptureScreenImage(3);
  MakeImage(40, 100, 50, [](int, int) { return 0xFF000000u; });  // black; the old pixels freed
  DrawImageFrameStretched(1, 1, 20, 20, 100, 50);                 // green, by the rasterizer
  int onScreen = 0, inImage = 0;
  for (int y = 20; y < 70; ++y)
    for (int x = 20; x < 120; ++x) onScreen += Px(x, y) == kFrame565[1];
  for (int i = 0; i < 100 * 50; ++i) inImage += dev->images[40].pixels[i] != 0;
  EXPECT_EQ(onScreen, 100 * 50);
  EXPECT_EQ(inImage, 0);
  dev->ReleaseScreenImage(3);
}
