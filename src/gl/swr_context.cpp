/*
 * Holds the global software-rendering state and turns drawing-setup calls into it. Render-target
 * and viewport calls set the buffers and the rasterizer's clip rectangle. Matrix calls convert
 * float arguments to 16.16 fixed point and write either the projection or the top of the
 * model-view stack. The constructor binds the pipeline to the rasterizer, and to combined and
 * lightDirection by pointer, so the vertex stages see later changes to those fields without being
 * bound again. Every projection builder loads the identity, instead of dividing, when a needed
 * extent or value is zero.
 */
#include "gl/swr_context.h"

#include <cstring>
#include <new>

#include "core/saturate.h"
#include "gl/fixed_math.h"

SwrContext g_SwrContext;

namespace {

// (num << 16) / den truncating toward zero, low 32 bits kept; den must not be 0.
int32_t Quotient(int64_t num, int32_t den) {
  // The 64-bit division runs before the cast, so only the final quotient is cut to 32 bits,
  // wrapping like the 32-bit hardware.
  return (int32_t)(uint32_t)(uint64_t)((num * 65536) / den);
}

// Keeps the low 32 bits of a 64-bit result. Every fixed-point step here wraps this way rather than
// saturating.
int32_t Low32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// 16.16 multiply: 0x18000 (1.5) times 0x20000 (2.0) is 0x300000000 >> 16 = 0x30000 (3.0).
int32_t Product(int32_t a, int32_t b) { return Low32(((int64_t)a * b) >> 16); }

// Squared length (64-bit sum >> 16) and FixedRsqrt, applied per component.
void Normalise(int32_t v[3]) {
  int32_t r = FixedRsqrt(Shift16(Product64(v[0], v[0]) + Product64(v[1], v[1]) + Product64(v[2], v[2])));
  for (int i = 0; i < 3; ++i) v[i] = Product(v[i], r);
}

// a x b per component, each a 64-bit sum of two products shifted by 16.
void Cross(const int32_t a[3], const int32_t b[3], int32_t out[3]) {
  out[0] = Shift16(Product64(a[1], b[2]) - Product64(a[2], b[1]));
  out[1] = Shift16(Product64(a[2], b[0]) - Product64(a[0], b[2]));
  out[2] = Shift16(Product64(a[0], b[1]) - Product64(a[1], b[0]));
}

// The extents right - left, top - bottom, far - near of a projection box, and the
// projection cleared for its entries; a zero extent loads the identity (false).
bool StartProjection(FixedMatrix* p, int32_t l, int32_t r, int32_t b, int32_t t, int32_t n,
                     int32_t f, int32_t* rl, int32_t* tb, int32_t* fn) {
  *rl = Low32((int64_t)r - l);
  *tb = Low32((int64_t)t - b);
  *fn = Low32((int64_t)f - n);
  if (*rl == 0 || *tb == 0 || *fn == 0) {
    SetIdentityMatrix(p);
    return false;
  }
  // Entries the callers do not write must be zero, so the whole matrix is cleared first.
  std::memset(p->m, 0, sizeof p->m);
  return true;
}

}  // namespace

int32_t FloatToFixed(float f) {
  // For example, 1.5f becomes 98304 (0x18000).
  return TruncateToInt32(f * 65536.0f);
}

uint8_t* NewZeroedArray(uint32_t size) {
  if (size == 0) return nullptr;
  // With nothrow new a failed allocation yields null, which is passed back to the caller
  // unchanged.
  uint8_t* p = new (std::nothrow) uint8_t[size];
  if (p) std::memset(p, 0, size);
  return p;
}

// The rasterizer member is bound by address; the pipeline keeps that pointer and later hands every
// primitive to it.
SwrContext::SwrContext() : pipeline(&rasterizer) {
  pipeline.transform = &combined;
  pipeline.lightDirection = lightDirection;
}

// Releases the storage of every recorded batch when the global context is destroyed.
SwrContext::~SwrContext() { FreeBatches(); }

void SwrContext::InitRenderTarget(uint16_t* colour, int16_t* z, int32_t pitchPixels,
                                  int32_t height) {
  colourKey = 0xF810;
  colourKeyEnable = 1;
  currentBatch = -1;
  zBuffer = z;
  colourBuffer = colour;
  drawnRows = nullptr;
  pitch = pitchPixels;
  bufferHeight = height;
  depthEnable = 0;
  // Runs after currentBatch is set to -1, so no selection is left pointing into the freed batches.
  FreeBatches();
  blendCallback = nullptr;
  rasterizer.perspective = 0;
}

