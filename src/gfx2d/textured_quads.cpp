// Images drawn as textured triangles through the fixed-point front end: the image
// bound as texture, animation frames stretched or rotated and zoomed, free polygons.
#include <cmath>
#include <cstring>

#include "gfx2d/frame_grid.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/polygon_list.h"
#include "gl/swr_context.h"

PolygonList g_PolygonList;

namespace {

struct QuadVertex {
  float x, y, u, v;
};

// Texture rectangle of one animation frame: u0..u1 across, vb (lower edge) .. vt.
struct FrameTexRect {
  float u0, u1, vb, vt;
  int32_t fw, fh, tw, th;
};

// False when the image, its texture or the frame does not exist.
bool FrameTexture(const OpenGLRainbows& d, int32_t n, int32_t frame, FrameTexRect* r) {
  if (!OpenGLRainbows::ValidImage(n) || frame < 0) return false;
  const ImageSurface* s = d.images.Find(n);
  if (!s || s->Empty()) return false;
  const ImageInfo* found = d.imageInfo.Find(n);
  if (!found) return false;
  const ImageInfo& info = *found;
  const int32_t fw = info.frameWidth, fh = info.frameHeight;
  const int32_t iw = info.imageWidth, ih = info.imageHeight;
  const int32_t tw = info.textureWidth, th = info.textureHeight;
  if (fw == 0 || fh == 0 || tw == 0 || th == 0) return false;
  const FrameRect f = FrameSource(iw, info, frame);
  // A frame beyond the picture has no texels to show.
  if (f.x >= (iw > fw ? iw : fw) || f.y >= (ih > fh ? ih : fh)) return false;
  r->u0 = (float)f.x / (float)tw;
  r->u1 = r->u0 + (float)fw / (float)tw;
  r->vb = (float)((int64_t)ih - f.y - fh) / (float)th;
  r->vt = r->vb + (float)fh / (float)th;
  r->fw = fw;
  r->fh = fh;
  r->tw = tw;
  r->th = th;
  return true;
}

void DrawQuad(const QuadVertex* q) {
  g_SwrContext.DrawArrays(6, 4, q, 0, 0, 1, 0, 0);
}

}  // namespace

void OpenGLRainbows::BindImageTexture(int32_t n) {
  const ImageSurface* s = ValidImage(n) ? images.Find(n) : nullptr;
  if (!s || s->Empty()) {
    polygonImage = n < 0 || !ValidImage(n) ? -1 : n;
    g_SwrContext.SetTexture(nullptr, 0, 0);
    return;
  }
  polygonImage = n;
  g_SwrContext.SetTexture(s->pixels, s->width, s->height);
  g_SwrContext.SetColourKey(s->colourKey, s->hasKeyPixels);
}

void OpenGLRainbows::DrawFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y,
                                        int32_t w, int32_t h) {
  FrameTexRect r;
  if (!FrameTexture(*this, n, frame, &r)) return;
  // The corners sit on the rectangle's own edges: the rasterizer covers a pixel whose
  // top-left corner lies inside, so this fills exactly w x h pixels (edges pushed out
  // by a tenth of a pixel would add a row, and a column near the left of the screen).
  const float left = (float)x, top = (float)y;
  const float right = (float)((int64_t)x + w), bottom = (float)((int64_t)y + h);
  const QuadVertex q[4] = {{left, top, r.u0, r.vt},
                           {left, bottom, r.u0, r.vb},
                           {right, bottom, r.u1, r.vb},
                           {right, top, r.u1, r.vt}};
  BindImageTexture(n);
  DrawQuad(q);
}

