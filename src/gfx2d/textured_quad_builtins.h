// The dialect's built-ins for stretched and rotated animation frames and for textured
// polygons. Each does nothing without a graphics device; numbers out of range draw
// nothing.
#pragma once
#include <cstdint>

void DrawImageFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y, int32_t width,
                             int32_t height);
// Frame turned by angle (degrees) and scaled by zoom about its centre.
void DrawImageFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, float angle,
                            float zoom);
// Starts a polygon textured with image n (n < 0: none); mode 0 fan, 1 triangles, 2 strip.
void BeginPolygon(int32_t n, int32_t mode);
// u, v in image pixels from the top-left; colour 0x00BBGGRR.
void AddPolygonVertex(float x, float y, float u, float v, uint32_t colour);
// Joins the next vertices on as a new strip (degenerate triangles between).
void EndPolygonStrip();
void DrawPolygon();
