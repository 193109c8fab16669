/*
 * Answers the screen query built-ins by writing through the caller's pointers with Put, which
 * skips null pointers, so a caller may ask for only some of the values. Answers that depend on the
 * device read g_GraphicsDevice and give 0 without one. Display sizes come from ProjectSettings,
 * and the float variants convert the integer values.
 */
#include "gfx2d/screen_queries.h"

#include "core/project_settings.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/graphics_device.h"

template <typename T>
static void Put(T* out, T value) {
  if (out) *out = value;
}

void GetTargetSize(int32_t* width, int32_t* height) {
  float w = 0, h = 0;
  GetDrawTargetSize(&w, &h);
  // The float sizes are truncated toward zero.
  Put(width, (int32_t)w);
  Put(height, (int32_t)h);
}

int32_t GetRotationMode() { return g_GraphicsDevice ? g_GraphicsDevice->rotationMode : 0; }

void GetDisplaySize(int32_t* width, int32_t* height) {
  Put(width, ProjectSettings.displayWidth);
  Put(height, ProjectSettings.displayHeight);
}

void GetDisplaySizeF(float* width, float* height) {
  Put(width, (float)ProjectSettings.displayWidth);
  Put(height, (float)ProjectSettings.displayHeight);
}

void GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const OpenGLRainbows* d = g_GraphicsDevice;
  Put(x, d ? d->viewportX : 0);
  Put(y, d ? d->viewportY : 0);
  Put(width, d ? d->viewportWidth : 0);
  Put(height, d ? d->viewportHeight : 0);
}

void GetViewportF(float* x, float* y, float* width, float* height) {
  int32_t v[4];
  // Goes through GetViewport, so without a device all four values are 0.
  GetViewport(&v[0], &v[1], &v[2], &v[3]);
  Put(x, (float)v[0]);
  Put(y, (float)v[1]);
  Put(width, (float)v[2]);
  Put(height, (float)v[3]);
}

int32_t IsDeviceActive() { return g_GraphicsDevice && g_GraphicsDevice->active ? 1 : 0; }
