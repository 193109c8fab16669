#include "input_sound/screen_turn.h"

#include "gfx2d/graphics_device.h"

void ScreenTurn::RotatePoint(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const {
  switch (mode) {
    case 1: *ox = width - 1 - y; *oy = x; break;
    case 2: *ox = width - 1 - x; *oy = height - 1 - y; break;
    case 3: *ox = y; *oy = height - 1 - x; break;
    default: *ox = x; *oy = y; break;
  }
}

void ScreenTurn::UnrotatePoint(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const {
  switch (mode) {
    case 1: *ox = y; *oy = width - 1 - x; break;
    case 2: *ox = width - 1 - x; *oy = height - 1 - y; break;
    case 3: *ox = height - 1 - y; *oy = x; break;
    default: *ox = x; *oy = y; break;
  }
}

void ScreenTurn::RotateVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const {
  switch (mode) {
    case 1: *ox = -y; *oy = x; break;
    case 2: *ox = -x; *oy = -y; break;
    case 3: *ox = y; *oy = -x; break;
    default: *ox = x; *oy = y; break;
  }
}

// The movement part of UnrotatePoint: the same turn without the screen offsets.
void ScreenTurn::UnrotateVector(int32_t x, int32_t y, int32_t* ox, int32_t* oy) const {
  switch (mode) {
    case 1: *ox = y; *oy = -x; break;
    case 2: *ox = -x; *oy = -y; break;
    case 3: *ox = -y; *oy = x; break;
    default: *ox = x; *oy = y; break;
  }
}

static ScreenTurn (*g_source)() = nullptr;

void SetScreenTurnSource(ScreenTurn (*source)()) { g_source = source; }

ScreenTurn CurrentScreenTurn() {
  if (g_source) return g_source();
  if (const OpenGLRainbows* device = g_GraphicsDevice)
    return ScreenTurn{device->rotationMode & 3, device->width, device->height};
  return ScreenTurn{0, 320, 240};
}
