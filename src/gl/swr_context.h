// The software renderer's one global rendering state: render target, rasterizer,
// vertex pipeline, projection and model-view stack (16.16 fixed point), texture,
// colour key and blend callback.
#pragma once
#include <cstdint>

#include "gl/fixed_matrix.h"
#include "gl/vertex_batch.h"
#include "gl/vertex_pipeline.h"
#include "swr/rasterizer.h"

// Float to 16.16: single-precision multiply by 65536, truncated (saturated, NaN 0).
int32_t FloatToFixed(float f);

typedef swr::BlendCallback BlendCallback;

struct SwrContext {
  static const int kStackSize = 16;

  SwrContext();
  ~SwrContext();
  SwrContext(const SwrContext&) = delete;
  SwrContext& operator=(const SwrContext&) = delete;

  // Attaches a new screen: colour key 0xF810 on, no batch selected and every recorded
  // batch freed, depth and perspective off, no blend callback. Width and height bound
  // the rasterizer's clip rectangle.
  void InitRenderTarget(uint16_t* colour, int16_t* z, int32_t pitch, int32_t height);
  // Redirects drawing to other buffers of the same pitch; height 0 keeps the height.
  // drawnRows, when given, holds one flag a row of colour: each drawn batch sets them.
  void SetDrawBuffers(uint16_t* colour, int16_t* z, int32_t height = 0,
                      uint8_t* drawnRows = nullptr);
  // Pipeline viewport as given; clip rectangle clamped into the current draw buffer.
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // 0x404 cull mode 2, 0x405 mode 1, else 0.
  void SetCullFace(uint32_t face);
  void Set3DMode(int32_t on);
  void SetTexture(uint16_t* pixels, int32_t width, int32_t height);
  void SetColourKey(uint16_t key, uint8_t enable);
  void SetBlendCallback(BlendCallback fn) { blendCallback = fn; }

  void LoadIdentity();
  // Refused at the last stack level (the depth stays at 15).
  void PushMatrix();
  void PopMatrix();
  // m: 16 floats, column-major.
  void MultMatrix(const float* m);
  void LookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
              float uz);
  // A zero extent loads the identity instead of dividing by zero.
  void SetOrtho(int32_t left, int32_t right, int32_t bottom, int32_t top, float nearValue,
                float farValue);
  void SetFrustum(float left, float right, float bottom, float top, float nearValue,
                  float farValue);
  void SetPerspective(float fovyDegrees, float aspect, float nearValue, float farValue);
  FixedMatrix& Current() { return matrixStack[stackDepth]; }

  // ---- draw batches (recorded or immediate) and shader selection
  // Appends n empty batches, or hands out n released ones standing together; answers
  // the first index. n <= 0 allocates nothing and answers the batch count.
  int32_t AllocBatches(int32_t n);
  // Batches first .. first + n - 1 become free for AllocBatches; their storage is kept
  // for reuse. Indices out of range are skipped.
  void ReleaseBatches(int32_t first, int32_t n);
  // Empties batch index and records the next DrawArrays into it. An index that is not
  // an allocated batch records nothing until UnselectBatch.
  void SelectBatch(int32_t index);
  void UnselectBatch() { currentBatch = -1; }
  // Converts count packed float records (x, y[, z][, nx, ny[, nz]], u, v[, RGBA bytes])
  // into 16.16 vertices with triangle indices by mode (4 list, 5 strip, 6 fan; other
  // modes give none); draws them at once without a selected batch, else replaces the
  // selected batch's contents.
  void DrawArrays(int32_t mode, int32_t count, const void* data, uint32_t hasZ,
                  uint32_t hasNormals, uint32_t textured, uint32_t coloured,
                  uint32_t hasColourBytes);
  void DrawBatch(const VertexBatch* batch);
  // Released and missing batches of the range are skipped.
  void DrawBatches(int32_t first, int32_t n);
  void SelectShaderBlend(const VertexBatch* batch);
  void SelectShaderStore(const VertexBatch* batch);
  // The shader row the batch draws with under the current texture and intensity switch.
  int ShaderRowFor(const VertexBatch& batch) const;
  int32_t BatchCount() const { return (int32_t)batches.size(); }
  VertexBatch* Batch(int32_t index);
  // Frees every batch (a new screen starts with none).
  void FreeBatches();

  // Hooks of the software screen's creation and release.
  void OnScreenCreate() {}
  void OnScreenRelease() {}

  int16_t* zBuffer = nullptr;
  uint16_t* colourBuffer = nullptr;
  uint8_t* drawnRows = nullptr;  // bufferHeight flags set by every drawn batch
  int32_t pitch = 0;
  int32_t bufferHeight = 0;  // rows of the current draw buffer
  swr::RasterizerSubdivAffine rasterizer;
  VertexPipeline pipeline;
  FixedMatrix projection = {};
  FixedMatrix matrixStack[kStackSize] = {};
  FixedMatrix combined = {};
  int32_t lightDirection[3] = {0, 0, 0};
  uint32_t intensityEnable = 0;
  uint32_t depthEnable = 0;
  int32_t stackDepth = 0;
  int32_t currentBatch = 0;
  uint16_t* texturePixels = nullptr;
  uint16_t colourKey = 0;
  uint8_t colourKeyEnable = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  BlendCallback blendCallback = nullptr;
  std::vector<VertexBatch> batches;
  VertexBatch scratchBatch;  // immediate-mode draws; keeps its storage

 private:
  void SelectShader(const VertexBatch* batch, bool blend);
};

extern SwrContext g_SwrContext;

template <class T>
inline void SafeDeleteArray(T*& p) {
  delete[] p;
  p = nullptr;
}
// Zero-filled array of size bytes (null when size is 0).
uint8_t* NewZeroedArray(uint32_t size);
