// The whole 3D front end on recorded batches: 10,000 lit, textured, coloured triangles
// in 100 strips (102 vertices each) through transform, cache, clipping test, projection,
// culling and hand-over into a rasterizer that draws nothing.
// Items per second are transformed vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gl/swr_context.h"

namespace {

class NullRasterizer : public swr::IRasterizer {
 public:
  void setClipRect(int32_t, int32_t, int32_t, int32_t) override {}
  void drawTriangle(const PipelineVertex*, const PipelineVertex*, const PipelineVertex*) override {
    ++triangles;
  }
  void drawLine(const PipelineVertex*, const PipelineVertex*) override {}
  void drawPoint(const PipelineVertex*) override {}
  uint64_t triangles = 0;
};

struct MeshRecord {
  float x, y, z, nx, ny, nz, u, v;
  uint8_t c[4];
};

const int kStrips = 100, kTrianglesPerStrip = 100, kStripVertices = kTrianglesPerStrip + 2;

void BM_VertexPipeline(benchmark::State& state) {
  std::unique_ptr<SwrContext> ctx(new SwrContext);
  NullRasterizer null;
  std::vector<uint16_t> colour(320 * 240), texture(64 * 64);
  std::vector<int16_t> depth(320 * 240);
  ctx->pipeline.rasterizer = &null;
  ctx->InitRenderTarget(colour.data(), depth.data(), 320, 240);
  ctx->SetViewport(0, 0, 320, 240);
  ctx->SetCullFace(0x404);
  ctx->Set3DMode(1);
  ctx->SetPerspective(60.0f, 320.0f / 240.0f, 1.0f, 100.0f);
  ctx->LoadIdentity();
  ctx->LookAt(0, 0, 12, 0, 0, 0, 0, 1, 0);
  ctx->SetTexture(texture.data(), 64, 64);
  ctx->intensityEnable = 1;  // lit: the texture, colour and intensity row
  ctx->lightDirection[0] = 0x4000;
  ctx->lightDirection[1] = 0x8000;
  ctx->lightDirection[2] = 0xD000;

  // A 100 x 50 grid of quads facing the camera, one strip per row pair.
  const int32_t first = ctx->AllocBatches(kStrips);
  std::vector<MeshRecord> strip(kStripVertices);
  for (int s = 0; s < kStrips; ++s) {
    for (int i = 0; i < kStripVertices; ++i) {
      MeshRecord& m = strip[(size_t)i];
      float col = (float)(i / 2), row = (float)(s % 50) + (i & 1 ? 0.0f : 1.0f);
      m = {-8.0f + col * 0.32f, -4.0f + row * 0.16f, (float)(s / 50) * -0.5f, 0, 0, 1,
           col / 51.0f, row / 50.0f, {200, 180, 160, 255}};
    }
    ctx->SelectBatch(first + s);
    ctx->DrawArrays(5, kStripVertices, strip.data(), 1, 1, 1, 1, 1);
  }
  ctx->UnselectBatch();

  for (auto _ : state) ctx->DrawBatches(first, kStrips);
  state.SetItemsProcessed(state.iterations() * kStrips * kStripVertices);
  state.counters["triangles_drawn"] =
      benchmark::Counter((double)null.triangles / (double)state.iterations());
}
BENCHMARK(BM_VertexPipeline);

}  // namespace
BENCHMARK_MAIN();
