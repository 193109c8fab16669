#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/clocks.h"
#include "core/current_font.h"
#include "core/error_state.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/font_set.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "input_sound/input_devices.h"
#include "device_fixture.h"
#include "test_support.h"

namespace {

const uint16_t kBack = 0x001F;  // blue background of every test

// The graphics device reached as the built-ins do, on a blue screen.
struct Draw : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    ClearScreen();
    ClearRuntimeError();
  }
  void ClearScreen() {
    g_Screen.SetDrawTarget(nullptr, 0, 0);
    FillPixels(g_Screen.colourBuffer, 320 * 240, kBack);
  }
  uint16_t Px(int x, int y) { return g_Screen.colourBuffer[y * 320 + x]; }
  // A picture whose pixels tell where they came from: red = x / 2, green = y (6 bits).
  void MakeCoordinateImage(int32_t n, int w, int h) {
    MakeImage(n, w, h, [](int x, int y) {
      return 0xFF000000u | (uint32_t)((x / 2) << 3) | (uint32_t)(y << 2) << 8 | 0x080000u;
    });
  }
  static uint16_t Coord565(int x, int y) {
    return (uint16_t)(((x / 2) << 11) | (y << 5) | 1);
  }
  int CountNot(uint16_t colour) {
    int n = 0;
    for (int i = 0; i < 320 * 240; ++i) n += g_Screen.colourBuffer[i] != colour;
    return n;
  }
};

}  // namespace

TEST_F(Draw, ViewportRulesShowInFills) {
  dev->SetViewport(10, 10, 0, 0);
  const int32_t* vp = dev->GetViewport();
  EXPECT_EQ(vp[0], 10);
  EXPECT_EQ(vp[1], 10);
  EXPECT_EQ(vp[2], 310);
  EXPECT_EQ(vp[3], 230);
  FillRectangle(-5, -5, 1000, 1000, 0x0000FF);
  EXPECT_EQ(Px(9, 9), kBack);
  EXPECT_EQ(Px(10, 10), 0xF800);
  EXPECT_EQ(Px(319, 239), 0xF800);
  EXPECT_EQ(CountNot(kBack), 310 * 230);
  ClearScreen();
  dev->SetViewport(400, 0, 50, 50);
  vp = dev->GetViewport();
  EXPECT_EQ(vp[0], 319);
  EXPECT_EQ(vp[2], 1);
  FillRectangle(0, 0, 100, 100, 0x0000FF);
  EXPECT_EQ(CountNot(kBack), 50);
  EXPECT_EQ(Px(319, 49), 0xF800);
}

TEST_F(Draw, RectanglesLinesAndPixels) {
  FillRectangle(5, 5, -3, 2, 0x00FF00);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(Px(x, y), (x >= 3 && x <= 5 && y >= 5 && y <= 6) ? 0x07E0 : kBack) << x << "," << y;
  FillRectangle(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0);  // no overflow, nothing
  DrawLineSegment(0, 20, 3, 21, 0xFFFFFF);
  EXPECT_EQ(Px(1, 20), 0xFFFF);
  EXPECT_EQ(Px(2, 21), 0xFFFF);
  EXPECT_EQ(Px(2, 20), kBack);
  SetScreenPixel(7, 30, 0x0000FF);
  SetScreenPixel(-1, 30, 0x0000FF);
  SetScreenPixel(320, 30, 0x0000FF);
  EXPECT_EQ(Px(7, 30), 0xF800);
  EXPECT_EQ(ReadScreenPixel(7, 30), 0x000000F8u);
  EXPECT_EQ(ReadScreenPixel(3, 5), 0x0000FC00u);
  EXPECT_EQ(ReadScreenPixel(0, 0), 0x00F80000u);
  EXPECT_EQ(ReadScreenPixel(-1, 0), 0u);
  EXPECT_EQ(CountNot(kBack), 6 + 4 + 1);
}

TEST_F(Draw, AnimationFramesAndImages) {
  MakeCoordinateImage(3, 64, 48);
  SetImageFrameSize(3, 16, 16);
  DrawImageFrame(3, 5, 100, 50);  // 4 frames a row: frame 5 is column 1, row 1
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Px(100 + x, 50 + y), Coord565(16 + x, 16 + y));
  EXPECT_EQ(Px(116, 50), kBack);
  EXPECT_EQ(CountNot(kBack), 256);
  // Negative frames and frames past the picture draw nothing.
  ClearScreen();
  DrawImageFrame(3, -1, 0, 0);
  DrawImageFrame(3, 12, 0, 0);
  DrawImageFrame(3, 1 << 30, 0, 0);
  EXPECT_EQ(CountNot(kBack), 0);
  // No frame size: nothing. Whole image: all of it, clipped by the screen edge.
  SetImageFrameSize(4, 8, 8);  // image 4 is empty: refused
  EXPECT_EQ(dev->imageInfo[4].frameWidth, 0);
  DrawImageAt(3, 300, 230);
  EXPECT_EQ(Px(319, 239), Coord565(19, 9));
  EXPECT_EQ(CountNot(kBack), 20 * 10);
}

