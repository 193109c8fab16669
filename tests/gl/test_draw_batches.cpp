#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "gl/swr_context.h"
#include "gl/vertex_stages.h"
#include "recording_rasterizer.h"
#include "swr/shader_table.h"

namespace {

const int32_t kOne = 0x10000;

// {x, y, u, v} and {x, y, u, v, RGBA}: the graphics device's layouts.
struct Quad {
  float x, y, u, v;
};
struct Coloured {
  float x, y, u, v;
  uint8_t c[4];
};
// {x, y, z, nx, ny, nz, u, v, RGBA}: the object engine's layout.
struct Mesh {
  float x, y, z, nx, ny, nz, u, v;
  uint8_t c[4];
};

// A context with a 2D set-up on a 320 x 240 target, drawing into a recording rasterizer.
struct Batches : ::testing::Test {
  std::unique_ptr<SwrContext> ctx{new SwrContext};
  RecordingRasterizer rec;
  std::vector<uint16_t> colour = std::vector<uint16_t>(320 * 240);
  std::vector<int16_t> depth = std::vector<int16_t>(320 * 240);
  uint16_t texels[16] = {};
  void SetUp() override {
    ctx->pipeline.rasterizer = &rec;
    ctx->InitRenderTarget(colour.data(), depth.data(), 320, 240);
    ctx->SetViewport(0, 0, 320, 240);
    ctx->SetOrtho(0, 320, 240, 0, -1.0f, 1.0f);
    ctx->LoadIdentity();
    ctx->SetCullFace(0);
    ctx->Set3DMode(0);
  }
  // Records into a fresh batch and answers it.
  const VertexBatch& Record(int32_t mode, int32_t count, const void* data, uint32_t hasZ,
                            uint32_t normals, uint32_t tex, uint32_t col, uint32_t bytes) {
    int32_t b = ctx->AllocBatches(1);
    ctx->SelectBatch(b);
    ctx->DrawArrays(mode, count, data, hasZ, normals, tex, col, bytes);
    ctx->UnselectBatch();
    return *ctx->Batch(b);
  }
  std::vector<uint32_t> IndicesFor(int32_t mode, int32_t count) {
    std::vector<Quad> q((size_t)(count > 0 ? count : 0));
    return Record(mode, count, q.data(), 0, 0, 1, 0, 0).indices;
  }
};

}  // namespace

