/*
 * Tests SwrContext's state handling on an instance made fresh for each test: its initial values
 * and what InitRenderTarget resets, Set3DMode's depth and perspective switches, SetViewport's clip
 * clamping against the pipeline's raw centre and half-size, cull-face modes, the ortho,
 * perspective and frustum projections, the matrix stack's bounds, LookAt, and FloatToFixed's
 * truncation and saturation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gl/swr_context.h"

namespace {

// A fresh context per test; the global one is shared by the whole runtime.
struct Context : ::testing::Test {
  // The buffers are never filled: the tests only check that their pointers and pitch reach the
  // context.
  SwrContext ctx;
  uint16_t colour[64 * 32];
  int16_t depth[64 * 32];
};

}  // namespace

TEST_F(Context, InitialStateAndRenderTarget) {
  EXPECT_EQ(ctx.rasterizer.perspective, 1);
  EXPECT_EQ(ctx.rasterizer.triangleFn, nullptr);
  EXPECT_EQ(ctx.stackDepth, 0);
  ctx.SetBlendCallback([](uint16_t*, uint16_t) {});
  ctx.Set3DMode(1);
  // The blend callback and 3D mode set just above are reset here: the callback goes back to null
  // and perspective to 0.
  ctx.InitRenderTarget(colour, depth, 64, 32);
  EXPECT_EQ(ctx.colourKey, 0xF810);
  EXPECT_EQ(ctx.colourKeyEnable, 1);
  EXPECT_EQ(ctx.depthEnable, 0u);
  EXPECT_EQ(ctx.currentBatch, -1);
  EXPECT_EQ(ctx.blendCallback, nullptr);
  EXPECT_EQ(ctx.rasterizer.perspective, 0);
  EXPECT_EQ(ctx.colourBuffer, colour);
  EXPECT_EQ(ctx.zBuffer, depth);
  EXPECT_EQ(ctx.pitch, 64);
}

TEST_F(Context, ThreeDModeSetsThresholdsEitherWay) {
  ctx.Set3DMode(5);
  EXPECT_EQ(ctx.depthEnable, 1u);
  EXPECT_EQ(ctx.rasterizer.perspective, 1);
  // Zeroing the thresholds first shows that turning 3D mode off writes them again rather than
  // leaving them as they were.
  ctx.rasterizer.affineMaxWidth = ctx.rasterizer.affineMaxHeight = 0;
  ctx.Set3DMode(0);
  EXPECT_EQ(ctx.depthEnable, 0u);
  EXPECT_EQ(ctx.rasterizer.perspective, 0);
  EXPECT_EQ(ctx.rasterizer.affineMaxWidth, 16);
  EXPECT_EQ(ctx.rasterizer.affineMaxHeight, 16);
}

TEST_F(Context, ViewportClipIsClampedAndPipelineGetsRawValues) {
  ctx.InitRenderTarget(colour, depth, 320, 240);
  // Worked example: x -10 and width 100 give halfWidth 50 and centreX -10 + 50 = 40, while the
  // clip runs from 0 (clamped up from -10) to -10 + 100 = 90.
  ctx.SetViewport(-10, -5, 100, 50);
  const swr::RasterizerSubdivAffine& r = ctx.rasterizer;
  EXPECT_EQ(r.clipX0, 0);
  EXPECT_EQ(r.clipY0, 0);
  EXPECT_EQ(r.clipX1, 90);
  EXPECT_EQ(r.clipY1, 45);
  EXPECT_EQ(ctx.pipeline.halfWidth, 50);
  EXPECT_EQ(ctx.pipeline.halfHeight, 25);
  EXPECT_EQ(ctx.pipeline.centreX, 40 << 16);
  EXPECT_EQ(ctx.pipeline.centreY, 20 << 16);
  // A viewport larger than the draw buffer never lets the rasterizer past it.
  ctx.SetViewport(300, 200, 100, 100);
  EXPECT_EQ(r.clipX0, 300);
  EXPECT_EQ(r.clipX1, 320);
  EXPECT_EQ(r.clipY1, 240);
  // A viewport wholly outside the buffer: only the clip's order and the buffer bounds are checked.
  ctx.SetViewport(400, 300, 10, 10);
  EXPECT_LE(r.clipX0, r.clipX1);
  EXPECT_LE(r.clipX1, 320);
  EXPECT_LE(r.clipY1, 240);
}

TEST_F(Context, CullFaceModes) {
  struct {
    uint32_t face, mode;
  } cases[] = {{0x404, 2}, {0x405, 1}, {0x408, 0}, {0, 0}};
  for (auto c : cases) {
    ctx.SetCullFace(c.face);
    EXPECT_EQ(ctx.pipeline.cullMode, c.mode) << std::hex << c.face;
  }
}

TEST_F(Context, OrthoMatrixEntries) {
  ctx.SetOrtho(0, 320, 240, 0, -1.0f, 1.0f);
  // 16.16 entries with the translation in column 3: 2 / 320 truncates to 0x199 and -2 / 240 to
  // -0x222, and the x and y offsets are -1 and +1.
  const int32_t expect[16] = {0x199, 0, 0, -0x10000, 0, -0x222, 0, 0x10000,
                              0,     0, -0x10000, 0, 0, 0, 0, 0x10000};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx.projection.m[i], expect[i]) << i;
  // A zero extent falls back to the identity instead of dividing by zero.
  ctx.SetOrtho(5, 5, 240, 0, -1.0f, 1.0f);
  FixedMatrix id;
  SetIdentityMatrix(&id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx.projection.m[i], id.m[i]);
}

TEST_F(Context, PerspectiveAndFrustum) {
  // A zero field of view falls back to the identity.
  ctx.SetPerspective(0.0f, 1.33f, 1.0f, 100.0f);
  FixedMatrix id;
  SetIdentityMatrix(&id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx.projection.m[i], id.m[i]);
  ctx.SetPerspective(90.0f, 1.0f, 1.0f, 1.0f);  // far = near
  EXPECT_EQ(ctx.projection.m[14], 0);
  ctx.SetPerspective(90.0f, 2.0f, 1.0f, 3.0f);
  EXPECT_NEAR(ctx.projection.m[5], 0x10000, 200);  // cot 45 degrees
  EXPECT_NEAR(ctx.projection.m[0], 0x8000, 100);
  // Both derived entries use far 3 and near 1; m[14] holds -1 and m[15] 0, as a perspective
  // projection needs.
  EXPECT_EQ(ctx.projection.m[10], -0x20000);        // -(3 + 1) / (3 - 1)
  EXPECT_EQ(ctx.projection.m[11], -0x30000);        // 3 * -2 / 2
  EXPECT_EQ(ctx.projection.m[14], -0x10000);
  EXPECT_EQ(ctx.projection.m[15], 0);
  ctx.SetFrustum(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 3.0f);
  EXPECT_EQ(ctx.projection.m[0], 0x10000);
  EXPECT_EQ(ctx.projection.m[2], 0);
  EXPECT_EQ(ctx.projection.m[10], -0x20000);
  EXPECT_EQ(ctx.projection.m[11], -0x30000);
  EXPECT_EQ(ctx.projection.m[14], -0x10000);
}

TEST_F(Context, MatrixStackPushPopAndLimits) {
  ctx.LoadIdentity();
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.0f, 3.0f, 4.0f, 1};
  ctx.MultMatrix(translate);
  // MultMatrix takes the translation at float entries 12 to 14, but the current matrix holds it at
  // 3, 7 and 11.
  EXPECT_EQ(ctx.Current().m[3], 0x20000);
  EXPECT_EQ(ctx.Current().m[7], 0x30000);
  EXPECT_EQ(ctx.Current().m[11], 0x40000);
  FixedMatrix before = ctx.Current();
  ctx.PushMatrix();
  EXPECT_EQ(ctx.stackDepth, 1);
  ctx.MultMatrix(translate);
  EXPECT_EQ(ctx.Current().m[3], 0x40000);
  ctx.PopMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx.Current().m[i], before.m[i]);
  // Popping at depth zero leaves the depth and the current matrix unchanged.
  ctx.PopMatrix();
  ctx.PopMatrix();
  EXPECT_EQ(ctx.stackDepth, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ctx.Current().m[i], before.m[i]);
  // The last level refuses a push instead of writing past the stack.
  for (int i = 0; i < 40; ++i) ctx.PushMatrix();
  EXPECT_EQ(ctx.stackDepth, SwrContext::kStackSize - 1);
}

TEST_F(Context, LookAtDownTheNegativeZAxis) {
  ctx.LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
  const FixedMatrix& m = ctx.Current();
  // An eye at z 5 looking at the origin gives an identity rotation and a translation of -5 in
  // m[11].
  EXPECT_NEAR(m.m[0], 0x10000, 16);
  EXPECT_NEAR(m.m[5], 0x10000, 16);
  EXPECT_NEAR(m.m[10], 0x10000, 16);
  EXPECT_NEAR(m.m[11], -0x50000, 64);
  EXPECT_EQ(m.m[15], 0x10000);
  // Centre equal to eye: all zero but entry 15.
  ctx.LookAt(1, 1, 1, 1, 1, 1, 0, 1, 0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ctx.Current().m[i], 0) << i;
  EXPECT_EQ(ctx.Current().m[15], 0x10000);
}

TEST(FloatToFixed, TruncatesAndSaturates) {
  EXPECT_EQ(FloatToFixed(1.5f), 0x18000);
  // -1.5 units truncates toward zero to -1, not down to -2.
  EXPECT_EQ(FloatToFixed(-1.0f / 65536.0f * 1.5f), -1);
  EXPECT_EQ(FloatToFixed(1e20f), INT32_MAX);
  EXPECT_EQ(FloatToFixed(-1e20f), INT32_MIN);
  // NaN converts to zero rather than to either limit.
  EXPECT_EQ(FloatToFixed(NAN), 0);
}