void SwrContext::SetDrawBuffers(uint16_t* colour, int16_t* z, int32_t height,
                                uint8_t* rows) {
  colourBuffer = colour;
  zBuffer = z;
  // The pitch is not touched here, so the new buffers must share the current row length.
  if (height > 0) bufferHeight = height;
  drawnRows = rows;
}

void SwrContext::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  pipeline.SetViewport(x, y, width, height);
  rasterizer.setClipRect(x, y, width, height);
  // Keep the clip inside the draw buffer so nothing is drawn past it.
  int32_t w = pitch > 0 ? pitch : 0, h = bufferHeight > 0 ? bufferHeight : 0;
  swr::RasterizerSubdivAffine& r = rasterizer;
  // Suppose the rectangle's right edge came out as 400 with a pitch of 320: it is cut to 320. The
  // same applies to the bottom edge against bufferHeight.
  if (r.clipX1 > w) r.clipX1 = w;
  if (r.clipY1 > h) r.clipY1 = h;
  // A viewport that starts past the buffer leaves an empty rectangle, with the left edge equal to
  // the right edge, rather than an inverted one.
  if (r.clipX0 > r.clipX1) r.clipX0 = r.clipX1;
  if (r.clipY0 > r.clipY1) r.clipY0 = r.clipY1;
}

void SwrContext::SetCullFace(uint32_t face) {
  // Any value other than the two listed gives mode 0, which draws triangles of both windings.
  pipeline.SetCullMode(face == 0x404 ? 2 : face == 0x405 ? 1 : 0);
}

void SwrContext::Set3DMode(int32_t on) {
  uint8_t b = on != 0;
  rasterizer.perspective = b;
  depthEnable = b;
  // Both limits are set to 16 on every call, whether the mode is switched on or off.
  rasterizer.affineMaxWidth = 16;
  rasterizer.affineMaxHeight = 16;
}

void SwrContext::SetTexture(uint16_t* pixels, int32_t width, int32_t height) {
  texturePixels = pixels;
  textureWidth = width;
  textureHeight = height;
}

void SwrContext::SetColourKey(uint16_t key, uint8_t enable) {
  colourKey = key;
  colourKeyEnable = enable;
}

void SwrContext::LoadIdentity() { SetIdentityMatrix(&Current()); }

void SwrContext::PushMatrix() {
  if (stackDepth >= kStackSize - 1) return;
  // The new level starts as a copy of the current one, so later changes apply on top of what was
  // pushed.
  matrixStack[stackDepth + 1] = matrixStack[stackDepth];
  ++stackDepth;
}

void SwrContext::PopMatrix() {
  // A pop at depth 0 is ignored, and the bottom matrix stays current.
  if (stackDepth > 0) --stackDepth;
}

void SwrContext::MultMatrix(const float* m) {
  FixedMatrix b;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) b.m[4 * r + c] = FloatToFixed(m[4 * c + r]);
  // The new matrix is multiplied on the right of the current one, so it acts on vertices first.
  MultiplyFixedMatrix(Current(), b, &Current());
}

void SwrContext::LookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux,
                        float uy, float uz) {
  int32_t e[3] = {FloatToFixed(ex), FloatToFixed(ey), FloatToFixed(ez)};
  int32_t a[3] = {FloatToFixed(cx), FloatToFixed(cy), FloatToFixed(cz)};
  int32_t up[3] = {FloatToFixed(ux), FloatToFixed(uy), FloatToFixed(uz)};
  int32_t f[3], s[3], u[3];
  // The differences are taken as unsigned values so that a large difference wraps instead of
  // overflowing a signed int.
  for (int i = 0; i < 3; ++i) f[i] = (int32_t)((uint32_t)a[i] - (uint32_t)e[i]);
  Normalise(f);
  // Side vector = forward x up. With the eye at the origin looking at (0,0,-1) and up (0,1,0), f
  // is (0,0,-0x10000) and s is (0x10000,0,0).
  Cross(f, up, s);
  Normalise(s);
  // In that example u comes out as (0,0x10000,0), so the rotation v is the identity and only the
  // eye translation remains.
  Cross(s, f, u);
  FixedMatrix v = {{s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, 0, 0, 0,
                    0x10000}};
  FixedMatrix t;
  SetIdentityMatrix(&t);
  t.m[3] = Low32(-(int64_t)e[0]);
  t.m[7] = Low32(-(int64_t)e[1]);
  t.m[11] = Low32(-(int64_t)e[2]);
  // The rotation v multiplies the translation t, so the eye is first moved to the origin and then
  // rotated.
  MultiplyFixedMatrix(v, t, &Current());
}

