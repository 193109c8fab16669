// Draw entry of the software renderer: float vertex arrays become 16.16 batches,
// drawn at once or recorded; a batch draws through the shader row its flags and the
// current texture choose.
#include <cstring>

#include "core/saturate.h"
#include "gl/swr_context.h"
#include "gl/vertex_stages.h"
#include "swr/shader_table.h"

namespace {

// Largest vertex count one DrawArrays converts; more draws nothing.
const int32_t kMaxArrayVertices = 1 << 24;

// Colour byte to 16.16 in single precision: 255 -> 0x10000, 128 -> 32896, 0 -> 0.
struct ByteToFixedTable {
  int32_t v[256];
  ByteToFixedTable() {
    const float scale = 1.0f / 255.0f;
    for (int i = 0; i < 256; ++i) {
      volatile float f = (float)i * scale;  // rounded to single precision before the scaling
      v[i] = TruncateToInt32(f * 65536.0f);
    }
  }
};
const ByteToFixedTable kByteToFixed;

inline float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

inline int32_t Fixed(const uint8_t* p) { return FloatToFixed(ReadFloat(p)); }

}  // namespace

VertexBatch* SwrContext::Batch(int32_t index) {
  if (index < 0 || index >= (int32_t)batches.size()) return nullptr;
  return &batches[(size_t)index];
}

void SwrContext::FreeBatches() {
  std::vector<VertexBatch>().swap(batches);
}

int32_t SwrContext::AllocBatches(int32_t n) {
  const int32_t count = (int32_t)batches.size();
  if (n <= 0) return count;
  // Reuse a run of n released batches (with their storage) before growing.
  int32_t run = 0;
  for (int32_t i = 0; i < count; ++i) {
    run = batches[(size_t)i].released ? run + 1 : 0;
    if (run == n) {
      int32_t first = i - n + 1;
      for (int32_t j = first; j <= i; ++j) batches[(size_t)j].released = 0;
      return first;
    }
  }
  if (n > kMaxArrayVertices - count) return count;  // refused: far beyond any real use
  batches.resize((size_t)count + (size_t)n);
  return count;
}

void SwrContext::ReleaseBatches(int32_t first, int32_t n) {
  const int64_t count = (int64_t)batches.size();
  int64_t end = (int64_t)first + (n > 0 ? n : 0);
  for (int64_t i = first < 0 ? 0 : first; i < end && i < count; ++i) {
    VertexBatch& b = batches[(size_t)i];
    b.vertices.clear();
    b.indices.clear();
    b.released = 1;
    if (currentBatch == (int32_t)i) currentBatch = -2;
  }
}

void SwrContext::SelectBatch(int32_t index) {
  VertexBatch* b = Batch(index);
  if (!b || b->released) {
    currentBatch = -2;  // records nowhere
    return;
  }
  b->vertices.clear();
  b->indices.clear();
  currentBatch = index;
}

void SwrContext::DrawArrays(int32_t mode, int32_t count, const void* data, uint32_t hasZ,
                            uint32_t hasNormals, uint32_t textured, uint32_t coloured,
                            uint32_t hasColourBytes) {
  VertexBatch* out;
  if (currentBatch == -1) {
    out = &scratchBatch;
  } else {
    out = Batch(currentBatch);
    if (!out || out->released) return;
  }
  if (count < 0 || count > kMaxArrayVertices || (count > 0 && !data)) count = 0;
  out->vertices.resize((size_t)count);
  out->indices.clear();
  out->textured = textured;
  out->coloured = coloured;
  out->intensity = hasNormals;

  const uint32_t n = (uint32_t)count;
  if (n >= 3 && (mode == 4 || mode == 5 || mode == 6)) {
    out->indices.resize(mode == 4 ? n / 3 * 3 : (n - 2) * 3);
    uint32_t* idx = out->indices.data();
    if (mode == 4) {
      for (uint32_t i = 0; i + 3 <= n; i += 3, idx += 3) idx[0] = i, idx[1] = i + 1, idx[2] = i + 2;
    } else if (mode == 5) {
      for (uint32_t i = 2; i < n; ++i, idx += 3) {
        if ((i & 1) == 0) idx[0] = i - 2, idx[1] = i - 1, idx[2] = i;
        else idx[0] = i, idx[1] = i - 1, idx[2] = i - 2;
      }
    } else {
      for (uint32_t i = 2; i < n; ++i, idx += 3) idx[0] = 0, idx[1] = i - 1, idx[2] = i;
    }
  }

  const uint8_t* p = (const uint8_t*)data;
  const bool z = hasZ != 0, normals = hasNormals != 0, tex = textured != 0;
  const bool col = coloured != 0, colourBytes = col || hasColourBytes != 0;
  BatchVertex* v = out->vertices.data();
  for (uint32_t i = 0; i < n; ++i, ++v) {
    v->x = Fixed(p);
    v->y = Fixed(p + 4);
    p += 8;
    if (z) {
      v->z = Fixed(p);
      p += 4;
    } else {
      v->z = 0;
    }
    if (normals) {
      v->nx = Fixed(p);
      v->ny = Fixed(p + 4);
      p += 8;
      if (z) {
        v->nz = Fixed(p);
        p += 4;
      }
    }
    if (tex) {
      v->u = Fixed(p);
      v->v = Fixed(p + 4);
    }
    p += 8;
    if (col) {
      v->r = kByteToFixed.v[p[0]];
      v->g = kByteToFixed.v[p[1]];
      v->b = kByteToFixed.v[p[2]];
    } else {
      v->r = v->g = v->b = 0x10000;
    }
    if (colourBytes) p += 4;
  }
  if (out == &scratchBatch) DrawBatch(out);
}