TEST_F(Draw, StretchedZoomedAndRotatedImages) {
  MakeImage(1, 2, 2, [](int x, int y) { return 0xFF000000u | (uint32_t)(8 * (1 + x + 2 * y)); });
  DrawImageStretched(1, 10, 10, 4, 4);
  EXPECT_EQ(Px(10, 10), 1 << 11);
  EXPECT_EQ(Px(13, 10), 2 << 11);
  EXPECT_EQ(Px(10, 13), 3 << 11);
  EXPECT_EQ(Px(13, 13), 4 << 11);
  EXPECT_EQ(CountNot(kBack), 16);
  ClearScreen();
  DrawImageStretched(1, 10, 10, 0, 5);  // zero width: nothing
  EXPECT_EQ(CountNot(kBack), 0);
  // Zoom 2 about the centre: the 2 x 2 image at (50, 50) covers 49..52.
  DrawImageZoomed(1, 50, 50, 2.0f, 2.0f);
  EXPECT_EQ(Px(49, 49), 1 << 11);
  EXPECT_EQ(Px(52, 52), 4 << 11);
  EXPECT_EQ(CountNot(kBack), 16);
  ClearScreen();

  // Rotation: a 20 x 10 bar turned by 90 degrees stands 10 wide and 20 tall on the spot
  // the unturned bar was centred on; the corners of the square around it stay untouched.
  MakeImage(2, 20, 10, [](int, int) { return 0xFF0000FFu; });
  DrawImageRotate(2, 100, 100, 90.0f);
  EXPECT_EQ(Px(110, 105), 0xF800);   // centre of the bar
  EXPECT_EQ(Px(100, 100), kBack);    // was a corner of the bar, now outside it
  EXPECT_EQ(Px(110, 96), 0xF800);
  EXPECT_EQ(Px(110, 114), 0xF800);
  int drawn = CountNot(kBack);
  EXPECT_GE(drawn, 180);
  EXPECT_LE(drawn, 220);
  ClearScreen();
  DrawImageRotoZoom(2, 100, 100, 0.0f, 2.0f);
  drawn = CountNot(kBack);
  EXPECT_GE(drawn, 4 * 200 - 80);
  EXPECT_LE(drawn, 4 * 200 + 80);
  EXPECT_EQ(Px(110, 105), 0xF800);
  ClearScreen();
  DrawImageRotoZoom(2, 100, 100, 30.0f, NAN);  // no size: nothing, no crash
  DrawImageRotoZoom(2, 100, 100, 30.0f, 1e30f);
  SUCCEED();
}

// A picture without transparent pixels keeps its white when turned or zoomed, while the
// corners around it stay untouched.
TEST_F(Draw, RotatedImagesWithoutTransparencyKeepTheirWhite) {
  MakeImage(3, 10, 10, [](int x, int) { return x < 5 ? 0xFFFFFFFFu : 0xFF0000FFu; });
  struct {
    float angle, zoom;
  } cases[] = {{0, 1}, {90, 1}, {0, 2}, {45, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.angle);
    ClearScreen();
    if (c.zoom == 1) DrawImageRotate(3, 100, 100, c.angle);
    else DrawImageRotoZoom(3, 100, 100, c.angle, c.zoom);
    const int white = CountNot(kBack) - [&] {
      int red = 0;
      for (int i = 0; i < 320 * 240; i++) red += g_Screen.colourBuffer[i] == 0xF800;
      return red;
    }();
    const int area = int(100 * c.zoom * c.zoom);
    EXPECT_GE(white, area / 2 - area / 5);
    EXPECT_LE(CountNot(kBack), area + area / 4);  // the corners stay transparent
    if (c.angle == 0 && c.zoom == 1) {
      EXPECT_EQ(Px(102, 105), 0xFFFF);
    }
  }
}

TEST_F(Draw, BlendAmounts) {
  struct {
    float a;
    int32_t blend;
    float answer;
  } cases[] = {{0.001f, 1, 0.001f}, {-0.001f, -1, 0.001f}, {2.0f, 255, 1.0f},
               {0.0f, 0, 1.0f},     {-0.25f, -63, 0.25f},  {1000.0f, 255, 1.0f},
               {-1e9f, -255, 1.0f}};
  for (auto c : cases) {
    EXPECT_FLOAT_EQ(SetAlphaBlend(c.a), c.answer) << c.a;
    EXPECT_EQ(g_Screen.blend, c.blend) << c.a;
    EXPECT_FLOAT_EQ(dev->alpha, c.answer);
    EXPECT_EQ(g_SwrContext.blendCallback, c.blend ? g_Screen.pixelWriter : nullptr);
  }
  // Mixing half a red image into the blue background.
  MakeImage(1, 4, 4, [](int, int) { return 0xFF0000FFu; });
  SetAlphaBlend(-128.0f / 255.0f);
  DrawImageAt(1, 0, 0);
  EXPECT_EQ(Px(0, 0), (15 << 11) | 15);
  SetAlphaBlend(0);
  DrawImageAt(1, 10, 0);
  EXPECT_EQ(Px(10, 0), 0xF800);
}

