#include "objects3d/rainbows3d.h"

#include "core/program_end.h"

Rainbows3D* g_Rainbows3D = nullptr;

Rainbows3D::Rainbows3D(OpenGLRainbows* dev) : device(dev) {}

Rainbows3D::~Rainbows3D() {}

void Rainbows3D::SetFrameState(int32_t state) { frameState = state; }

void End3DFrameHook(int32_t) {}

static void Release3DEngine() {
  delete g_Rainbows3D;
  g_Rainbows3D = nullptr;
}

Rainbows3D* CreateRainbows3D(OpenGLRainbows* device) {
  g_Rainbows3D = new Rainbows3D(device);
  SetShutdownStep(kShutdown3DEngine, Release3DEngine);
  return g_Rainbows3D;
}
