/*
 * Checks the software triangle drawers in two ways: each shader variant is compared with a
 * reference rasterizer on many random triangles, and hand-built cases pin the rules exactly. Those
 * rules cover the fill rule, edges shared between triangles, the minimum area, clipping, scanline
 * masking, the affine or perspective choice and the gradient setup. The small Drawer helper gives
 * each case a fresh 16x16 target with colour 0, so any nonzero pixel counts as drawn. Vertex
 * coordinates are in 28.4 units, 16 to a pixel, and pixel (x, y) samples at (16x, 16y).
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster_reference.h"
#include "raster_target.h"
#include "swr/shader_variants.h"
#include "swr/triangle_drawer.h"

using swr::kShaderVariants;

namespace {

PipelineVertex V(int32_t x, int32_t y) { return VertexAt(x, y); }

// Searches the variant table by name and aborts when nothing matches, so a misspelt name stops the
// run instead of drawing with no function.
const swr::ShaderVariant& Named(const char* name) {
  for (const auto& v : kShaderVariants)
    if (strcmp(v.name, name) == 0) return v;
  abort();
}

// Draws with the variant into t and returns which pixels changed colour.
struct Drawer {
  RasterTarget t;
  swr::RasterizerSubdivAffine r;
  explicit Drawer(int w = 16, int h = 16) : t(w, h, 1) {
    // Colour 0 marks an untouched pixel for Covered; the second argument fills depth, as the
    // depthless test reads it back from t.depth.
    t.Fill(0, 0x7FFF);
    AttachTarget(&r, &t);
    // This variant does no depth test, so coverage alone decides which pixels change.
    r.triangleFn = Named("White_NoZ_Store").triple.triangle;
  }
  void Draw(const PipelineVertex& a, const PipelineVertex& b, const PipelineVertex& c) {
    r.drawTriangle(&a, &b, &c);
  }
  // Row-major order, y outer and x inner, which the expected vectors in the tests are built to
  // match.
  std::vector<std::pair<int, int>> Covered() const {
    std::vector<std::pair<int, int>> p;
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x)
        if (t.At(x, y) != 0) p.push_back({x, y});
    return p;
  }
};

}  // namespace

// Every drawer against the reference on random triangles, both paths, clipped and masked.
TEST(Triangles, AllVariantsMatchTheReference) {
  // A fixed seed makes every case reproducible from the variant name and case index in the failure
  // message.
  std::mt19937 rng(7);
  for (const auto& sv : kShaderVariants) {
    ref::Variant rv = ref::VariantOf(sv);
    for (int i = 0; i < 60; ++i) {
      uint32_t seed = rng();
      // Both targets come from the same seed, so Same sees only what the two draws changed.
      RasterTarget ours(64, 48, seed), theirs(64, 48, seed);
      swr::RasterizerSubdivAffine r;
      AttachTarget(&r, &ours);
      // Offsets 0..5 and extents 40..58 and 30..42 keep the clip inside the target: 5 + 58 = 63
      // and 5 + 42 = 47.
      r.setClipRect(rng() % 6, rng() % 6, 40 + rng() % 19, 30 + rng() % 13);
      r.scanlineMask = rng() % 4 == 0 ? 1 : 0;
      r.scanlineOffset = rng() % 2;
      r.perspective = rng() % 4 != 0;
      r.affineMaxWidth = r.affineMaxHeight = rng() % 2 ? 16 : 0;
      r.triangleFn = sv.triple.triangle;
      // The reference reads its clip and options from the rasterizer itself, so both sides draw
      // with one configuration.
      ref::Clip c = ref::ClipOf(r);
      ref::TriangleOptions o = {r.perspective != 0, r.affineMaxWidth, r.affineMaxHeight};
      PipelineVertex p[3];
      // A 64x48 target spans 1024 by 768 units. Centres run from -50 past both ends, and sizes
      // reach 615 units, so many triangles cross the clip edges.
      int32_t centreX = (int32_t)(rng() % 1100) - 50, centreY = (int32_t)(rng() % 800) - 50;
      int32_t size = 16 + rng() % 600;
      for (auto& v : p) {
        v.x = centreX + (int32_t)(rng() % (2 * size)) - size;
        v.y = centreY + (int32_t)(rng() % (2 * size)) - size;
        v.z = (int32_t)(rng() % 0x2000000) - 0x1000000;
        v.w = 0x8000 + (int32_t)(rng() % 0x40000);
        for (int k = 0; k < 8; ++k) v.interpolants[k] = (int32_t)(rng() % 0x30000) - 0x10000;
        v.interpolants[5] = (int32_t)(rng() % 0x1400000) - 0x100000;
        if (rng() % 16 == 0) v.w = (int32_t)(rng() % 4);  // reciprocal -1
      }
      if (rng() % 8) {  // mostly front-facing
        // Doubled signed area, dx1*dy2 - dx2*dy1 as in the gradient test. Swapping two vertices
        // flips its sign, so seven cases in eight are drawn front-facing, while the rest keep a
        // random winding and also compare back-face rejection.
        int32_t area = (p[0].x - p[1].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[0].y - p[1].y);
        if (area < 0) std::swap(p[1], p[2]);
      }
      // This runs after the swap, so the equal-y tie can occur with either winding.
      if (rng() % 8 == 0) p[1].y = p[0].y;  // equal y: the sort's tie rules
      r.drawTriangle(&p[0], &p[1], &p[2]);
      ref::Triangle(rv, theirs.state, c, o, p[0], p[1], p[2]);
      ASSERT_TRUE(Same(ours, theirs)) << sv.name << ", case " << i;
    }
  }
}

TEST(Triangles, FillRuleOnThePixelSquare) {
  Drawer d(8, 8);
  // The legs are 64 units, or 4 pixels. Samples on the x = 0 and y = 0 edges count but those on
  // the diagonal x + y = 4 do not, leaving the 10 pixels with x + y < 4.
  d.Draw(V(0, 0), V(0, 64), V(64, 0));
  std::vector<std::pair<int, int>> expect;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4 - y; ++x) expect.push_back({x, y});
  EXPECT_EQ(d.Covered(), expect);
  // Its twin covers the other six pixels of the 4x4 square: no gap, no overlap.
  Drawer twin(8, 8);
  // Shares the diagonal, counting its samples this time but not those on x = 4 or y = 4: (1,3),
  // (2,2), (3,1), (2,3), (3,2) and (3,3).
  twin.Draw(V(64, 0), V(0, 64), V(64, 64));
  auto other = twin.Covered();
  EXPECT_EQ(other.size(), 6u);
  for (auto& p : other) {
    EXPECT_LT(p.first, 4);
    EXPECT_LT(p.second, 4);
    EXPECT_GE(p.first + p.second, 4);
  }
}

// A jittered grid of triangles sharing edges covers every pixel of its area once.
TEST(Triangles, SharedEdgesTileExactlyOnce) {
  // The blend callback lambda captures nothing, so it reaches the counters through these statics,
  // which are reset every round.
  static std::vector<int>* hits;
  static uint16_t* base;
  std::mt19937 rng(11);
  // 48/6 and 40/5 give cells of 8x8 pixels, 128 units a side.
  const int W = 48, H = 40, N = 6, M = 5;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> count(W * H);
    hits = &count;
    RasterTarget t(W, H, 1);
    t.Fill(0, 0x7FFF);
    base = t.colour.data();
    swr::RasterizerSubdivAffine r;
    AttachTarget(&r, &t);
    // Only blending variants are used, so every written pixel passes through the callback and is
    // counted by its offset from the start of the colour buffer.
    r.state.blendCallback = [](uint16_t* d, uint16_t) { ++(*hits)[d - base]; };
    r.triangleFn = Named(round % 2 ? "White_NoZ_Blend" : "Col_Z_Blend").triple.triangle;
    r.perspective = round % 3 == 0;
    PipelineVertex grid[M + 1][N + 1];
    for (int j = 0; j <= M; ++j)
      for (int i = 0; i <= N; ++i) {
        int32_t x = i * W * 16 / N, y = j * H * 16 / M;
        // Interior points move up to 30 units, under two pixels, while border points stay fixed,
        // so the triangles together cover exactly the W x H rectangle.
        if (i > 0 && i < N) x += (int32_t)(rng() % 61) - 30;
        if (j > 0 && j < M) y += (int32_t)(rng() % 61) - 30;
        // Rounds to the nearest multiple of 16 (for example 137 + 8 = 145, which becomes 144), so
        // edges pass exactly through samples and the tie rules decide.
        if (round % 4 == 1) x = (x + 8) & ~15, y = (y + 8) & ~15;  // on pixel samples
        grid[j][i] = V(x, y);
        grid[j][i].z = -0x10000;
      }
    auto draw = [&](const PipelineVertex& a, const PipelineVertex& b, const PipelineVertex& c) {
      // 64-bit, and vertices are reordered to positive area, because clockwise triangles draw
      // nothing.
      int64_t area = (int64_t)(a.x - b.x) * (c.y - a.y) - (int64_t)(c.x - a.x) * (a.y - b.y);
      if (area < 0) r.drawTriangle(&a, &c, &b); else r.drawTriangle(&a, &b, &c);
    };
    for (int j = 0; j < M; ++j)
      for (int i = 0; i < N; ++i) {
        // The diagonal of each cell alternates like a checkerboard, and the round shifts the
        // pattern.
        if ((i + j + round) % 2) {
          draw(grid[j][i], grid[j + 1][i], grid[j][i + 1]);
          draw(grid[j][i + 1], grid[j + 1][i], grid[j + 1][i + 1]);
        } else {
          draw(grid[j][i], grid[j + 1][i + 1], grid[j][i + 1]);
          draw(grid[j][i], grid[j + 1][i], grid[j + 1][i + 1]);
        }
      }
    // A gap leaves 0 and an overlap leaves 2, so exactly 1 everywhere proves that the shared edges
    // tile.
    for (int p = 0; p < W * H; ++p) ASSERT_EQ(count[p], 1) << "round " << round << " pixel " << p % W << "," << p / W;
  }
}

TEST(Triangles, AreaBoxAndRowRules) {
  // Doubled area 15 draws nothing, 16 draws its covered samples; clockwise draws nothing.
  {
    Drawer d;
    d.Draw(V(0, 0), V(0, 15), V(1, 0));  // area 15
    EXPECT_TRUE(d.Covered().empty());
  }
  {
    Drawer d;
    d.Draw(V(0, 0), V(0, 16), V(1, 0));  // area 16: reaches the edges, covers pixel (0,0)
    EXPECT_EQ(d.Covered(), (std::vector<std::pair<int, int>>{{0, 0}}));
    Drawer cw;
    // dx1 = -64, dy2 = 64 and dx2 = dy1 = 0 give a doubled area of -4096.
    cw.Draw(V(0, 0), V(64, 0), V(0, 64));
    EXPECT_TRUE(cw.Covered().empty());
  }
  // Boxes outside the clip draw nothing.
  for (int side = 0; side < 4; ++side) {
    Drawer d;
    d.r.setClipRect(4, 4, 8, 8);
    // Sides 0 and 1 put the 63-unit box wholly left or right of the clip, and sides 2 and 3 wholly
    // above or below it. The other coordinate, 64 (pixel 4), lies inside the clip.
    int32_t ox = side == 0 ? -64 : side == 1 ? 192 : 64, oy = side == 2 ? -64 : side == 3 ? 192 : 64;
    d.Draw(V(ox, oy), V(ox, oy + 63), V(ox + 63, oy));
    EXPECT_TRUE(d.Covered().empty()) << side;
  }
  // Scanline mask: offset 0 keeps even rows, 1 odd rows; a clipY0 cut keeps the rest exact.
  for (int offset = 0; offset < 2; ++offset) {
    Drawer d;
    d.r.scanlineMask = 1;
    d.r.scanlineOffset = offset;
    d.Draw(V(0, 0), V(0, 256), V(256, 0));
    for (auto& p : d.Covered()) EXPECT_EQ((p.second + offset) % 2, 0);
    EXPECT_FALSE(d.Covered().empty());
  }
  const auto& col = Named("TexColInt_Z_Store");
  for (bool persp : {false, true}) {
    Drawer full(32, 32), cut(32, 32);
    for (Drawer* d : {&full, &cut}) {
      d->t.state.colourKeyEnable = 0;
      // Copied after keying is turned off. Copying first would leave the key enabled in the
      // rasterizer.
      d->r.state = d->t.state;
      d->r.triangleFn = col.triple.triangle;
      d->r.perspective = persp;
    }
    // Rows 9 to 31 (9 + 23 = 32) stay visible. Vertex a sits in row 0, so the clipped draw must
    // step its values down to row 9 and still match the unclipped draw there.
    cut.r.setClipRect(0, 9, 32, 23);
    PipelineVertex a = V(10, 3), b = V(60, 480), c = V(500, 200);
    for (int k = 0; k < 6; ++k) a.interpolants[k] = k * 0x3000, b.interpolants[k] = 0x10000 - k * 0x1000, c.interpolants[k] = 0x7000;
    a.interpolants[5] = 40 << 16, b.interpolants[5] = 255 << 16, c.interpolants[5] = 128 << 16;
    a.w = 0x10000, b.w = 0x30000, c.w = 0x18000;
    full.Draw(a, b, c);
    cut.Draw(a, b, c);
    for (int y = 9; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(full.t.At(x, y), cut.t.At(x, y)) << x << "," << y;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(cut.t.At(x, y), 0);
  }
}

// Boxes up to 16 wide and high are affine; 17 goes perspective; flag off is always affine.
TEST(Triangles, PathChoice) {
  // With w differing across the triangle the two paths give different texels.
  const auto& tex = Named("Tex_NoZ_Store");
  auto draw = [&](int size, bool persp) {
    auto d = std::make_unique<Drawer>(40, 40);
    // Each texel holds a distinct nonzero value, so any shift in the sampled position changes the
    // colour.
    for (size_t i = 0; i < d->t.texels.size(); ++i) d->t.texels[i] = (uint16_t)(i + 1);
    d->t.state.colourKeyEnable = 0;
    d->r.state = d->t.state;
    d->r.triangleFn = tex.triple.triangle;
    d->r.perspective = persp;
    d->r.affineMaxWidth = d->r.affineMaxHeight = 16;
    PipelineVertex a = V(0, 0), b = V(0, size * 16), c = V(size * 16, 0);
    b.interpolants[1] = 0xFFFF, c.interpolants[0] = 0xFFFF;
    c.w = 0x80000;
    d->Draw(a, b, c);
    return d->t.colour;
  };
  // A 16x16 box is within the affine limits, so the perspective flag makes no difference; at 17 it
  // switches path.
  EXPECT_EQ(draw(16, true), draw(16, false));
  EXPECT_NE(draw(17, true), draw(17, false));
  // Both paths agree with the reference (checked widely above); here only the switch.
}

TEST(Gradients, ExactValuesAndRotation) {
  struct {
    PipelineVertex a, b, c;
    int32_t area, ddx;
  } cases[] = {
      {V(0, 0), V(0, 16), V(16, 0), 256, 16},
      {V(0, 0), V(0, 10), V(10, 0), 100, 15},
      {V(0, 0), V(0, 19), V(1, 0), 19, 19},
  };
  for (auto& c : cases) {
    swr::TriangleTerms t;
    t.dx1 = c.a.x - c.b.x, t.dx2 = c.c.x - c.a.x, t.dy1 = c.a.y - c.b.y, t.dy2 = c.c.y - c.a.y;
    // For the first case, 0*0 - 16*(-16) = 256.
    ASSERT_EQ(t.dx1 * t.dy2 - t.dx2 * t.dy1, c.area);
    // SlotGradient takes the reciprocal of the area through t.m, stored negated.
    t.m = -swr::FixedReciprocal(c.area);
    int32_t gx, gy;
    swr::SlotGradient(t, c.a.x, c.b.x, c.c.x, &gx, &gy);  // q = x in 28.4 units
    // These expected values pin down the exact fixed-point result: q = x gives 16 at area 256 but
    // 15 at area 100.
    EXPECT_EQ(gx, c.ddx) << c.area;
    EXPECT_EQ(gy, 0) << c.area;
    // A value equal at all three vertices must have zero gradient.
    swr::SlotGradient(t, 7, 7, 7, &gx, &gy);
    EXPECT_EQ(gx, 0);
    EXPECT_EQ(gy, 0);
  }
  // Rotating (a, b, c) to (b, c, a) gives the same block.
  std::mt19937 rng(3);
  for (int i = 0; i < 100; ++i) {
    PipelineVertex p[3];
    for (auto& v : p) v = V(rng() % 4000, rng() % 4000);
    int32_t q[3] = {(int32_t)(rng() % 0x2000000), (int32_t)(rng() % 0x2000000), (int32_t)(rng() % 0x2000000)};
    auto grad = [&](int i0, int i1, int i2, int32_t* gx, int32_t* gy) {
      swr::TriangleTerms t;
      t.dx1 = p[i0].x - p[i1].x, t.dx2 = p[i2].x - p[i0].x, t.dy1 = p[i0].y - p[i1].y,
      t.dy2 = p[i2].y - p[i0].y;
      t.m = -swr::FixedReciprocal(t.dx1 * t.dy2 - t.dx2 * t.dy1);
      swr::SlotGradient(t, q[i0], q[i1], q[i2], gx, gy);
    };
    int32_t x1, y1, x2, y2;
    grad(0, 1, 2, &x1, &y1);
    // Rotating the vertices keeps the winding and the area, so the result must not depend on which
    // vertex comes first.
    grad(1, 2, 0, &x2, &y2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
  }
}

// Depthless drawers ignore z entirely; the White NoZ drawers ignore everything but x, y.
TEST(Triangles, DepthlessAndWhiteIgnoreUnusedWords) {
  for (const auto& sv : kShaderVariants) {
    if (sv.depth) continue;
    auto draw = [&](int32_t z, int32_t w, int32_t extra) {
      auto d = std::make_unique<Drawer>(40, 40);
      // Depth is filled with 0x1234 and checked afterwards, so a depthless drawer that wrote depth
      // would fail.
      d->t.Fill(0, 0x1234);
      d->r.state = d->t.state;
      d->r.triangleFn = sv.triple.triangle;
      PipelineVertex a = V(5, 7), b = V(30, 600), c = V(620, 90);
      for (PipelineVertex* v : {&a, &b, &c}) {
        v->z = z;
        // Only the White variants get w and the interpolants changed; the others only see z
        // change.
        if (sv.row == swr::kRowWhite) {
          v->w = w;
          for (auto& i : v->interpolants) i = extra;
        }
      }
      d->Draw(a, b, c);
      for (auto z : d->t.depth) EXPECT_EQ(z, 0x1234) << sv.name;
      return d->t.colour;
    };
    // z goes from 0 to 0x7FFFFFFF, and for White drawers w goes to 0 and every interpolant to
    // 0x55555, yet the colours must match.
    EXPECT_EQ(draw(0, 0x10000, 0), draw(0x7FFFFFFF, 0, 0x55555));
  }
}