TEST_F(Draw, OffscreenTargets) {
  CreateOffscreenTarget(2, 40, 30, 20);
  int32_t w = 0, h = 0;
  GetImageSizeInt(40, &w, &h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  SelectDrawTarget(2);
  float fw = 0, fh = 0;
  GetDrawTargetSize(&fw, &fh);
  EXPECT_EQ(fw, 30.0f);
  EXPECT_EQ(fh, 20.0f);
  FillRectangle(0, 0, 1000, 1000, 0x00FF00);
  DrawLineSegment(0, 0, 100, 0, 0x0000FF);
  EXPECT_EQ(CountNot(kBack), 0);  // the screen saw nothing
  SelectDrawTarget(-1);
  const ImageSurface& img = dev->images[40];
  EXPECT_EQ(img.pixels[0], 0xF800);
  EXPECT_EQ(img.pixels[29], 0xF800);
  EXPECT_EQ(img.pixels[30], 0x07E0);
  EXPECT_EQ(img.pixels[30 * 20 - 1], 0x07E0);
  DrawImageAt(40, 5, 5);
  EXPECT_EQ(Px(5, 5), 0xF800);
  EXPECT_EQ(Px(34, 24), 0x07E0);
  EXPECT_EQ(CountNot(kBack), 600);
  // A target number of 32 or more keeps drawing on the screen.
  SelectDrawTarget(40);
  EXPECT_EQ(dev->currentTarget, 40);
  FillRectangle(200, 200, 2, 2, 0xFFFFFF);
  EXPECT_EQ(Px(201, 201), 0xFFFF);
  GetDrawTargetSize(&fw, &fh);
  EXPECT_EQ(fw, 320.0f);
  SelectDrawTarget(-1);
  // Slots out of range create nothing.
  CreateOffscreenTarget(32, 41, 10, 10);
  CreateOffscreenTarget(-1, 41, 10, 10);
  CreateOffscreenTarget(0, 70000, 10, 10);
  GetImageSizeInt(41, &w, &h);
  EXPECT_EQ(w, 0);
}

// A copy of a whole target learns which of its rows hold no key pixel and copies those
// rows whole after that; every way of drawing the key colour into the target again makes
// the pixel transparent on the next copy, and the copy after that learns anew.
TEST_F(Draw, KeyPixelsDrawnIntoATargetStayTransparentOnEveryCopy) {
  const uint32_t keyWord = dev->imageColourKey;
  // Image 45: green, opaque, with key-coloured pixels around (5, 7) and no transparency.
  MakeImage(45, 30, 20, [&](int x, int y) {
    return 0xFF000000u | (x >= 3 && x <= 7 && y >= 5 && y <= 14 ? keyWord : 0x00FF00u);
  });
  ASSERT_EQ(dev->images[45].hasKeyPixels, 0);
  struct Case {
    const char* name;
    void (*draw)(OpenGLRainbows* d);
  };
  static const Case cases[] = {
      {"fill", [](OpenGLRainbows* d) { FillRectangle(5, 7, 1, 1, d->imageColourKey); }},
      {"pixel", [](OpenGLRainbows* d) { SetScreenPixel(5, 7, d->imageColourKey); }},
      {"line", [](OpenGLRainbows* d) { DrawLineSegment(5, 7, 5, 7, d->imageColourKey); }},
      {"opaque image", [](OpenGLRainbows*) { DrawImageAt(45, 0, 0); }},
      {"stretched image", [](OpenGLRainbows* d) { d->DrawImageStretched(45, 0, 0, 30, 20); }},
      {"keyed copy without the transparency test",
       [](OpenGLRainbows* d) {
         SetTransparencyTest(1);
         d->images[46].Blit(5, 7, 0, 0, 1, 1);
         SetTransparencyTest(0);
       }},
  };
  CreateOffscreenTarget(3, 46, 2, 2);  // image 46: a picture of key pixels only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateOffscreenTarget(2, 40, 30, 20);
    SelectDrawTarget(2);
    FillRectangle(0, 0, 30, 20, 0x00FF00);
    SelectDrawTarget(-1);
    ClearScreen();
    DrawImageAt(40, 0, 0);  // a whole copy: no row holds the key now
    EXPECT_EQ(CountNot(kBack), 600);

    SelectDrawTarget(2);
    c.draw(dev);
    SelectDrawTarget(-1);
    const ImageSurface& t = dev->images[40];
    ASSERT_EQ(t.pixels[7 * 30 + 5], t.colourKey);
    int keys = 0, keysRight = 0;  // key pixels of the target, and those at x >= 3
    for (int i = 0; i < 600; ++i) {
      keys += t.pixels[i] == t.colourKey;
      keysRight += t.pixels[i] == t.colourKey && i % 30 >= 3;
    }
    ClearScreen();
    DrawImageAt(40, 0, 0);
    EXPECT_EQ(Px(5, 7), kBack);
    EXPECT_EQ(Px(0, 0), 0x07E0);
    EXPECT_EQ(CountNot(kBack), 600 - keys);
    ClearScreen();
    DrawImageAt(40, -3, 0);  // clipped on the left: still keyed
    EXPECT_EQ(Px(2, 7), kBack);
    EXPECT_EQ(CountNot(kBack), 27 * 20 - keysRight);

    // Painted over again, the next whole copy shows every pixel.
    SelectDrawTarget(2);
    FillRectangle(0, 0, 30, 20, 0x00FF00);
    SelectDrawTarget(-1);
    ClearScreen();
    DrawImageAt(40, 0, 0);
    EXPECT_EQ(CountNot(kBack), 600);
  }
}

