// An input object as start-up makes it, on the dummy video driver, with a fake
// accelerometer chip, a temporary console root and no scripted pad.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include "fake_i2c_chip.h"
#include "gfx2d/graphics_device.h"
#include "input_sound/accel_driver.h"
#include "input_sound/input_devices.h"
#include "input_sound/scripted_pad.h"
#include "test_support.h"

// A key event as SDL's pump hands it over (a key-down unless type says otherwise).
inline SDL_Event KeyEvent(SDLKey sym, uint16_t unicode = 0, Uint8 type = SDL_KEYDOWN) {
  SDL_Event e = {};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.unicode = unicode;
  return e;
}

struct StartedInput : ::testing::Test {
  TempConsoleRoot root;
  AccelConsoleCapture console;
  FakeI2cChip chip = FakeI2cChip::Kxtf9();
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0);
    ASSERT_NE(SDL_SetVideoMode(320, 240, 16, 0), nullptr);
    AccelResetForTest();
    chip.Install();
    CreateInput();
    StartInput(false);
  }
  void TearDown() override {
    RemoveScriptedPad();
    delete g_Input;
    g_Input = nullptr;
    AccelResetForTest();
    SetI2cBusOpener(nullptr);
    SDL_Quit();
  }
};

// A started input object on a graphics device whose rotation the test sets (mode 0
// on 320 x 240 first).
struct TurnedInput : StartedInput {
  void SetUp() override {
    StartedInput::SetUp();
    CreateGraphicsDevice()->Init(320, 240, 60, 0);
  }
  void TearDown() override {
    ReleaseGraphicsDevice();
    StartedInput::TearDown();
  }
  static void SetMode(int mode) { g_GraphicsDevice->rotationMode = mode; }
};
