/*
 * Forwards the image-frame and polygon drawing built-ins to g_GraphicsDevice, and does nothing
 * when there is no device. A polygon is begun with a mode, given vertices one at a time, and then
 * drawn.
 */
#include "gfx2d/textured_quad_builtins.h"

#include "gfx2d/graphics_device.h"

void DrawImageFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
  if (g_GraphicsDevice) g_GraphicsDevice->DrawFrameStretched(n, frame, x, y, width, height);
}

void DrawImageFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, float angle,
                            float zoom) {
  if (g_GraphicsDevice) g_GraphicsDevice->DrawFrameRotoZoom(n, frame, x, y, angle, zoom);
}

void BeginPolygon(int32_t n, int32_t mode) {
  if (g_GraphicsDevice) g_GraphicsDevice->BeginPolygon(n, mode);
}

// The vertex colour is passed on as one 32-bit word.
void AddPolygonVertex(float x, float y, float u, float v, uint32_t colour) {
  if (g_GraphicsDevice) g_GraphicsDevice->AddPolygonVertex(x, y, u, v, colour);
}

void EndPolygonStrip() {
  if (g_GraphicsDevice) g_GraphicsDevice->EndPolygonStrip();
}

void DrawPolygon() {
  if (g_GraphicsDevice) g_GraphicsDevice->DrawPolygon();
}
