/*
 * Maps points, directions and movements between the physical and logical screens through the
 * global graphics device while one exists; without a device every value passes through unchanged
 * and the turn reports mode 0 at 320 x 240.
 */
#include "input_sound/screen_turn.h"

#include "gfx2d/graphics_device.h"

ScreenTurn CurrentScreenTurn() {
  if (const OpenGLRainbows* device = g_GraphicsDevice)
    return ScreenTurn{device->rotationMode, device->width, device->height};
  return ScreenTurn{0, 320, 240};
}

void TurnPointToScreen(int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
  if (g_GraphicsDevice) return g_GraphicsDevice->RotatePoint(x, y, ox, oy);
  *ox = x;
  *oy = y;
}

void TurnPointFromScreen(int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
  if (g_GraphicsDevice) return g_GraphicsDevice->UnrotatePoint(x, y, ox, oy);
  *ox = x;
  *oy = y;
}

void TurnVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
  if (g_GraphicsDevice) return g_GraphicsDevice->RotateVector(x, y, ox, oy);
  *ox = x;
  *oy = y;
}

// Subtracting the turned origin from the turned end point cancels any offset the point mapping
// adds, so only the turn itself is left.
void TurnMovementFromScreen(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy) {
  int32_t x0, y0, x1, y1;
  TurnPointFromScreen(0, 0, &x0, &y0);
  TurnPointFromScreen(dx, dy, &x1, &y1);
  *ox = x1 - x0;
  *oy = y1 - y0;
}
