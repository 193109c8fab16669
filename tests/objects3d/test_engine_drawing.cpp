// Objects drawn through the whole engine onto the software screen, checked by pixels.
#include <gtest/gtest.h>

#include "gfx2d/device_fixture.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "object_fixture.h"
#include "objects3d/rainbows3d.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Face colours (0x00BBGGRR) and their RGB565 pixels.
struct Face {
  int quad[4];
  uint32_t colour;
  uint16_t pixel;
};
// Corners of the unit cube around the origin; quads wound alike seen from outside.
const float kCorner[8][3] = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f},
                             {-.5f, -.5f, .5f},  {.5f, -.5f, .5f},  {.5f, .5f, .5f},  {-.5f, .5f, .5f}};
const Face kFaces[6] = {
    {{0, 1, 2, 3}, 0x0000FF00, 0x07E0},  // back (-z): green
    {{5, 4, 7, 6}, 0x000000FF, 0xF800},  // front (+z): red
    {{4, 0, 3, 7}, 0x00FF0000, 0x001F},  // left (-x): blue
    {{1, 5, 6, 2}, 0x0000FFFF, 0xFFE0},  // right (+x): yellow
    {{3, 2, 6, 7}, 0x00FFFF00, 0x07FF},  // top (+y): cyan
    {{4, 5, 1, 0}, 0x00FF00FF, 0xF81F},  // bottom (-y): magenta
};

void BuildCube(Rainbows3D& e, int n) {
  CaptureStdout();
  e.StartObject(n, 0);
  for (const Face& f : kFaces)
    for (int t : {0, 1, 2, 0, 2, 3}) {
      const float* p = kCorner[f.quad[t]];
      e.AddVertex(p[0], p[1], p[2], 0, 0, (int32_t)f.colour);
    }
  e.EndObject();
  GetCapturedStdout();
}

struct EngineDrawing : DeviceFixture {
  Rainbows3D* engine = nullptr;
  void SetUp() override {
    DeviceFixture::SetUp();
    engine = new Rainbows3D(dev);
  }
  void TearDown() override {
    delete engine;
    DeviceFixture::TearDown();
  }
  void StartFrame() {
    g_Screen.depthDirty = 1;
    g_Screen.ClearDepth();
    dev->FillRect(0, 0, 320, 240, 0);
    engine->Setup3D(1, 100, 60);
    engine->SetCamera(0, 0, 4, 0, 0, 0);
  }
  uint16_t Pixel(int x, int y) { return g_SwrContext.colourBuffer[y * g_SwrContext.pitch + x]; }
  int Count(uint16_t colour) {
    int n = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) n += Pixel(x, y) == colour;
    return n;
  }
};

}  // namespace

TEST_F(EngineDrawing, CubeFacesInTheirColoursAndPlaces) {
  BuildCube(*engine, 3);
  ASSERT_EQ(engine->Slot(3)->inUse, 1);
  StartFrame();
  engine->DrawObject(3, 0);
  // Seen from +z: the red front face covers the middle, nothing else of the cube shows
  // (the depth test hides the back), the corners stay black.
  EXPECT_EQ(Pixel(160, 120), 0xF800);
  EXPECT_EQ(Pixel(5, 5), 0);
  EXPECT_EQ(Pixel(314, 234), 0);
  EXPECT_EQ(Count(0x07E0), 0);
  int red = Count(0xF800);
  // The face is 1 unit at distance 3.5 under a 60 degree view of 240 rows:
  // about 240 / (2 tan 30 * 3.5) = 59 pixels a side.
  EXPECT_GT(red, 50 * 50);
  EXPECT_LT(red, 70 * 70);
  EXPECT_EQ(g_Screen.depthDirty, 1);

  // Turned a quarter about +y, the left face comes round to the front.
  StartFrame();
  engine->AddRotation(90, 0, 1, 0);
  engine->DrawObject(3, 0);
  EXPECT_EQ(Pixel(160, 120), 0x001F);
  EXPECT_EQ(Count(0xF800), 0);

  // Moved to the right: the middle is empty, the face sits right of it.
  StartFrame();
  engine->SetLevelPosition(1, 0, 0);
  engine->DrawObject(3, 0);
  EXPECT_EQ(Pixel(160, 120), 0);
  EXPECT_EQ(Pixel(160 + 59, 120), 0xF800);

  // Frames past the batches and unknown objects draw nothing.
  StartFrame();
  engine->DrawObject(3, 1);
  engine->DrawObject(3, -1);
  engine->DrawObject(4, 0);
  engine->DrawObject(-4, 0);
  EXPECT_EQ(Count(0), 320 * 240);
}

TEST_F(EngineDrawing, ScaledMeshDrawsLarger) {
  BuildCube(*engine, 0);
  StartFrame();
  engine->DrawObject(0, 0);
  int before = Count(0xF800);
  engine->ScaleMesh(&engine->Slot(0)->meshes[0], 2, 2, 2);
  StartFrame();
  engine->DrawObject(0, 0);
  int after = Count(0xF800);
  // Twice the size and a nearer face (distance 3 instead of 3.5): over four times.
  EXPECT_GT(after, 4 * before);
}

TEST_F(EngineDrawing, TexturedAndLitSquare) {
  // A square facing the camera, its texture red on the left half and blue on the right.
  CaptureStdout();
  engine->StartObject(5, 0);
  float q[6][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0}};
  for (auto& p : q) engine->AddVertex(p[0], p[1], 0, p[2], -p[3], 0x00FEFEFE);
  engine->EndObject();
  GetCapturedStdout();
  std::vector<uint16_t> tex(16 * 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) tex[(size_t)(y * 16 + x)] = x < 8 ? 0xF800 : 0x001F;
  auto draw = [&](bool lit, int32_t lightZ) {
    StartFrame();
    g_SwrContext.SetTexture(tex.data(), 16, 16);
    g_SwrContext.SetColourKey(0, 0);
    g_SwrContext.intensityEnable = lit;
    g_SwrContext.lightDirection[0] = 0;
    g_SwrContext.lightDirection[1] = 0;
    g_SwrContext.lightDirection[2] = lightZ;
    engine->DrawObject(5, 0);
    g_SwrContext.intensityEnable = 0;
  };
  auto red = [](uint16_t p) { return p >> 11; };
  auto green = [](uint16_t p) { return (p >> 5) & 63; };
  auto blue = [](uint16_t p) { return p & 31; };
  draw(false, 0);
  EXPECT_GE(red(Pixel(130, 120)), 30);
  EXPECT_EQ(green(Pixel(130, 120)) + blue(Pixel(130, 120)), 0);
  EXPECT_GE(blue(Pixel(190, 120)), 30);
  EXPECT_EQ(red(Pixel(190, 120)) + green(Pixel(190, 120)), 0);
  EXPECT_EQ(Pixel(5, 120), 0);
  // The face normal of this winding points at -z, away from the camera: light from
  // -z meets it head on and lights it, light from +z comes from behind.
  draw(true, -0x10000);
  uint16_t left = Pixel(130, 120), right = Pixel(190, 120);
  EXPECT_GT(red(left), 0);
  EXPECT_EQ(green(left) + blue(left), 0);
  EXPECT_GT(blue(right), 0);
  EXPECT_EQ(red(right) + green(right), 0);
  draw(true, 0x10000);
  EXPECT_LT(red(Pixel(130, 120)), red(left));
  EXPECT_LT(blue(Pixel(190, 120)), blue(right));
}
