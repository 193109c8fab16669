// The 3D object engine: created for the graphics device at start-up, told of every
// frame by showscreen, deleted at shut-down.
#pragma once
#include <cstdint>

class OpenGLRainbows;

class Rainbows3D {
 public:
  explicit Rainbows3D(OpenGLRainbows* device);
  virtual ~Rainbows3D();
  void SetFrameState(int32_t state);
  int32_t FrameState() const { return frameState; }

 private:
  OpenGLRainbows* device;
  int32_t frameState = 0;
};

extern Rainbows3D* g_Rainbows3D;

// The engine's end-of-frame hook; does nothing.
void End3DFrameHook(int32_t value);

// Start-up: creates the engine and registers its shut-down step.
Rainbows3D* CreateRainbows3D(OpenGLRainbows* device);
