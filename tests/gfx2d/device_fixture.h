// The graphics device opened on SDL's dummy video driver at 320 x 240 and made the
// current one, with an input object for the key queue and frame pacing off; everything
// is undone after the test.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "core/quit_request.h"
#include "runtime/frame.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/graphics_device.h"
#include "gl/swr_context.h"
#include "input_sound/input_devices.h"
#include "test_support.h"

struct DeviceFixture : ::testing::Test {
  TempConsoleRoot root;
  OpenGLRainbows* dev = nullptr;
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_EnableUNICODE(1);
    g_Input = new InputDevices;
    SetFramePacing(false);
    dev = new OpenGLRainbows;
    dev->Init(320, 240, 60, 0);
    g_GraphicsDevice = dev;
  }
  // Image n, w x h pixels of 0xAABBGGRR from colourAt(x, y), loaded as the program does.
  template <class F>
  void MakeImage(int32_t n, int w, int h, F colourAt) {
    RtArray<int32_t> a;
    a.ResizeExact(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a.data[y * w + x] = (int32_t)colourAt(x, y);
    ASSERT_EQ(ArrayToImage(a, n, w, h), 1);
  }
  // The 2D viewport with no mesh batch recording.
  void Start2D() {
    dev->SetViewport2D();
    g_SwrContext.UnselectBatch();
  }
  void TearDown() override {
    if (g_GraphicsDevice == dev) g_GraphicsDevice = nullptr;
    delete dev;
    delete g_Input;
    g_Input = nullptr;
    SetFramePacing(true);
    SetEventSource(nullptr);
    SetPaused(0);
    ClearQuitRequest();  // a test's quit event is not the next test's
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};
