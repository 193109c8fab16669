#include "runtime/frame.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>

#include "core/clocks.h"
#include "core/error_state.h"
#include "core/isaac_random.h"
#include "core/program_end.h"
#include "core/quit_request.h"
#include "gfx2d/frame_wait.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"
#include "input_sound/input_devices.h"
#include "input_sound/joysticks.h"
#include "input_sound/keyboard_pad.h"
#include "objects3d/rainbows3d.h"
#include "runtime/runtime_seams.h"

int32_t LastIdlePasses = 0;

// Line input and fades in the subsystems end their frames here.
static const bool kFrameEndRegistered = (SetFrameEndHook(showscreen), true);

// The random numbers run ahead in the flip's wait while time is left before the next
// frame is due, so that a burst of draws in a later frame (a broken block throws 304)
// mostly takes stored words: pieces of kRandomAheadPiece blocks (about 45,000
// instructions on the console) until the store is full. A frame whose wait ran fewer
// than its share (pacing off, a late frame, a short wait) runs the rest after the flip.
const uint32_t kRandomAheadPiece = 16;
static uint32_t g_aheadInWait;  // blocks this frame's wait ran

static bool RandomAheadInWait() {
  const uint32_t ran = RunRandomAhead(kRandomAheadPiece);
  g_aheadInWait += ran;
  return ran == kRandomAheadPiece;
}
static const bool kWaitWorkRegistered = (SetFrameWaitWork(RandomAheadInWait), true);

static void EndWithoutError() {
  SetRuntimeError(0);
  EndProgram();
}

// Samples the mouse once per mouse record, so that movements are per frame.
static void SampleMice() {
  if (!g_Input) return;
  MouseReading scratch;
  for (int i = 0; i < g_Input->MouseCount(); i++) g_Input->ReadMouse(scratch, 1);
}

static bool PadEscape() { return g_Input && PadStateForScancode(g_Input, 1) != 0; }

int showscreen() {
  if (QuitRequested()) EndWithoutError();
  StartFrameClock();
  while (IsPaused()) IdleUntilInput();
  KeyPollCounter = 0;
  SDL_PumpEvents();
  SampleMice();
  if (GetQuitOnEscape() && PadEscape()) EndWithoutError();
  if (g_Rainbows3D) g_Rainbows3D->SetFrameState(0);
  const uint32_t aheadShare =
      RandomStored() < kRandomStoreSize / 2 ? kRandomAheadPerFrameLow : kRandomAheadPerFrame;
  g_aheadInWait = 0;
  OpenGLRainbows* device = g_GraphicsDevice;
  if (device) {
    // A quit event taken by the pump would otherwise be lost before the flip sees one.
    if (!device->PumpEvents()) EndWithoutError();
    if (!device->Flip()) EndWithoutError();
    FramesPresented++;
    HashPresentedFrame();
  }
  g_Screen.SetBlend(0);
  g_SwrContext.SetBlendCallback(nullptr);
  if (device) {
    device->alpha = 1.0f;
    device->SetViewport2D();
  }
  End3DFrameHook(0);
  if (g_aheadInWait < aheadShare) RunRandomAhead(aheadShare - g_aheadInWait);
  return 0;
}

void ApplyScreenSize(int32_t, int32_t) {
  for (int i = 0; i < 5; i++) showscreen();
}

static void PauseLoop() {
  puts("pause loop in showscreen/hibernate");
  while (IsPaused()) {
    if (g_GraphicsDevice && !g_GraphicsDevice->PumpEvents()) EndWithoutError();
    WaitMilliseconds(200);
  }
  puts("pause loop ended");
}

struct MouseSnapshot {
  float x, y, left, right;
};

// Samples the mouse, clamps its position to the screen (in the program's orientation)
// and writes the clamped position back to the mouse record.
static MouseSnapshot SampleClampedMouse() {
  MouseSnapshot s = {0, 0, 0, 0};
  if (!g_Input) return s;
  MouseReading m;
  g_Input->ReadMouse(m, 1);
  int32_t x = g_Input->mouse.refX, y = g_Input->mouse.refY;
  OpenGLRainbows* device = g_GraphicsDevice;
  if (device) {
    int32_t w = device->width, h = device->height;
    if (device->rotationMode == 1 || device->rotationMode == 3) std::swap(w, h);
    int32_t lx, ly;
    device->UnrotatePoint(x, y, &lx, &ly);
    lx = lx < 0 ? 0 : lx > w ? w : lx;
    ly = ly < 0 ? 0 : ly > h ? h : ly;
    device->RotatePoint(lx, ly, &x, &y);
    g_Input->mouse.refX = x;
    g_Input->mouse.refY = y;
  }
  s.x = (float)x;
  s.y = (float)y;
  s.left = m.left ? 1.0f : 0.0f;
  s.right = m.right ? 1.0f : 0.0f;
  return s;
}

static bool AnyJoystickActive() {
  if (!g_Input) return false;
  for (int j = g_Input->JoystickCount() - 1; j >= 0; j--) {
    for (int b = 0; b < 32; b++)
      if (GetJoystickButton(j, b)) return true;
    if (fabsf(GetJoystickAxisX(j)) > 0.1f || fabsf(GetJoystickAxisY(j)) > 0.1f ||
        fabsf(GetJoystickAxisZ(j)) > 0.1f)
      return true;
    if (GetJoystickHatX(j) != 0.0f || GetJoystickHatY(j) != 0.0f) return true;
  }
  return false;
}

void IdleUntilInput() {
  MouseSnapshot before = SampleClampedMouse();
  LastIdlePasses = 0;
  for (int passes = 0;;) {
    if (g_GraphicsDevice && !g_GraphicsDevice->PumpEvents()) EndProgram();
    if (IsPaused()) {
      PauseLoop();
      return;
    }
    KeyPollCounter = 0;
    SDL_PumpEvents();
    SampleMice();
    if (GetQuitOnEscape() && PadEscape()) EndProgram();
    for (int code = 0; code <= 254; code++) {
      if (++KeyPollCounter > 128) {
        KeyPollCounter = 0;
        SDL_PumpEvents();
      }
      if (g_Input && PadStateForScancode(g_Input, code)) return;
    }
    MouseSnapshot now = SampleClampedMouse();
    if (now.x != before.x || now.y != before.y || now.left != before.left || now.right != before.right)
      return;
    if (AnyJoystickActive()) return;
    LastIdlePasses = ++passes;
    WaitMilliseconds(5);
    if (passes >= 15) return;
  }
}

static void DrainKeys() {
  while (g_Input && g_Input->PopKey()) {
  }
}

void WaitForKey() {
  if (!g_Input) return;
  DrainKeys();
  while (!g_Input->PopKey()) {
    if (g_GraphicsDevice && !g_GraphicsDevice->PumpEvents()) EndProgram();
    IdleUntilInput();
  }
  DrainKeys();
}

void WaitForMouse() {
  if (!g_Input) return;
  while (g_Input->AnyMouseButton()) {
  }
  while (!g_Input->AnyMouseButton()) IdleUntilInput();
  while (g_Input->AnyMouseButton()) {
  }
}