TEST_F(Batches, IndicesByMode) {
  using V = std::vector<uint32_t>;
  EXPECT_EQ(IndicesFor(5, 5), (V{0, 1, 2, 3, 2, 1, 2, 3, 4}));
  EXPECT_EQ(IndicesFor(6, 5), (V{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  EXPECT_EQ(IndicesFor(6, 4), (V{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(IndicesFor(4, 7), (V{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(IndicesFor(4, 2), V{});
  EXPECT_EQ(IndicesFor(5, 2), V{});
  EXPECT_EQ(IndicesFor(7, 9), V{});
  EXPECT_EQ(IndicesFor(-1, 9), V{});
  EXPECT_EQ(IndicesFor(6, -3), V{});
  EXPECT_EQ(ctx->Batch(ctx->BatchCount() - 2)->vertices.size(), 9u);  // converted, unused
}

TEST_F(Batches, ConversionOfEveryLayout) {
  const Coloured c[3] = {{1.5f, -2.25f, 0.5f, 1.0f, {255, 128, 0, 9}},
                         {-0.0000001f, 3.0f, 0.25f, 0.75f, {1, 2, 3, 4}},
                         {0, 0, 0, 0, {0, 0, 0, 0}}};
  const VertexBatch& b = Record(4, 3, c, 0, 0, 1, 1, 1);
  EXPECT_EQ(b.textured, 1u);
  EXPECT_EQ(b.coloured, 1u);
  EXPECT_EQ(b.intensity, 0u);
  EXPECT_EQ(b.vertices[0].x, 0x18000);
  EXPECT_EQ(b.vertices[0].y, -0x24000);
  EXPECT_EQ(b.vertices[0].z, 0);
  EXPECT_EQ(b.vertices[0].u, 0x8000);
  EXPECT_EQ(b.vertices[0].v, 0x10000);
  EXPECT_EQ(b.vertices[0].r, 0x10000);
  EXPECT_EQ(b.vertices[0].g, 32896);
  EXPECT_EQ(b.vertices[0].b, 0);
  EXPECT_EQ(b.vertices[1].x, 0);  // truncated toward zero
  EXPECT_EQ(b.vertices[1].u, 0x4000);
  EXPECT_EQ(b.vertices[1].r, 257);

  // Colour bytes present but not used: white, and the records still advance by them.
  const VertexBatch& w = Record(4, 3, c, 0, 0, 1, 0, 1);
  EXPECT_EQ(w.vertices[1].y, 3 * kOne);
  EXPECT_EQ(w.vertices[1].r, kOne);
  EXPECT_EQ(w.vertices[1].b, kOne);

  const Mesh m[3] = {{1, 2, 3, 0, 0, -1, 0.5f, 0.25f, {128, 128, 128, 255}},
                     {4, 5, 6, 1, 0, 0, 1, 1, {255, 0, 0, 255}},
                     {7, 8, 9, 0, 1, 0, 0, 0, {0, 255, 0, 255}}};
  const VertexBatch& o = Record(4, 3, m, 1, 1, 1, 0, 1);
  EXPECT_EQ(o.intensity, 1u);
  EXPECT_EQ(o.vertices[2].x, 7 * kOne);
  EXPECT_EQ(o.vertices[2].z, 9 * kOne);
  EXPECT_EQ(o.vertices[0].nz, -kOne);
  EXPECT_EQ(o.vertices[2].ny, kOne);
  EXPECT_EQ(o.vertices[0].u, 0x8000);
  EXPECT_EQ(o.vertices[0].v, 0x4000);
  EXPECT_EQ(o.vertices[1].g, kOne);  // uncoloured: white
}

TEST_F(Batches, NanAndHugeInputDrawInsideTheTarget) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Quad q[6] = {{nan, 10, nan, 0}, {1e30f, -1e30f, 0, 0}, {inf, inf, 0, 0},
                     {-inf, 5, 0, 0},   {3e9f, 7, 0, 0},        {10, nan, 0, 0}};
  ctx->DrawArrays(5, 6, q, 0, 0, 1, 0, 0);
  for (const RecordedCall& c : rec.calls)
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(c.v[i].x, -32);
      EXPECT_LE(c.v[i].x, 322 << 4);
      EXPECT_GE(c.v[i].y, -32);
      EXPECT_LE(c.v[i].y, 242 << 4);
    }
  ctx->DrawArrays(6, 4, nullptr, 0, 0, 1, 0, 0);  // no data: nothing
  ctx->DrawArrays(6, std::numeric_limits<int32_t>::max(), q, 0, 0, 1, 0, 0);  // refused
}

// A picture being drawn into keeps a flag a row telling which rows may hold its colour
// key: every drawn batch sets them all, a refused one none.
TEST_F(Batches, DrawnBatchesSetTheRowFlagsOfTheirBuffer) {
  const Quad q[4] = {{10, 20, 0, 1}, {10, 52, 0, 0}, {42, 52, 1, 0}, {42, 20, 1, 1}};
  std::vector<uint8_t> rows(240, 0);
  ctx->SetDrawBuffers(colour.data(), depth.data(), 240, rows.data());
  ctx->DrawArrays(6, 4, nullptr, 0, 0, 1, 0, 0);  // no data: nothing drawn
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 0);
  ctx->DrawArrays(6, 4, q, 0, 0, 1, 0, 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 240);
  std::fill(rows.begin(), rows.end(), 0);
  ctx->SetDrawBuffers(colour.data(), depth.data(), 240);  // back to a buffer without flags
  ctx->DrawArrays(6, 4, q, 0, 0, 1, 0, 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 0);
}

TEST_F(Batches, SpriteQuadThroughTheOrthographicView) {
  const Quad q[4] = {{10, 20, 0, 1}, {10, 52, 0, 0}, {42, 52, 1, 0}, {42, 20, 1, 1}};
  ctx->SetCullFace(0x404);  // the 2D set-up's culling keeps the sprite's winding
  ctx->DrawArrays(6, 4, q, 0, 0, 1, 0, 0);
  ASSERT_EQ(rec.calls.size(), 2u);
  // Triangle (0, 1, 2): screen positions within a sixteenth of a pixel of the corners.
  const RecordedCall& t = rec.calls[0];
  const int expect[3][2] = {{10, 20}, {10, 52}, {42, 52}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.v[i].x, expect[i][0] * 16, 1) << i;
    EXPECT_NEAR(t.v[i].y, expect[i][1] * 16, 1) << i;
  }
  // No texture bound: the white row with no interpolants.
  EXPECT_EQ(ctx->rasterizer.interpolantCount, 0u);

  // With a texture: u, v pass through.
  rec.calls.clear();
  ctx->SetTexture(texels, 4, 4);
  ctx->DrawArrays(6, 4, q, 0, 0, 1, 0, 0);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(ctx->rasterizer.interpolantCount, 2u);
  EXPECT_EQ(rec.calls[1].v[2].interpolants[0], kOne);
  EXPECT_EQ(rec.calls[1].v[2].interpolants[1], kOne);
  EXPECT_EQ(rec.calls[1].v[1].interpolants[1], 0);
}

TEST_F(Batches, ShaderRowChoice) {
  VertexBatch b;
  b.vertices.resize(3);
  b.indices = {0, 1, 2};
  struct Case {
    uint32_t textured, coloured, intensity;
    bool texture;
    uint32_t enable;
    int row;
  } cases[] = {
      {1, 1, 0, true, 0, swr::kRowTexCol},   {1, 0, 0, true, 0, swr::kRowTex},
      {1, 1, 0, false, 0, swr::kRowCol},     {1, 0, 0, false, 0, swr::kRowWhite},
      {0, 1, 0, true, 0, swr::kRowCol},      {1, 0, 1, true, 0, swr::kRowTex},
      {1, 1, 1, true, 0, swr::kRowTexCol},   {0, 0, 1, false, 0, swr::kRowWhite},
      {1, 1, 1, true, 1, swr::kRowTexColInt}, {1, 0, 1, true, 1, swr::kRowTexInt},
      {0, 1, 1, true, 1, swr::kRowColInt},   {0, 0, 1, true, 1, swr::kRowInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.textured << c.coloured << c.intensity << c.texture
                                    << c.enable);
    b.textured = c.textured, b.coloured = c.coloured, b.intensity = c.intensity;
    ctx->SetTexture(c.texture ? texels : nullptr, 4, 4);
    ctx->intensityEnable = c.enable;
    EXPECT_EQ(ctx->ShaderRowFor(b), c.row);
    ctx->SelectShaderStore(&b);
    EXPECT_EQ(ctx->pipeline.vertexStage, VertexStageOfRow[c.row]);
    EXPECT_EQ(ctx->pipeline.interpolantCount, swr::InterpolantCountOfRow[c.row]);
    EXPECT_EQ(ctx->rasterizer.interpolantCount, swr::InterpolantCountOfRow[c.row]());
  }
  // A texture without a size is no texture.
  b.textured = 1, b.coloured = 0, b.intensity = 0;
  ctx->SetTexture(texels, 0, 4);
  EXPECT_EQ(ctx->ShaderRowFor(b), swr::kRowWhite);
}

TEST_F(Batches, HalvesDepthAndRenderStateReachTheRasterizer) {
  VertexBatch b;
  b.vertices.resize(3);
  b.indices = {0, 1, 2};
  b.textured = b.coloured = 1;
  ctx->SetTexture(texels, 4, 4);
  ctx->SetColourKey(0x1234, 0);
  auto blend = [](uint16_t* d, uint16_t c) { *d = c; };
  for (int depthOn = 0; depthOn < 2; ++depthOn)
    for (int withCallback = 0; withCallback < 2; ++withCallback) {
      ctx->Set3DMode(depthOn);
      ctx->SetBlendCallback(withCallback ? (BlendCallback)blend : nullptr);
      ctx->DrawBatch(&b);
      const swr::ShaderRowRoutines& half =
          withCallback ? swr::ShaderTableBlend[swr::kRowTexCol] : swr::ShaderTableStore[swr::kRowTexCol];
      const swr::ShaderTriple& t = depthOn ? half.z : half.noZ;
      EXPECT_TRUE(ctx->rasterizer.triangleFn == t.triangle);
      EXPECT_TRUE(ctx->rasterizer.lineFn == t.line);
      EXPECT_TRUE(ctx->rasterizer.pointFn == t.point);
      EXPECT_EQ(ctx->pipeline.vertexStage, VertexStage_TexCol);  // the same in both halves
      const swr::RenderState& s = ctx->rasterizer.state;
      EXPECT_EQ(s.colourBuffer, colour.data());
      EXPECT_EQ(s.zBuffer, depth.data());
      EXPECT_EQ(s.pitch, 320);
      EXPECT_EQ(s.texturePixels, texels);
      EXPECT_EQ(s.textureWidth, 4);
      EXPECT_EQ(s.colourKey, 0x1234);
      EXPECT_EQ(s.colourKeyEnable, 0);
      EXPECT_EQ(s.blendCallback, ctx->blendCallback);
    }
  // The blend half is never bound without a callback to call.
  ctx->SetBlendCallback(nullptr);
  ctx->SelectShaderBlend(&b);
  EXPECT_TRUE(ctx->rasterizer.triangleFn == swr::ShaderTableStore[swr::kRowTexCol].z.triangle);
}

TEST_F(Batches, RecordedBatchesReplayWithTheStateOfTheDraw) {
  const Quad q[4] = {{0, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, 0, 0}, {10, 0, 0, 0}};
  const Quad r[3] = {{100, 100, 0, 0}, {100, 110, 0, 0}, {110, 110, 0, 0}};
  int32_t first = ctx->AllocBatches(2);
  EXPECT_EQ(first, 0);
  ctx->SelectBatch(first);
  ctx->DrawArrays(4, 3, r, 0, 0, 0, 0, 0);
  ctx->DrawArrays(6, 4, q, 0, 0, 0, 0, 0);  // replaces, not extends
  ctx->SelectBatch(first + 1);
  ctx->DrawArrays(4, 3, r, 0, 0, 0, 0, 0);
  ctx->UnselectBatch();
  EXPECT_TRUE(rec.calls.empty());  // recording draws nothing
  EXPECT_EQ(ctx->Batch(first)->indices.size(), 6u);
  EXPECT_EQ(ctx->Batch(first)->vertices[0].x, 0);

  ctx->PushMatrix();
  const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 50, 0, 0, 1};
  ctx->MultMatrix(shift);
  ctx->DrawBatches(first, 2);
  ctx->PopMatrix();
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_NEAR(rec.calls[0].v[0].x, 50 * 16, 8);  // moved by the matrix of the draw
  EXPECT_NEAR(rec.calls[2].v[0].x, 150 * 16, 8);

  // Out-of-range draws and selections touch nothing.
  rec.calls.clear();
  ctx->DrawBatches(first, 0);
  ctx->DrawBatches(-5, 3);
  ctx->DrawBatches(first + 1, 1000);
  EXPECT_EQ(rec.calls.size(), 1u);
  ctx->SelectBatch(99);
  ctx->DrawArrays(6, 4, q, 0, 0, 0, 0, 0);  // recorded nowhere, not drawn
  EXPECT_EQ(rec.calls.size(), 1u);
  ctx->UnselectBatch();

  // A hand-made batch with 8 indices draws two triangles.
  VertexBatch eight;
  eight.vertices.resize(6);
  for (int i = 0; i < 6; ++i) {
    eight.vertices[i] = BatchVertex{};
    eight.vertices[i].x = (i % 3) * kOne * 10;
    eight.vertices[i].y = (i / 3 + i % 2) * kOne * 10;
  }
  eight.indices = {0, 1, 2, 3, 4, 5, 0, 1};
  rec.calls.clear();
  ctx->DrawBatch(&eight);
  EXPECT_EQ(rec.calls.size(), 2u);
}

TEST_F(Batches, ReleasedBatchesAreReused) {
  std::vector<Mesh> mesh(300);
  for (size_t i = 0; i < mesh.size(); ++i) mesh[i] = {(float)i, 1, 2, 0, 0, 1, 0, 0, {1, 2, 3, 4}};
  int32_t keep = ctx->AllocBatches(3);
  int32_t count = 0;
  for (int load = 0; load < 1000; ++load) {
    int32_t first = ctx->AllocBatches(4);  // one object of four frames
    for (int f = 0; f < 4; ++f) {
      ctx->SelectBatch(first + f);
      ctx->DrawArrays(4, 300, mesh.data(), 1, 1, 1, 0, 1);
    }
    ctx->UnselectBatch();
    if (load == 0) count = ctx->BatchCount();
    ctx->ReleaseBatches(first, 4);
  }
  EXPECT_EQ(ctx->BatchCount(), count);
  EXPECT_EQ(count, keep + 3 + 4);
  // A released batch draws nothing, and recording into it is refused.
  ctx->SelectBatch(keep + 3);
  ctx->DrawArrays(4, 3, mesh.data(), 1, 1, 1, 0, 1);
  EXPECT_TRUE(ctx->Batch(keep + 3)->vertices.empty());
  ctx->UnselectBatch();
  // A larger request than any free run grows the list.
  EXPECT_EQ(ctx->AllocBatches(5), count);
  EXPECT_EQ(ctx->AllocBatches(0), count + 5);
  ctx->ReleaseBatches(-3, 2);
  ctx->ReleaseBatches(count + 4, 100);
  EXPECT_EQ(ctx->AllocBatches(1), keep + 3);  // the first free run
  // A new screen frees every batch.
  ctx->InitRenderTarget(colour.data(), depth.data(), 320, 240);
  EXPECT_EQ(ctx->BatchCount(), 0);
  EXPECT_EQ(ctx->AllocBatches(1), 0);
}