// The picture behind the selected target is replaced or grabbed into while drawing goes
// there: nothing is drawn into freed pixels (ASan would see it), drawing returns to the
// screen, and a grab into the target itself copies its own pixels first.
TEST_F(Draw, ReplacingTheImageOfTheSelectedTarget) {
  CreateOffscreenTarget(2, 40, 30, 20);
  SelectDrawTarget(2);
  FillRectangle(0, 0, 30, 20, 0x00FF00);
  EXPECT_EQ(GrabScreenRegion(40, 0, 0, 10, 5), 1);  // grabs from the target itself
  EXPECT_EQ(dev->images[40].width, 10);
  EXPECT_EQ(dev->images[40].pixels[49], 0x07E0);
  FillRectangle(0, 0, 2, 2, 0xFFFFFF);
  EXPECT_EQ(Px(0, 0), 0xFFFF);
  EXPECT_EQ(dev->images[40].pixels[0], 0x07E0);

  ClearScreen();
  CreateOffscreenTarget(2, 40, 30, 20);
  SelectDrawTarget(2);
  MakeImage(40, 4, 4, [](int, int) { return 0xFF0000FFu; });  // reloads image 40
  FillRectangle(0, 0, 3, 3, 0x00FF00);
  DrawLineSegment(0, 5, 9, 5, 0x00FF00);
  EXPECT_EQ(Px(2, 2), 0x07E0);
  EXPECT_EQ(Px(9, 5), 0x07E0);
  EXPECT_EQ(dev->images[40].pixels[0], 0xF800);

  // The old picture of a slot given a new image is released later.
  CreateOffscreenTarget(3, 41, 30, 20);
  SelectDrawTarget(3);
  CreateOffscreenTarget(3, 42, 30, 20);
  dev->ResetImage(41);
  FillRectangle(100, 100, 1, 1, 0xFFFFFF);
  EXPECT_EQ(Px(100, 100), 0xFFFF);
  SelectDrawTarget(-1);
}

TEST_F(Draw, RotationModes) {
  for (int mode = 0; mode < 4; ++mode) {
    dev->rotationMode = mode;
    for (int y = 0; y < 240; y += 7)
      for (int x = 0; x < 320; x += 11) {
        int32_t rx, ry, ux, uy;
        dev->RotatePoint(x, y, &rx, &ry);
        dev->UnrotatePoint(rx, ry, &ux, &uy);
        ASSERT_EQ(ux, x) << mode;
        ASSERT_EQ(uy, y) << mode;
      }
  }
  SetScreenRotation(1);
  float w, h;
  GetDrawTargetSize(&w, &h);
  EXPECT_EQ(w, 240.0f);
  EXPECT_EQ(h, 320.0f);
  // GetPixel reads through the unrotation: logical (0, 0) is physical (0, 319).
  dev->width = 240;
  dev->height = 320;
  SetScreenRotation(9);
  EXPECT_EQ(dev->rotationMode, 3);
  SetScreenRotation(-4);
  EXPECT_EQ(dev->rotationMode, 0);
  int32_t vx = 3, vy = 4, px = 1, py = 2;
  dev->rotationMode = 1;
  dev->RotatePointAndVector(&px, &py, &vx, &vy);
  EXPECT_EQ(vx, 4);
  EXPECT_EQ(vy, -3);
  float fx, fy;
  dev->RotateVector(1.5f, 2.0f, &fx, &fy);
  EXPECT_EQ(fx, -2.0f);
  EXPECT_EQ(fy, 1.5f);
}