void SwrContext::SetOrtho(int32_t left, int32_t right, int32_t bottom, int32_t top,
                          float nearValue, float farValue) {
  // The integer edges become whole 16.16 values. For left 0 and right 320, rl is 320 << 16, so
  // m[0] = 0x20000 / 320 = 409 (2/320) and m[3] = -0x10000.
  int32_t l = (int32_t)((uint32_t)left << 16), r = (int32_t)((uint32_t)right << 16);
  int32_t b = (int32_t)((uint32_t)bottom << 16), t = (int32_t)((uint32_t)top << 16);
  int32_t n = FloatToFixed(nearValue), f = FloatToFixed(farValue);
  int32_t rl, tb, fn;
  if (!StartProjection(&projection, l, r, b, t, n, f, &rl, &tb, &fn)) return;
  FixedMatrix& p = projection;
  p.m[0] = Quotient(0x20000, rl);
  p.m[3] = Quotient(-((int64_t)r + l), rl);
  p.m[5] = Quotient(0x20000, tb);
  p.m[7] = Quotient(-((int64_t)t + b), tb);
  p.m[10] = Quotient(-0x20000, fn);
  p.m[11] = Quotient(-((int64_t)f + n), fn);
  p.m[15] = 0x10000;
}

void SwrContext::SetFrustum(float left, float right, float bottom, float top, float nearValue,
                            float farValue) {
  int32_t l = FloatToFixed(left), r = FloatToFixed(right), b = FloatToFixed(bottom);
  int32_t t = FloatToFixed(top), n = FloatToFixed(nearValue), f = FloatToFixed(farValue);
  int32_t rl, tb, fn;
  if (!StartProjection(&projection, l, r, b, t, n, f, &rl, &tb, &fn)) return;
  FixedMatrix& p = projection;
  p.m[0] = Quotient(2 * (int64_t)n, rl);
  p.m[2] = Quotient((int64_t)r + l, rl);
  p.m[5] = Quotient(2 * (int64_t)n, tb);
  p.m[6] = Quotient((int64_t)t + b, tb);
  p.m[10] = Quotient(-((int64_t)f + n), fn);
  // The product 2fn is formed and shifted back to 16.16 before the division by far - near.
  int32_t prod = Shift16(2 * Product64(f, n));
  p.m[11] = Quotient(-(int64_t)prod, fn);
  p.m[14] = -0x10000;
}

void SwrContext::SetPerspective(float fovyDegrees, float aspect, float nearValue,
                                float farValue) {
  int32_t fovy = FloatToFixed(fovyDegrees), n = FloatToFixed(nearValue);
  int32_t f = FloatToFixed(farValue);
  int32_t half = fovy / 2;
  int32_t radians = Low32(((int64_t)half * 1143) >> 16);
  int32_t s = FixedSin(radians);
  int32_t fn = Low32((int64_t)f - n);
  int32_t a = FloatToFixed(aspect);
  // A zero sine, zero aspect or equal near and far would divide by zero, so the identity is loaded
  // instead.
  if (fn == 0 || s == 0 || a == 0) {
    SetIdentityMatrix(&projection);
    return;
  }
  int32_t c = FixedCos(radians);
  // The cotangent is formed as cos / sin in 16.16.
  int32_t cot = Quotient(c, s);
  FixedMatrix& p = projection;
  std::memset(p.m, 0, sizeof p.m);
  p.m[0] = Quotient(cot, a);
  p.m[5] = cot;
  p.m[10] = Quotient(-((int64_t)f + n), fn);
  // -2n is formed in unsigned arithmetic so that the negation wraps instead of overflowing.
  int32_t minus2n = (int32_t)(0u - 2u * (uint32_t)n);
  p.m[11] = Quotient(Low32(((int64_t)f * minus2n) >> 16), fn);
  p.m[14] = -0x10000;
}