void SwrContext::DrawBatch(const VertexBatch* batch) {
  if (!batch || batch->indices.size() < 3 || batch->released) return;
  if (drawnRows && bufferHeight > 0) std::memset(drawnRows, 1, (size_t)bufferHeight);
  SelectShaderBlend(batch);  // the callback half binds only while there is a callback
  pipeline.SetVertexStream(0, sizeof(BatchVertex), batch->vertices.data());
  MultiplyFixedMatrix(projection, matrixStack[stackDepth], &combined);
  size_t count = batch->indices.size() / 3 * 3;
  // Whole runs go to the stage so vertices shared by neighbouring triangles are
  // transformed once; the stage flushes every 32 triangles and at its end.
  const size_t kRun = 3u << 20;
  for (size_t k = 0; k < count; k += kRun) {
    size_t run = count - k < kRun ? count - k : kRun;
    pipeline.DrawIndexedTriangles((uint32_t)run, batch->indices.data() + k);
  }
}

void SwrContext::DrawBatches(int32_t first, int32_t n) {
  if (n <= 0) return;
  int64_t end = (int64_t)first + n;
  for (int64_t i = first < 0 ? 0 : first; i < end && i < (int64_t)batches.size(); ++i)
    DrawBatch(&batches[(size_t)i]);
}

int SwrContext::ShaderRowFor(const VertexBatch& b) const {
  const bool t = b.textured && texturePixels && textureWidth > 0 && textureHeight > 0;
  const bool c = b.coloured != 0;
  const bool i = b.intensity && intensityEnable;
  if (t) {
    if (c) return i ? swr::kRowTexColInt : swr::kRowTexCol;
    return i ? swr::kRowTexInt : swr::kRowTex;
  }
  if (c) return i ? swr::kRowColInt : swr::kRowCol;
  return i ? swr::kRowInt : swr::kRowWhite;
}

void SwrContext::SelectShader(const VertexBatch* batch, bool blend) {
  if (!batch) return;
  const int row = ShaderRowFor(*batch);
  pipeline.vertexStage = VertexStageOfRow[row];
  pipeline.interpolantCount = swr::InterpolantCountOfRow[row];
  swr::RenderState& s = rasterizer.state;
  s.colourBuffer = colourBuffer;
  s.zBuffer = zBuffer;
  s.pitch = pitch;
  s.texturePixels = texturePixels;
  s.textureWidth = textureWidth;
  s.textureHeight = textureHeight;
  s.colourKey = colourKey;
  s.colourKeyEnable = colourKeyEnable;
  s.blendCallback = blendCallback;
  // The callback half only while there is a callback to call.
  // Without a depth buffer the depth-tested routines have nothing to test against.
  swr::BindShaderRow(&rasterizer, row, depthEnable != 0 && zBuffer != nullptr,
                     blend && blendCallback);
}

void SwrContext::SelectShaderBlend(const VertexBatch* batch) { SelectShader(batch, true); }

void SwrContext::SelectShaderStore(const VertexBatch* batch) { SelectShader(batch, false); }
