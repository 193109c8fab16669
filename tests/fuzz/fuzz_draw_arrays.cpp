// Fuzz target: vertex arrays of any bytes (NaN, infinities, huge values included) drawn
// through the whole 3D front end and the real rasterizer into a small heap target, under
// a set-up the first bytes choose. Nothing may be written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gl/swr_context.h"

namespace {

std::vector<uint16_t>* g_colour;

void Blend(uint16_t* d, uint16_t c) {
  // The destination must lie inside the colour buffer.
  if (d < g_colour->data() || d >= g_colour->data() + g_colour->size()) __builtin_trap();
  *d = (uint16_t)(*d + c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int W = 40, H = 30;
  std::vector<uint16_t> colour((size_t)W * H), texture(8 * 4, 0x1234);
  std::vector<int16_t> depth((size_t)W * H, 0x7F7F);
  g_colour = &colour;
  std::unique_ptr<SwrContext> ctx(new SwrContext);
  ctx->InitRenderTarget(colour.data(), depth.data(), W, H);

  const uint8_t mode = data[0], flags = data[1], cull = data[2];
  const int8_t* vp = (const int8_t*)data + 3;  // viewport x, y, w, h around the target
  ctx->SetViewport(vp[0], vp[1], W + vp[2], H + vp[3]);
  ctx->SetCullFace(cull % 3 == 0 ? 0 : cull % 3 == 1 ? 0x404 : 0x405);
  ctx->Set3DMode(flags & 0x20);
  if (flags & 0x40) ctx->SetBlendCallback(Blend);
  if (flags & 0x04) ctx->SetTexture(texture.data(), 8, 4);
  ctx->SetColourKey(0x1234, flags & 1);
  if (flags & 0x80) {
    ctx->SetPerspective(60.0f, 1.333f, 0.5f, 50.0f);
    ctx->LoadIdentity();
    ctx->LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
  } else {
    ctx->SetOrtho(0, W, H, 0, -1.0f, 1.0f);
    ctx->LoadIdentity();
  }
  const uint32_t hasZ = flags & 1, normals = (flags >> 1) & 1, tex = (flags >> 2) & 1;
  const uint32_t col = (flags >> 3) & 1, bytes = (flags >> 4) & 1;
  const size_t stride = 4 * (2 + hasZ) + (normals ? 4 * (2 + hasZ) : 0) + 8 + (col || bytes ? 4 : 0);
  size_t bodySize = size - 7;
  std::vector<uint8_t> body(data + 7, data + size);  // exactly the records given
  const int32_t count = (int32_t)(bodySize / stride);
  ctx->UnselectBatch();
  ctx->DrawArrays(4 + mode % 3, count, body.data(), hasZ, normals, tex, col, bytes);
  // The same once more as a recorded batch, turned by a matrix from the input.
  int32_t b = ctx->AllocBatches(1);
  ctx->SelectBatch(b);
  ctx->DrawArrays(4 + mode % 3, count, body.data(), hasZ, normals, tex, col, bytes);
  ctx->UnselectBatch();
  if (bodySize >= 64) {
    float m[16];
    std::memcpy(m, body.data(), sizeof m);
    ctx->MultMatrix(m);
  }
  ctx->DrawBatches(b, 1);
  return 0;
}
