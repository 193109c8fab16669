/*
 * Checks the rasterizer's fixed-point helpers, shader table, span cores, edge set-up, lines and
 * points. Most tests run every entry of kShaderVariants beside the ref:: routines on two
 * RasterTargets built from the same seed, so both start with identical colour, depth and texels;
 * every pixel must then match through Same. The other tests pin exact pixels, depths or walker
 * fields for hand-picked inputs, which gives worked cases for the formulas. All randomness comes
 * from fixed mt19937 seeds, so a reported case index reproduces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "raster_reference.h"
#include "raster_target.h"
#include "swr/fixed_divide.h"
#include "swr/line_point_drawer.h"
#include "swr/shader_variants.h"

using swr::kShaderVariants;

namespace {

// Picks one of four ranges so spans see wrapping values, fractions up to 1.0, intensities and
// moderate signed values. Case 2 yields -0x100000..0x10FFFFF, which is -16 to just under 272 in
// 16.16.
int32_t RandomValue(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return (int32_t)rng();                       // anything, wraps
    case 1: return (int32_t)(rng() % 0x10001);           // a colour or fraction
    case 2: return (int32_t)(rng() % 0x1200000) - 0x100000;  // intensity around 0..255
    default: return (int32_t)(rng() % 0x2000000) - 0x1000000;
  }
}
// One step in three is any 32-bit value. The rest lie in -0x20000..0x1FFFF, under two units a
// pixel either way.
int32_t RandomStep(std::mt19937& rng) {
  return rng() % 3 == 0 ? (int32_t)rng() : (int32_t)(rng() % 0x40000) - 0x20000;
}

// An assertion despite its name: the first differing case ends the test, reporting the variant
// name and case index.
#define EXPECT_SAME(a, b, what, i) ASSERT_TRUE(Same(a, b)) << what << ", case " << i

// x and y are 28.4. rng() % (16 * (w + 8)) - 64 spans from -4 pixels to just under w + 4, so
// vertices also land outside the target and the clip. w is 1.0 in 16.16 and every interpolant slot
// is random.
PipelineVertex RandomVertex(std::mt19937& rng, int32_t w, int32_t h) {
  PipelineVertex v = {};
  v.x = (int32_t)(rng() % (16 * (w + 8))) - 64;
  v.y = (int32_t)(rng() % (16 * (h + 8))) - 64;
  v.z = RandomValue(rng);
  v.w = 0x10000;
  for (auto& i : v.interpolants) i = RandomValue(rng);
  return v;
}

}  // namespace

// FloorDivMod rounds the quotient towards minus infinity and keeps the remainder in [0, d). For
// example, -7 / 2 gives -4 rest 1, and INT_MIN / 3 gives -715827883 rest 1, since 3 * -715827883 =
// -2147483649.
TEST(FixedDivide, FloorDivModAndReciprocal) {
  struct {
    int32_t n, d, q, r;
  } cases[] = {{7, 2, 3, 1},   {-7, 2, -4, 1},        {-8, 2, -4, 0}, {0, 5, 0, 0},
               {5, 5, 1, 0},   {-1, 16, -1, 15},      {INT_MIN, 1, INT_MIN, 0},
               {INT_MIN, 3, -715827883, 1}, {INT_MAX, 2, 1073741823, 1}};
  for (auto& c : cases) {
    // The outputs start at 99, so a routine that skipped writing them fails.
    int32_t q = 99, r = 99;
    swr::FloorDivMod(c.n, c.d, &q, &r);
    EXPECT_EQ(q, c.q) << c.n << "/" << c.d;
    EXPECT_EQ(r, c.r) << c.n << "/" << c.d;
  }
  int32_t q = 5, r = 5;
  swr::FloorDivMod(10, 0, &q, &r);  // no caller passes 0; it must not trap
  EXPECT_EQ(q, 0);
  EXPECT_EQ(r, 0);
  // FixedReciprocal in 16.16: 1.0 maps to 1.0, 2.0 to 0.5 and 0.5 to 2.0. The small inputs 3 and 0
  // must give -1, while 4 gives 0x40000000.
  struct {
    int32_t x, r;
  } recip[] = {{0x10000, 0x10000}, {0x20000, 0x8000},     {0x8000, 0x20000},  {3, -1},
               {0, -1},            {-1, -0x40000000},     {-0x10000, -0x10000}, {4, 0x40000000}};
  for (auto& c : recip) EXPECT_EQ(swr::FixedReciprocal(c.x), c.r) << c.x;
}

TEST(ShaderTable, RowsCountsAndNamesLineUp) {
  // Interpolant count of each of the eight shader rows, indexed by row.
  const uint32_t counts[8] = {6, 5, 3, 2, 4, 3, 1, 0};
  for (int row = 0; row < swr::kShaderRowCount; ++row)
    EXPECT_EQ(swr::InterpolantCountOfRow[row](), counts[row]);
  EXPECT_STREQ(kShaderVariants[0].name, "TexColInt_Z_Blend");
  EXPECT_STREQ(kShaderVariants[31].name, "White_NoZ_Store");
  EXPECT_EQ(swr::SpanCore_TexCol_Z_Store, kShaderVariants[6].spanCore);
  // Each variant's triple must be the one the tables hold under its blend and depth flags.
  // BindShaderRow must install the same triangle function and the row's count.
  for (const auto& v : kShaderVariants) {
    const auto& half = v.blend ? swr::ShaderTableBlend[v.row] : swr::ShaderTableStore[v.row];
    const auto& triple = v.depth ? half.z : half.noZ;
    EXPECT_TRUE(triple.line == v.triple.line && triple.point == v.triple.point &&
                triple.triangle == v.triple.triangle)
        << v.name;
    swr::RasterizerSubdivAffine r;
    swr::BindShaderRow(&r, v.row, v.depth, v.blend);
    EXPECT_TRUE(r.triangleFn == v.triple.triangle) << v.name;
    EXPECT_EQ(r.interpolantCount, counts[v.row]);
  }
}

// Every span core against the reference on random spans, values that wrap included.
TEST(SpanCore, AllVariantsMatchTheReference) {
  std::mt19937 rng(1);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    for (int i = 0; i < 200; ++i) {
      uint32_t seed = rng();
      // Texture sides of 1 to 9 texels, mostly not powers of two.
      int32_t tw = 1 + rng() % 9, th = 1 + rng() % 9;
      RasterTarget ours(48, 6, seed, tw, th), theirs(48, 6, seed, tw, th);
      ours.state.colourKeyEnable = theirs.state.colourKeyEnable = rng() % 2;
      swr::SpanValues values;
      int32_t steps[9];
      for (int k = 0; k < 9; ++k) values.v[k] = RandomValue(rng), steps[k] = RandomStep(rng);
      // In half the cases the depth step stays within about ±1.0 a pixel, so z stays comparable to
      // the stored depths of -256..255 along a span.
      if (rng() % 2) steps[0] = (int32_t)(rng() % 0x20000) - 0x10000;  // gentle depth slopes
      // count runs from -3 to 40, so empty and negative spans occur. With x at most 3, the last
      // pixel is at most 42, inside the 48-wide row.
      int32_t count = (int32_t)(rng() % 44) - 3, x = rng() % 4, y = rng() % 6;
      sv.spanCore(ours.state, x, y, values, steps, count);
      ref::Span(rv, theirs.state, x, y, values.v, steps, count);
      EXPECT_SAME(ours, theirs, sv.name, i);
    }
  }
}

// Textured spans on power-of-two textures up to 65536 texels take shift-and-mask texel
// addresses; larger and other sizes multiply. Both against the reference, with u and v
// wrapping many times over a span.
TEST(SpanCore, TextureSizesMatchTheReference) {
  const int32_t sizes[][2] = {{64, 64}, {256, 256}, {512, 128}, {128, 512}, {512, 256},
                              {1, 64},  {64, 1},    {32, 16},   {48, 64}};
  std::mt19937 rng(7);
  for (const auto& size : sizes) {
    for (const auto& sv : kShaderVariants) {
      ref::Variant rv = ref::VariantOf(sv);
      if (!rv.tex) continue;
      for (int i = 0; i < 12; ++i) {
        uint32_t seed = rng();
        RasterTarget ours(40, 2, seed, size[0], size[1]), theirs(40, 2, seed, size[0], size[1]);
        ours.state.colourKeyEnable = theirs.state.colourKeyEnable = rng() % 2;
        swr::SpanValues values;
        int32_t steps[9];
        for (int k = 0; k < 9; ++k) values.v[k] = RandomValue(rng), steps[k] = RandomStep(rng);
        steps[0] = (int32_t)(rng() % 0x20000) - 0x10000;
        // The cast comes before %, so the u and v steps keep the random sign and reach almost
        // three times 0x10000 a pixel. 0x10000 spans the whole texture (see the fetch cases
        // below), so addresses wrap many times along a span.
        steps[1] = (int32_t)rng() % 0x30000, steps[2] = (int32_t)rng() % 0x30000;
        // Spans of 1 to 38 pixels starting at x = 1 stay inside the 40-wide target.
        int32_t count = 1 + (int32_t)(rng() % 38);
        sv.spanCore(ours.state, 1, 1, values, steps, count);
        ref::Span(rv, theirs.state, 1, 1, values.v, steps, count);
        EXPECT_SAME(ours, theirs, sv.name, i) << " texture " << size[0] << "x" << size[1];
      }
    }
  }
}

TEST(SpanCore, WritesExactlyCountPixels) {
  for (const auto& sv : kShaderVariants) {
    // Negative and zero counts must touch nothing; the other counts straddle multiples of eight.
    for (int count : {-5, 0, 1, 7, 8, 9, 15, 16, 17}) {
      RasterTarget t(40, 1, 3);
      t.state.colourKeyEnable = 0;
      t.Fill(0x1234, 100);
      swr::SpanValues values = {};
      int32_t steps[9] = {};
      // z 50 lies in front of the filled depth 100, so depth-tested variants draw too. A pixel
      // counts as written if its colour or its depth changed.
      values.v[0] = 50 << 16;
      sv.spanCore(t.state, 2, 0, values, steps, count);
      for (int x = 0; x < 40; ++x) {
        bool inside = x >= 2 && x < 2 + count;
        EXPECT_EQ(t.At(x, 0) != 0x1234 || t.ZAt(x, 0) != 100, inside)
            << sv.name << " count " << count << " x " << x;
      }
    }
  }
}

TEST(PlotPixel, DepthKeyTexelAndFormulas) {
  const auto& texColZ = kShaderVariants[6];  // TexCol_Z_Store
  ASSERT_STREQ(texColZ.name, "TexCol_Z_Store");
  RasterTarget t(4, 1, 5, 4, 4);
  t.Fill(0, 100);
  for (auto& texel : t.texels) texel = 0xFFFF;
  swr::SpanValues v = {};
  // z equals the stored 100 and slots 3..5 are 1.0, so over white texels the pixel comes out
  // 0xFFFF.
  v.v[0] = 100 << 16;
  v.v[3] = v.v[4] = v.v[5] = 0x10000;
  texColZ.plotPixel(t.state, 0, 0, &v);  // equal depth passes
  EXPECT_EQ(t.At(0, 0), 0xFFFF);
  v.v[0] = 101 << 16;
  t.colour[1] = 7;
  texColZ.plotPixel(t.state, 1, 0, &v);  // one further: rejected
  EXPECT_EQ(t.At(1, 0), 7);
  EXPECT_EQ(t.ZAt(1, 0), 100);
  v.v[3] = v.v[4] = v.v[5] = 0;
  // Zeroed slots 3..5 turn the white texel black at depth 90.
  v.v[0] = 90 << 16;
  texColZ.plotPixel(t.state, 1, 0, &v);
  EXPECT_EQ(t.At(1, 0), 0);
  // A keyed texel writes depth but no colour; with the key off it is drawn.
  for (auto& texel : t.texels) texel = 0xF81F;
  v.v[3] = v.v[4] = v.v[5] = 0x10000;
  v.v[0] = 80 << 16;
  t.colour[2] = 9;
  texColZ.plotPixel(t.state, 2, 0, &v);
  EXPECT_EQ(t.At(2, 0), 9);
  EXPECT_EQ(t.ZAt(2, 0), 80);
  t.state.colourKeyEnable = 0;
  texColZ.plotPixel(t.state, 2, 0, &v);
  EXPECT_EQ(t.At(2, 0), 0xF81F);

  // Texel addressing: u fraction picks the column, v = 0 the last row.
  const auto& texStore = kShaderVariants[15];  // Tex_NoZ_Store
  ASSERT_STREQ(texStore.name, "Tex_NoZ_Store");
  // The 4x4 texels are numbered 0..15, and u is a wrapping fraction of the texture width, so
  // 0x18000, 0x8000 and -0x8000 all land at one half, column 2. v = 0 reads the last row, so
  // {0x4000, 0x4000} takes column 1 of row 3 - 1 = 2, texel 9, while v just below 1.0 with u 0
  // reads texel 0.
  for (int i = 0; i < 16; ++i) t.texels[i] = (uint16_t)i;
  struct {
    int32_t u, v;
    uint16_t texel;
  } fetch[] = {{0x18000, 0, 14}, {0x8000, 0, 14}, {-0x8000, 0, 14}, {0, 0xFFFF, 0}, {0x4000, 0x4000, 9}};
  for (auto& f : fetch) {
    swr::SpanValues tv = {};
    tv.v[1] = f.u;
    tv.v[2] = f.v;
    texStore.plotPixel(t.state, 3, 0, &tv);
    EXPECT_EQ(t.At(3, 0), f.texel) << f.u << "," << f.v;
  }

  // Row formulas: Int clamps, Col red.
  const auto& intStore = kShaderVariants[27];  // Int_NoZ_Store
  const auto& colStore = kShaderVariants[23];  // Col_NoZ_Store
  ASSERT_STREQ(intStore.name, "Int_NoZ_Store");
  ASSERT_STREQ(colStore.name, "Col_NoZ_Store");
  struct {
    int32_t i;
    uint16_t c;
  } ints[] = {{255 << 16, 0xFFFF}, {300 << 16, 0xFFFF}, {-5 * 65536, 0}, {128 << 16, 0x7BEF}};
  // Intensity in 16.16 clamps: 300 gives white like 255 does, and -5 gives black.
  for (auto& c : ints) {
    swr::SpanValues iv = {};
    iv.v[1] = c.i;
    intStore.plotPixel(t.state, 0, 0, &iv);
    EXPECT_EQ(t.At(0, 0), c.c) << c.i;
  }
  swr::SpanValues red = {};
  // Slot 1 at 1.0 fills the red field alone, the top five bits, 0xF800.
  red.v[1] = 0x10000;
  colStore.plotPixel(t.state, 0, 0, &red);
  EXPECT_EQ(t.At(0, 0), 0xF800);
}

TEST(SpanCore, CallbackRowsAndTexelRows) {
  // The callback lambda cannot capture, so the count lives in a static, reset here for repeated
  // runs.
  static int calls;
  calls = 0;
  for (const auto& sv : kShaderVariants) {
    if (!sv.blend) continue;
    RasterTarget t(16, 1, 9);
    t.state.blendCallback = [](uint16_t*, uint16_t) { ++calls; };
    t.state.colourKeyEnable = 0;
    t.Fill(0, 100);
    swr::SpanValues v = {};
    int32_t steps[9] = {};
    int before = calls;
    sv.spanCore(t.state, 0, 0, v, steps, 10);
    // Over ten pixels with zero values and the key off, non-texel rows call the callback once per
    // pixel, and the Tex and TexInt rows never call it.
    bool texelRow = sv.row == swr::kRowTex || sv.row == swr::kRowTexInt;
    EXPECT_EQ(calls - before, texelRow ? 0 : 10) << sv.name;
  }
}

TEST(ClippedSpan, AllVariantsMatchTheReference) {
  std::mt19937 rng(2);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    for (int i = 0; i < 150; ++i) {
      uint32_t seed = rng();
      RasterTarget ours(48, 4, seed), theirs(48, 4, seed);
      swr::AffineGradients g;
      swr::EdgeWalker left = {}, right = {};
      for (int k = 0; k < 9; ++k) {
        g.dx[k] = RandomStep(rng);
        g.dy[k] = RandomStep(rng);
        left.values[k] = RandomValue(rng);
      }
      left.gradients = &g;
      // left.x and right.x fall in -10..49 in either order, so spans may be empty or reversed, or
      // run past both clip edges (clipX0 0..9, clipX1 38..48).
      left.x = (int32_t)(rng() % 60) - 10;
      left.row = rng() % 4;
      right.x = (int32_t)(rng() % 60) - 10;
      int32_t clipX0 = rng() % 10, clipX1 = 38 + rng() % 11;
      swr::EdgeWalker leftCopy = left;
      sv.clippedSpan(ours.state, &left, &right, clipX0, clipX1);
      // The reference reads left after the call. The memcmp below requires clippedSpan to leave
      // left byte for byte as it was, so both see the same start state.
      ref::AffineRow(rv, theirs.state, left.row, left.x, left.values, g.dx, right.x, clipX0, clipX1);
      EXPECT_SAME(ours, theirs, sv.name, i);
      ASSERT_EQ(0, memcmp(&leftCopy, &left, sizeof left));
    }
  }
}

TEST(PerspectiveSpan, AllVariantsMatchTheReference) {
  std::mt19937 rng(3);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    for (int i = 0; i < 150; ++i) {
      uint32_t seed = rng();
      RasterTarget ours(120, 3, seed), theirs(120, 3, seed);
      swr::PerspectiveGradients g;
      swr::EdgeWalkerPersp left = {}, right = {};
      // Ten slots: 1/w, z, and the interpolants divided by w.
      for (int k = 0; k < 10; ++k) {
        g.dx[k] = RandomStep(rng);
        left.values[k] = RandomValue(rng);
      }
      // 1/w mostly in a sensible range, sometimes tiny (reciprocal -1).
      left.values[0] = rng() % 8 == 0 ? (int32_t)(rng() % 4) : 0x400 + (int32_t)(rng() % 0x40000);
      // 1/w changes by at most 0x100 a pixel.
      g.dx[0] = (int32_t)(rng() % 0x200) - 0x100;
      left.gradients = &g;
      left.x = (int32_t)(rng() % 140) - 20;
      left.row = rng() % 3;
      // The run goes from 5 pixels before left.x to 94 after it, across clips of 0..11 and
      // 100..120.
      right.x = left.x + (int32_t)(rng() % 100) - 5;
      int32_t clipX0 = rng() % 12, clipX1 = 100 + rng() % 21;
      sv.perspectiveSpan(ours.state, &left, &right, clipX0, clipX1);
      ref::PerspectiveRow(rv, theirs.state, left.row, left.x, left.values, g.dx, right.x, clipX0,
                          clipX1);
      EXPECT_SAME(ours, theirs, sv.name, i);
    }
  }
}

// Piece boundaries: 23 is a tail only, 24 one piece, 25 a piece and a one-pixel tail.
TEST(PerspectiveSpan, PiecesAndTail) {
  const auto& whiteZ = kShaderVariants[30];  // White_Z_Store
  ASSERT_STREQ(whiteZ.name, "White_Z_Store");
  swr::PerspectiveGradients g = {};
  g.dx[1] = 0x10000;  // z grows one unit per pixel
  swr::EdgeWalkerPersp left = {}, right = {};
  left.gradients = &g;
  // A 3-pixel tail steps z by 3 * 0x10000 * 21845 >> 16 = 0xFFFF: depths 0, 0, 1.
  RasterTarget t(60, 1, 1);
  t.Fill(0, 1000);
  right.x = 3;
  whiteZ.perspectiveSpan(t.state, &left, &right, 0, 60);
  EXPECT_EQ(t.ZAt(0, 0), 0);
  EXPECT_EQ(t.ZAt(1, 0), 0);
  EXPECT_EQ(t.ZAt(2, 0), 1);
  // 25 pixels: the piece is exact, the tail pixel starts from the exact value 24.
  t.Fill(0, 1000);
  right.x = 25;
  whiteZ.perspectiveSpan(t.state, &left, &right, 0, 60);
  // The run ends before right.x, so pixel 25 keeps its depth of 1000.
  for (int x = 0; x < 25; ++x) EXPECT_EQ(t.ZAt(x, 0), x);
  EXPECT_EQ(t.ZAt(25, 0), 1000);
  // White_NoZ_Store fills exactly the clipped run.
  const auto& white = kShaderVariants[31];
  for (int n : {1, 23, 24, 25, 49}) {
    t.Fill(0, 5);
    right.x = 3 + n;
    left.x = 3;
    white.perspectiveSpan(t.state, &left, &right, 0, 60);
    for (int x = 0; x < 60; ++x) EXPECT_EQ(t.At(x, 0), (x >= 3 && x < 3 + n) ? 0xFFFF : 0) << n;
    // The affine clipped span draws the same run but is cut at clipX1 = 40, so for n = 49 it stops
    // at pixel 39.
    swr::AffineGradients none = {};
    swr::EdgeWalker l = {}, r = {};
    l.gradients = &none;
    l.x = 3;
    r.x = 3 + n;
    t.Fill(0, 5);
    white.clippedSpan(t.state, &l, &r, 0, 40);
    for (int x = 0; x < 60; ++x) EXPECT_EQ(t.At(x, 0), (x >= 3 && x < std::min(3 + n, 40)) ? 0xFFFF : 0) << n;
  }
}

TEST(EdgeInit, PositionsErrorsAndValues) {
  using swr::EdgeWalker;
  swr::AffineGradients g = {};
  // Edge from (tx, ty) to (bx, by) in 28.4. errorDenominator is 16 times the height (32 gives
  // 512), and error starts at errorDenominator - 1 in every case. xStep and errorStep are the
  // floor of the per-row slope and its remainder: -32 across 48 gives -1 and 256 of 768.
  struct {
    int32_t tx, ty, bx, by;
    int32_t row, rowsLeft, x, error, xStep, errorStep, den;
  } cases[] = {
      {0, 16, 0, 48, 1, 2, 0, 511, 0, 0, 512},       // on row 1; row 3 belongs to the next edge
      {40, 0, 40, 32, 0, 2, 3, 255, 0, 0, 512},       // vertical at 2.5 pixels
      {0, 0, 48, 16, 0, 1, 0, 255, 3, 0, 256},      // 3 pixels per row
      {0, 0, 16, 48, 0, 3, 0, 767, 0, 256, 768},
      {32, 0, 0, 48, 0, 3, 2, 767, -1, 256, 768},   // leftwards: floor step
  };
  for (auto& c : cases) {
    PipelineVertex t = {}, b = {};
    t.x = c.tx, t.y = c.ty, b.x = c.bx, b.y = c.by;
    EdgeWalker e = {};
    EXPECT_EQ(swr::EdgeInit_TexCol_Z_Store(&e, &g, &t, &b), &e);
    EXPECT_EQ(e.row, c.row);
    EXPECT_EQ(e.rowsLeft, c.rowsLeft);
    EXPECT_EQ(e.x, c.x);
    EXPECT_EQ(e.error, c.error);
    EXPECT_EQ(e.xStep, c.xStep);
    EXPECT_EQ(e.errorStep, c.errorStep);
    EXPECT_EQ(e.errorDenominator, c.den);
  }
  // One step of (0,0)-(16,48): the error carries into x.
  PipelineVertex t = {}, b = {};
  // The error of 767 plus the errorStep of 256 makes 1023, past the denominator 768, so x becomes
  // 1 and error becomes 1023 - 768 = 255.
  b.x = 16, b.y = 48;
  EdgeWalker e = {};
  swr::EdgeInit_White_NoZ_Store(&e, &g, &t, &b);
  swr::EdgeStepAffine<swr::Shader<swr::RowWhite, false, false>>(&e, 1);
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.error, 255);
  // Crossing no row centre: nothing past rowsLeft is written.
  t.y = 17, b.y = 32;
  e = {};
  e.x = 77;
  swr::EdgeInit_TexCol_Z_Store(&e, &g, &t, &b);
  EXPECT_EQ(e.row, 2);
  EXPECT_EQ(e.rowsLeft, 0);
  EXPECT_EQ(e.x, 77);
  // Values: each offset product shifted separately; half a pixel of 0x10000 adds 0x8000.
  t = {}, b = {};
  // The edge at x 8 (half a pixel) starts at pixel 1, half a pixel right of the vertex, so the
  // slots with dx 0x10000 gain 0x8000. steps[1] equals dy[1] here, where xStep is 0.
  t.x = 8, t.y = 0, b.x = 8, b.y = 32;
  t.z = 5;
  t.interpolants[0] = 100;
  g.dx[0] = 0x10000;
  g.dx[1] = 0x10000;
  g.dy[1] = 3;
  e = {};
  swr::EdgeInit_TexCol_Z_Store(&e, &g, &t, &b);
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.values[0], 5 + 0x8000);
  EXPECT_EQ(e.values[1], 100 + 0x8000);
  EXPECT_EQ(e.steps[1], 3);
  swr::EdgeWalker n = {};
  n.values[0] = 1234;
  swr::EdgeInit_TexCol_NoZ_Store(&n, &g, &t, &b);
  EXPECT_EQ(n.values[0], 1234);  // NoZ leaves slot 0 alone
}

TEST(EdgeInitPersp, ReciprocalOfW) {
  swr::PerspectiveGradients g = {};
  PipelineVertex t = {}, b = {};
  b.y = 32;
  // t has interpolant 0 at 1.0 and interpolant 2 at -0x100.
  t.interpolants[0] = 0x10000;
  t.interpolants[2] = -0x100;
  t.z = 0x70000;
  struct {
    int32_t w, q, u, r;
  } cases[] = {{0x10000, 0x10000, 0x10000, -0x100}, {0x20000, 0x8000, 0x8000, -0x80}, {2, -1, -1, 0}};
  // Slot 0 is 1/w, and slots 2.. are each interpolant times it, shifted right by 16: -0x100 *
  // 0x8000 >> 16 = -0x80. With the -1 that w = 2 yields, 0x10000 gives -1 and -0x100 gives 0.
  for (auto& c : cases) {
    t.w = c.w;
    swr::EdgeWalkerPersp e = {};
    e.values[1] = 99;
    swr::EdgeInitPersp_TexColInt_NoZ_Store(&e, &g, &t, &b);
    EXPECT_EQ(e.values[0], c.q) << c.w;
    EXPECT_EQ(e.values[1], 99);  // NoZ leaves the z slot alone
    EXPECT_EQ(e.values[2], c.u) << c.w;
    EXPECT_EQ(e.values[4], c.r) << c.w;
    swr::EdgeInitPersp_TexColInt_Z_Store(&e, &g, &t, &b);
    EXPECT_EQ(e.values[1], 0x70000);  // z is never divided by w
  }
}

TEST(Lines, AllVariantsMatchTheReference) {
  std::mt19937 rng(4);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    for (int i = 0; i < 120; ++i) {
      uint32_t seed = rng();
      RasterTarget ours(40, 30, seed), theirs(40, 30, seed);
      swr::RasterizerSubdivAffine r;
      AttachTarget(&r, &ours);
      r.setClipRect(rng() % 8, rng() % 8, 20 + rng() % 13, 14 + rng() % 9);  // inside 40x30
      r.scanlineMask = rng() % 3 == 0 ? 1 : 0;
      r.scanlineOffset = rng() % 2;
      r.lineFn = sv.triple.line;
      // ClipOf is read after the clip and the scanline fields are set, so the reference filters
      // with the same values.
      ref::Clip c = ref::ClipOf(r);
      PipelineVertex a = RandomVertex(rng, 40, 30), b = RandomVertex(rng, 40, 30);
      r.drawLine(&a, &b);
      ref::Line(rv, theirs.state, c, a, b);
      EXPECT_SAME(ours, theirs, sv.name, i);
    }
  }
}

TEST(Lines, PixelsOfTheExamples) {
  struct {
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {0, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {0, 2, 4, 3, {{1, 2}, {2, 2}, {3, 2}, {4, 3}}},
      {0, 2, 4, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {0, 0, 3, 3, {{1, 1}, {2, 2}, {3, 3}}},
      {1, 1, 1, 1, {}},
  };
  for (auto& c : cases) {
    RasterTarget t(8, 8, 1);
    t.Fill(0, 0);
    swr::RasterizerSubdivAffine r;
    AttachTarget(&r, &t);
    swr::BindShaderRow(&r, swr::kRowWhite, false, false);
    PipelineVertex a = {}, b = {};
    // The start pixel is never drawn and the end pixel always is. (0,2)-(5,2) gives x 1..5, and a
    // zero-length line draws nothing.
    a.x = c.x0 * 16 + 15, a.y = c.y0 * 16, b.x = c.x1 * 16, b.y = c.y1 * 16 + 15;
    r.drawLine(&a, &b);
    int drawn = 0;
    for (auto& p : c.pixels) EXPECT_EQ(t.At(p.first, p.second), 0xFFFF) << p.first << "," << p.second;
    for (auto px : t.colour) drawn += px != 0;
    EXPECT_EQ(drawn, (int)c.pixels.size());
    // Reversed: the same pixels but for the two end points.
    t.Fill(0, 0);
    // With the ends swapped, the old start pixel is drawn and the old end pixel is not.
    r.drawLine(&b, &a);
    if (!c.pixels.empty()) {
      EXPECT_EQ(t.At(c.x0, c.y0), 0xFFFF);
      EXPECT_EQ(t.At(c.x1, c.y1), 0);
    }
  }
  // A Col line: after step k the channel is floor(k * 65536 / 100), exact at the end.
  for (bool xMajor : {true, false}) {
    RasterTarget t(128, 128, 1);
    t.Fill(0, 0);
    swr::RasterizerSubdivAffine r;
    AttachTarget(&r, &t);
    std::vector<uint16_t> seen;
    static std::vector<int32_t>* greens;
    std::vector<int32_t> g;
    greens = &g;
    // Recover the red channel through the blend callback of a one-channel check.
    r.state.blendCallback = [](uint16_t*, uint16_t c) { greens->push_back(c >> 11); };
    swr::BindShaderRow(&r, swr::kRowCol, false, true);
    PipelineVertex a = {}, b = {};
    b.interpolants[0] = 0x10000;
    (xMajor ? b.x : b.y) = 100 * 16;
    r.drawLine(&a, &b);
    // There is one callback per drawn pixel: 100 steps along the major axis, with the start pixel
    // excluded.
    ASSERT_EQ(g.size(), 100u);
    // The red field after step k is k * 65536 / 100 scaled by 255 >> 16, then cut to five bits. At
    // k = 100 that is 255 >> 3 = 31; at k = 1 it is 655 * 255 >> 16 = 2, which cuts to 0.
    for (int k = 1; k <= 100; ++k) EXPECT_EQ(g[k - 1], ((k * 65536 / 100) * 255 >> 16) >> 3) << k;
  }
  // Scanline mask 1: only even rows.
  RasterTarget t(8, 8, 1);
  t.Fill(0, 0);
  swr::RasterizerSubdivAffine r;
  AttachTarget(&r, &t);
  r.scanlineMask = 1;
  swr::BindShaderRow(&r, swr::kRowWhite, false, false);
  PipelineVertex a = {}, b = {};
  b.y = 7 * 16;
  r.drawLine(&a, &b);
  // Row 0 is the undrawn start pixel, so only rows 2, 4 and 6 are drawn.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(t.At(0, y), (y % 2 == 0 && y > 0) ? 0xFFFF : 0) << y;
}

TEST(Points, AllVariantsMatchTheReference) {
  std::mt19937 rng(5);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    uint32_t seed = rng();
    RasterTarget ours(24, 20, seed), theirs(24, 20, seed);
    swr::RasterizerSubdivAffine r;
    AttachTarget(&r, &ours);
    r.setClipRect(2, 3, 18, 14);
    r.scanlineMask = 1;
    r.pointFn = sv.triple.point;
    ref::Clip c = ref::ClipOf(r);
    // Points accumulate on one target and are compared once, after all 300 are drawn.
    for (int i = 0; i < 300; ++i) {
      PipelineVertex p = RandomVertex(rng, 24, 20);
      r.drawPoint(&p);
      ref::Point(rv, theirs.state, c, p);
    }
    EXPECT_SAME(ours, theirs, sv.name, 0);
  }
}

TEST(Points, PixelPlacementAndClip) {
  RasterTarget t(8, 8, 1);
  t.Fill(0, 0);
  swr::RasterizerSubdivAffine r;
  AttachTarget(&r, &t);
  swr::BindShaderRow(&r, swr::kRowWhite, false, false);
  PipelineVertex p = {};
  p.x = 31, p.y = 31;
  // 31 and 16 in 28.4 both fall in pixel 1: a point takes the pixel its coordinate lies in.
  r.drawPoint(&p);
  EXPECT_EQ(t.At(1, 1), 0xFFFF);
  t.Fill(0, 0);
  p.x = 16, p.y = 16;
  r.drawPoint(&p);
  EXPECT_EQ(t.At(1, 1), 0xFFFF);
  r.setClipRect(2, 2, 4, 4);
  struct {
    int x, y;
    bool drawn;
  } cases[] = {{2, 2, true}, {5, 5, true}, {6, 3, false}, {3, 6, false}, {3, 1, false}, {-1, -1, false}};
  // setClipRect takes an origin and a size: (2, 2, 4, 4) keeps columns and rows 2..5, so (5, 5)
  // draws and (6, 3) and (3, 6) do not.
  for (auto& c : cases) {
    t.Fill(0, 0);
    p.x = c.x * 16, p.y = c.y * 16;
    r.drawPoint(&p);
    int drawn = 0;
    for (auto px : t.colour) drawn += px != 0;
    EXPECT_EQ(drawn, c.drawn ? 1 : 0) << c.x << "," << c.y;
  }
}