TEST_F(Draw, GetPixelFollowsTheRotation) {
  g_Screen.colourBuffer[5 * 320 + 319 - 2] = 0xF800;  // physical (317, 5)
  EXPECT_EQ(dev->GetPixel(317, 5), 0xF8u);
  dev->rotationMode = 1;  // (x, y) reads physical (y, w - 1 - x)
  EXPECT_EQ(dev->GetPixel(317, 5), 0xF80000u);  // physical (5, 2): the blue background
  EXPECT_EQ(dev->GetPixel(314, 317), 0xF8u);
  // Far-off points of every turn read nothing, and their transforms do not overflow.
  const int32_t far[] = {INT32_MIN, INT32_MIN + 1, -1000, 100000, INT32_MAX};
  for (int32_t mode = 0; mode < 4; ++mode) {
    dev->rotationMode = mode;
    for (int32_t x : far)
      for (int32_t y : far) {
        EXPECT_EQ(dev->GetPixel(x, y), 0u) << mode << " " << x << " " << y;
        int32_t a, b, px = x, py = y, vx = x, vy = y;
        dev->RotatePoint(x, y, &a, &b);
        dev->RotateVector(x, y, &a, &b);
        dev->RotatePointAndVector(&px, &py, &vx, &vy);
      }
  }
}