void OpenGLRainbows::DrawFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, float angle,
                                       float zoom) {
  FrameTexRect r;
  if (!FrameTexture(*this, n, frame, &r)) return;
  // Half a texel in from the frame's edges so neighbouring frames never bleed in.
  const float u0 = r.u0 + 0.5f / (float)r.tw, u1 = u0 + (float)r.fw / (float)r.tw - 1.0f / (float)r.tw;
  const float vb = r.vb + 0.5f / (float)r.th, vt = vb + (float)r.fh / (float)r.th - 1.0f / (float)r.th;
  const float hx = (float)r.fw * zoom * 0.5f, hy = (float)r.fh * zoom * 0.5f;
  const float radians = angle * 0.017453292f;
  const float s = std::sin(radians), c = std::cos(radians);
  const float cx = (float)((int64_t)x + r.fw / 2), cy = (float)((int64_t)y + r.fh / 2);
  const float lx[4] = {-hx, -hx, hx, hx}, ly[4] = {-hy, hy, hy, -hy};
  const float us[4] = {u0, u0, u1, u1}, vs[4] = {vt, vb, vb, vt};
  QuadVertex q[4];
  for (int i = 0; i < 4; ++i) {
    q[i].x = cx + lx[i] * c + ly[i] * s;
    q[i].y = cy - lx[i] * s + ly[i] * c;
    q[i].u = us[i];
    q[i].v = vs[i];
  }
  BindImageTexture(n);
  DrawQuad(q);
}

void OpenGLRainbows::BeginPolygon(int32_t n, int32_t mode) {
  PolygonList& list = g_PolygonList;
  BindImageTexture(n);
  list.vertices.clear();
  list.mode = mode;
  list.stripBreak = 0;
  list.reciprocalWidth = list.reciprocalHeight = 0.0f;
  if (polygonImage >= 0) {
    const ImageInfo& info = imageInfo[polygonImage];
    if (info.textureWidth) list.reciprocalWidth = 1.0f / (float)info.textureWidth;
    if (info.textureHeight) list.reciprocalHeight = 1.0f / (float)info.textureHeight;
  }
}

void OpenGLRainbows::AddPolygonVertex(float x, float y, float u, float v, uint32_t colour) {
  PolygonList& list = g_PolygonList;
  if (list.vertices.size() + 2 > PolygonList::kMaxVertices) return;
  PolygonVertex p;
  p.x = x;
  p.y = y;
  p.u = u;
  p.v = v;
  if (polygonImage >= 0) {
    p.u = u * list.reciprocalWidth;
    p.v = ((float)imageInfo[polygonImage].imageHeight - v) * list.reciprocalHeight;
  }
  if (colour == 0xFFFFFFu) {
    p.red = p.green = p.blue = 255;
  } else {
    p.red = (uint8_t)colour;
    p.green = (uint8_t)(colour >> 8);
    p.blue = (uint8_t)(colour >> 16);
  }
  if (colour == imageColourKey) p.alpha = 0;
  else if (alpha == 1.0f) p.alpha = 255;
  else {
    float a = alpha * 255.0f;
    p.alpha = a >= 255.0f ? 255 : a > 0.0f ? (uint8_t)a : 0;
  }
  list.vertices.push_back(p);
  if (list.stripBreak) {
    list.vertices.push_back(p);
    list.stripBreak = 0;
  }
}

void OpenGLRainbows::EndPolygonStrip() {
  PolygonList& list = g_PolygonList;
  if (list.vertices.empty() || list.stripBreak) return;
  if (list.vertices.size() + 1 > PolygonList::kMaxVertices) return;
  list.stripBreak = 1;
  PolygonVertex last = list.vertices.back();
  list.vertices.push_back(last);
}

void OpenGLRainbows::DrawPolygon() {
  const PolygonList& list = g_PolygonList;
  int32_t primitive;
  switch (list.mode) {
    case 0: primitive = 6; break;
    case 1: primitive = 4; break;
    case 2: primitive = 5; break;
    default: return;
  }
  g_SwrContext.DrawArrays(primitive, (int32_t)list.vertices.size(), list.vertices.data(), 0, 0,
                          polygonImage >= 0 ? 1 : 0, 1, 1);
}