TEST_F(Draw, CollisionsOfFrames) {
  // 32 x 16 picture of two 16 x 16 frames: frame 0 opaque, frame 1 transparent but for
  // its centre pixel.
  MakeImage(5, 32, 16, [](int x, int y) -> uint32_t {
    if (x < 16) return 0xFFFFFFFFu;
    return (x == 24 && y == 8) ? 0xFF00FF00u : 0u;
  });
  SetImageFrameSize(5, 16, 16);
  EXPECT_EQ(TestFrameCollision(5, 0, 0, 0, 5, 1, 10, 0), 0);   // centre not over frame 0
  EXPECT_EQ(TestFrameCollision(5, 0, 0, 0, 5, 1, 4, 0), 1);    // centre (12, 8) inside
  EXPECT_EQ(TestFrameCollision(5, 1, 0, 0, 5, 1, 0, 0), 1);
  EXPECT_EQ(TestFrameCollision(5, 1, 0, 0, 5, 1, 1, 0), 0);
  EXPECT_EQ(TestFrameCollision(5, -1, 0, 0, 5, 0, 0, 0), 0);   // negative frame
  EXPECT_EQ(TestFrameCollision(5, 2, 0, 0, 5, 0, 0, 0), 0);    // past the picture
  EXPECT_EQ(TestFrameCollision(5, 0, 0, 0, 70000, 0, 0, 0), 0);
  EXPECT_EQ(TestFrameCollision(5, 0, 0, 0, 6, 0, 0, 0), 0);    // empty image
  MakeImage(6, 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  EXPECT_EQ(TestImageCollision(6, 0, 0, 6, 4, 4), 1);  // corners touch
  EXPECT_EQ(TestImageCollision(6, 0, 0, 6, 5, 0), 0);
  EXPECT_EQ(TestImageCollision(6, 0, 0, -6, 0, 0), 0);
  // Frames far larger than their 4 x 4 pictures: only the pictures' pixels are visited
  // (a walk over the whole frames would take billions of steps).
  MakeImage(7, 4, 4, [](int x, int y) { return x == 3 && y == 3 ? 0u : 0xFFFFFFFFu; });
  SetImageFrameSize(7, 65535, 65535);
  SetImageFrameSize(6, 65535, 65535);
  EXPECT_EQ(TestFrameCollision(7, 0, 0, 0, 7, 0, 2, 2), 1);
  EXPECT_EQ(TestFrameCollision(7, 0, 0, 0, 7, 0, 3, 3), 0);  // only the transparent corner
  EXPECT_EQ(TestFrameCollision(7, 0, 0, 0, 7, 0, 4, 0), 0);
  EXPECT_EQ(TestFrameCollision(6, 0, 0, 0, 7, 0, 1000, 0), 1);  // opaque a: its whole frame
}

TEST_F(Draw, GrabsAndScreenImages) {
  FillRectangle(20, 20, 10, 10, 0x0000FF);
  EXPECT_EQ(GrabScreenRegion(7, 15, 15, 20, 20), 1);
  int32_t w, h;
  GetImageSizeInt(7, &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 20);
  ClearScreen();
  DrawImageAt(7, 100, 100);
  EXPECT_EQ(Px(104, 104), kBack);
  EXPECT_EQ(Px(105, 105), 0xF800);
  EXPECT_EQ(Px(114, 114), 0xF800);
  EXPECT_EQ(Px(115, 115), kBack);
  EXPECT_EQ(CountNot(kBack), 100);
  // The screen image copy and its drawing.
  ClearScreen();
  FillRectangle(0, 0, 4, 4, 0x00FF00);
  dev->CaptureScreenImage(3);
  ClearScreen();
  dev->DrawScreenImage(3);
  EXPECT_EQ(Px(3, 3), 0x07E0);
  EXPECT_EQ(Px(4, 4), kBack);
  dev->ReleaseScreenImage(3);
  ClearScreen();
  dev->DrawScreenImage(3);
  EXPECT_EQ(CountNot(kBack), 0);
  EXPECT_EQ(dev->FindFreeImage(), kFontImageBase - 1);
  MakeImage(kFontImageBase - 1, 1, 1, [](int, int) { return 0xFFFFFFFFu; });
  EXPECT_EQ(dev->FindFreeImage(), kFontImageBase - 2);
}

TEST_F(Draw, ImageArrayRoundTrip) {
  MakeImage(9, 5, 3, [](int x, int y) -> uint32_t {
    if (x == 2 && y == 1) return 0x00000000u;  // transparent
    return 0xFF000000u | (uint32_t)(x * 40) | (uint32_t)(y * 60) << 8 | (uint32_t)(x * y * 10) << 16;
  });
  RtArray<int32_t> a;
  ASSERT_EQ(ImageToArray(a, 9), 1);
  ASSERT_EQ(a.extent0, 15);
  EXPECT_EQ((uint32_t)a.data[1 * 5 + 2] >> 24, 0u);
  EXPECT_EQ((uint32_t)a.data[0] >> 24, 255u);
  ASSERT_EQ(ArrayToImage(a, 10, 5, 3), 1);
  const ImageSurface &p = dev->images[9], &q = dev->images[10];
  ASSERT_EQ(q.width, 5);
  EXPECT_EQ(std::memcmp(p.pixels, q.pixels, 15 * 2), 0);
  EXPECT_EQ(q.pixels[7], q.colourKey);
  EXPECT_EQ(q.hasKeyPixels, 1);
  DrawImageAt(10, 0, 0);
  EXPECT_EQ(Px(2, 1), kBack);
  EXPECT_EQ(Px(4, 2), p.pixels[14]);
  // Sizes that do not match the array are refused.
  EXPECT_EQ(ArrayToImage(a, 11, 4, 3), 0);
  EXPECT_EQ(ArrayToImage(a, 11, -5, -3), 0);
  EXPECT_EQ(ImageToArray(a, 11), 0);
  EXPECT_EQ(ImageToArray(a, 70000), 0);
}

TEST_F(Draw, OpaqueWhiteStaysOpaqueInArrays) {
  // No transparent pixel: the image's key becomes 0xFFFF, which is also white.
  MakeImage(12, 2, 1, [](int x, int) -> uint32_t { return x ? 0xFFFFFFFFu : 0xFF0000FFu; });
  ASSERT_EQ(dev->images[12].hasKeyPixels, 0);
  RtArray<int32_t> a;
  ASSERT_EQ(ImageToArray(a, 12), 1);
  EXPECT_EQ((uint32_t)a.data[1], 0xFFF8FCF8u);
}

TEST_F(Draw, LoadingImagesFromFiles) {
  MakeCoordinateImage(1, 32, 16);
  std::string file = root.dir.File("pic.bmp");
  ASSERT_EQ(dev->images[1].SaveBmp(file.c_str()), 1);
  LoadImageFrames(RtString(file.c_str()), 2, 16, 16);
  EXPECT_EQ(RuntimeErrorCode(), 0);
  EXPECT_EQ(dev->imageInfo[2].frameWidth, 16);
  DrawImageFrame(2, 1, 0, 0);
  EXPECT_EQ(Px(0, 0), Coord565(16, 0));
  EXPECT_EQ(Px(15, 15), Coord565(31, 15));
  // An empty name resets the slot without an error; a missing file is error 3.
  LoadImageFile(RtString(""), 2);
  EXPECT_EQ(RuntimeErrorCode(), 0);
  EXPECT_EQ(dev->images[2].width, 0);
  LoadImageFileAnyName(RtString(""), 2);
  EXPECT_EQ(RuntimeErrorCode(), 3);
  LoadImageFrames(RtString(root.dir.File("none.png").c_str()), 2, 16, 16);
  EXPECT_EQ(RuntimeErrorCode(), 3);
  EXPECT_EQ(dev->images[2].width, 0);
  LoadImageFile(RtString(file.c_str()), 70000);
  EXPECT_EQ(RuntimeErrorCode(), 3);
  // Into an array, and the background picture.
  RtArray<int32_t> a;
  int32_t w = 0, h = 0;
  ASSERT_EQ(LoadImageFileToArray(RtString(file.c_str()), &w, &h, a), 1);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_EQ((uint32_t)a.data[17] & 0xFF, (17u / 2) << 3);
  EXPECT_EQ(LoadImageFileToArray(RtString("no such file"), &w, &h, a), 0);
  EXPECT_EQ(RuntimeErrorCode(), 3);
  ClearScreen();
  LoadBackgroundImage(RtString(file.c_str()));
  EXPECT_EQ(RuntimeErrorCode(), 0);
  EXPECT_EQ(Px(31, 15), Coord565(31, 15));
  LoadBackgroundImage(RtString("missing.bmp"));
  EXPECT_EQ(RuntimeErrorCode(), 3);
  EXPECT_TRUE(dev->screenImages[0].Empty());
  EXPECT_EQ(CountNot(0), 0);  // cleared to black at once
  // Saving: a bad path is error 3.
  SaveImageFile(RtString(root.dir.File("out.bmp").c_str()), 1);
  EXPECT_EQ(RuntimeErrorCode(), 0);
  EXPECT_TRUE(FileExists(root.dir.File("out.bmp")));
  SaveImageFile(RtString(root.dir.File("no/dir/out.bmp").c_str()), 1);
  EXPECT_EQ(RuntimeErrorCode(), 3);
  SaveImageFile(RtString(root.dir.File("x.bmp").c_str()), 70000);
  EXPECT_EQ(RuntimeErrorCode(), 3);
}

TEST_F(Draw, FadeInEndsOnThePicture) {
  MakeCoordinateImage(1, 320, 240);
  std::string file = root.dir.File("back.bmp");
  ASSERT_EQ(dev->images[1].SaveBmp(file.c_str()), 1);
  FadeInBackgroundImage(RtString(file.c_str()), 1.0f);  // shorter than a frame
  EXPECT_EQ(RuntimeErrorCode(), 0);
  EXPECT_FALSE(dev->screenImages[0].Empty());
  EXPECT_TRUE(dev->screenImages[1].Empty());
  EXPECT_TRUE(dev->screenImages[2].Empty());
  EXPECT_EQ(dev->screenImages[0].pixels[20 * 320 + 50], Coord565(50, 20));
  EXPECT_EQ(g_Screen.blend, 0);
}

// A fade lasts its milliseconds however long the program has run: past 2^24 ms (4.7
// hours) a float of ms since start holds only every other millisecond, past 2^31 only
// every 256th, and the tick count wraps at 2^32. Every frame end moves the clock on by
// 16 ms; a fade of ms draws until 16 * frames reaches ms, then one frame with the new
// picture alone. (The 17 ms fade shows the 2 ms steps: 2^24 + 17 as a float is 2^24 + 16.)
TEST_F(Draw, FadeInLastsItsTimeHoursIntoARunAndOverTheTickWrap) {
  MakeCoordinateImage(1, 320, 240);
  std::string file = root.dir.File("back.bmp");
  ASSERT_EQ(dev->images[1].SaveBmp(file.c_str()), 1);
  static uint32_t ticks, frames;
  SetTickSource([] { return ticks; });
  SetFrameEndHook([] {
    ticks += 16;
    ++frames;
    return 1;
  });
  ticks = 0;
  TicksSinceStart();  // the epoch: tick 0
  struct {
    uint32_t start;
    float ms;
    uint32_t frames;
  } cases[] = {{1000, 500, 33},
               {1000, 17, 3},
               {(1u << 24) + 1, 500, 33},
               {(1u << 24) + 1, 17, 3},
               {(1u << 31) + 5, 500, 33},
               {0xFFFFFFFFu - 2, 500, 33},
               {0xFFFFFFFFu - 2, 17, 3},
               {1000, 0, 2},  // no time, a negative one or NaN: one frame of the fade
               {1000, -5, 2},
               {(1u << 31) + 5, NAN, 2}};
  for (auto& c : cases) {
    ticks = c.start;
    frames = 0;
    FadeInBackgroundImage(RtString(file.c_str()), c.ms);
    EXPECT_EQ(frames, c.frames) << "start " << c.start << ", " << c.ms << " ms";
    EXPECT_EQ(dev->screenImages[0].pixels[20 * 320 + 50], Coord565(50, 20)) << c.start;
  }
  SetFrameEndHook(showscreen);
  SetTickSource(nullptr);
}

TEST_F(Draw, TextWithTheBuiltInFont) {
  dev->SetBuiltinFont(0);
  dev->DrawText(0, "A", 10.7f, 20.2f, 0);
  // Expected from the glyph bits: white glyph pixels, dark outline around them.
  const uint32_t bits = 0x231FC62E;  // 'A'
  auto on = [&](int cx, int cy) {
    int col = cx - 1, row = cy - 1;
    return col >= 0 && col < 5 && row >= 0 && row < 6 && (bits >> (row * 5 + col)) & 1;
  };
  int white = 0, outline = 0;
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 0; cx < 8; ++cx) {
      uint16_t want = kBack;
      if (on(cx, cy)) want = 0xFFFF, ++white;
      else if (cx < 7 && (on(cx - 1, cy) || on(cx + 1, cy) || on(cx, cy - 1) || on(cx, cy + 1)))
        want = 0x0841, ++outline;
      ASSERT_EQ(Px(10 + cx, 20 + cy), want) << cx << "," << cy;
    }
  EXPECT_GT(white, 10);
  EXPECT_GT(outline, 10);
  EXPECT_EQ(CountNot(kBack), white + outline);
  // Fixed width: 8 per character from the 128-wide font picture.
  EXPECT_EQ(dev->TextWidth(0, "abc", 0), 24);
  EXPECT_EQ(dev->TextWidth(0, "", 1), 0);
  int32_t cw, ch;
  dev->GetFontCellSize(0, &cw, &ch);
  EXPECT_EQ(cw, 8);
  EXPECT_EQ(ch, 8);
  // Proportional: the sum of the measured advances.
  dev->glyphMetrics[0]['a'].advance = 5;
  dev->glyphMetrics[0]['b'].advance = 6;
  EXPECT_EQ(dev->TextWidth(0, "abba", 1), 22);
  EXPECT_EQ(dev->FindFreeFont(), 31);
}

// The built-in font measures its own glyphs, whatever metrics the slot held before (a
// font file that failed to load falls back to it).
TEST_F(Draw, ProportionalTextWithTheBuiltInFontDrawsWholeGlyphs) {
  for (auto& m : dev->glyphMetrics[2]) m = GlyphMetrics{0, 1, 0, 0};  // a narrow file font
  dev->SetBuiltinFont(2);
  EXPECT_GT(dev->TextWidth(2, "fallback", 1), 8);
  for (char c : std::string("fallback")) {
    const char text[2] = {c, 0};
    const GlyphMetrics& m = dev->glyphMetrics[2][(unsigned char)c];
    EXPECT_GT(m.advance, 1) << c;
    ClearScreen();
    dev->DrawText(2, text, 50, 50, 1);
    std::vector<uint16_t> proportional(g_Screen.colourBuffer, g_Screen.colourBuffer + 320 * 240);
    ClearScreen();
    dev->DrawText(2, text, 50.0f - m.left, 50, 0);  // the whole cell, its first column aligned
    EXPECT_GT(CountNot(kBack), 5) << c;
    EXPECT_EQ(std::memcmp(proportional.data(), g_Screen.colourBuffer, proportional.size() * 2), 0)
        << "glyph " << c << " cut";
  }
}

// The text built-ins draw and measure in the current font.
TEST_F(Draw, TextBuiltInsUseTheCurrentFont) {
  dev->SetBuiltinFont(3);
  dev->DrawText(3, "Hi!", 40, 50, 0);
  std::vector<uint16_t> want(g_Screen.colourBuffer, g_Screen.colourBuffer + 320 * 240);
  ClearScreen();
  SetCurrentFont(3);
  DrawTextAt(RtString("Hi!"), 40.9f, 50.0f, 0);
  EXPECT_EQ(std::memcmp(want.data(), g_Screen.colourBuffer, want.size() * 2), 0);
  EXPECT_GT(CountNot(kBack), 20);
  EXPECT_EQ(MeasureTextWidth(RtString("abc"), 0), 24);
  int32_t w = 0, h = 0;
  GetFontCellSizeInt(&w, &h);
  EXPECT_EQ(w, 8);
  float fw = 0, fh = 0;
  GetFontCellSize(&fw, &fh);
  EXPECT_EQ(fh, 8.0f);
  EXPECT_EQ(FindFreeFontSlot(), 31);
  SetCurrentFont(1);  // an empty font draws nothing and measures 0
  ClearScreen();
  DrawTextAt(RtString("abc"), 0, 0, 1);
  EXPECT_EQ(CountNot(kBack), 0);
  EXPECT_EQ(MeasureTextWidth(RtString("abc"), 0), 0);
  SetCurrentFont(0);
}

// Numbers out of range never draw, never crash and answer 0.
TEST_F(Draw, NumbersOutOfRangeDrawNothing) {
  const int32_t bad[] = {70000, -1, 65536, INT32_MIN, INT32_MAX};
  for (int32_t n : bad) {
    DrawImageAt(n, 0, 0);
    DrawImageFrame(n, 0, 0, 0);
    DrawImageStretched(n, 0, 0, 10, 10);
    DrawImageZoomed(n, 0, 0, 2, 2);
    DrawImageRotate(n, 0, 0, 10);
    DrawImageRotoZoom(n, 0, 0, 10, 2);
    SetImageFrameSize(n, 8, 8);
    EXPECT_EQ(GrabScreenRegion(n, 0, 0, 4, 4), 0);
    EXPECT_EQ(TestImageCollision(n, 0, 0, n, 0, 0), 0);
    RtArray<int32_t> a;
    EXPECT_EQ(ImageToArray(a, n), 0);
    dev->DrawScreenImage(n);
    dev->CaptureScreenImage(n);
    dev->ReleaseScreenImage(n);
    dev->DrawText(n, "abc", 0, 0, 1);
    EXPECT_EQ(dev->TextWidth(n, "abc", 0), 0);
    int32_t w = 5, h = 5;
    dev->GetFontCellSize(n, &w, &h);
    EXPECT_EQ(w, 0);
    dev->GetImageSize(n, &w, &h);
    EXPECT_EQ(w, 0);
    dev->ResetImage(n);
    dev->SetFrameSize(n, 1, 1);
  }
  dev->DrawText(40, "abc", 0, 0, 0);
  dev->DrawScreenImage(8);
  // Text starting at the far right end of the number range: the pen stops there.
  dev->SetBuiltinFont(0);
  for (int proportional = 0; proportional < 2; ++proportional) {
    dev->DrawText(0, "abcdef", 3e9f, 0, proportional);
    dev->DrawText(0, "abcdef", 2147483000.0f, 0, proportional);
  }
  EXPECT_EQ(CountNot(kBack), 0);
}
