// The triangle drawer's row walk: the one-divide edge set-up, rows cut at the clip
// rectangle's edges, the scanline filter, flat and one-row halves, and coordinates on
// both sides of the set-up's near range, each against the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "raster_reference.h"
#include "raster_target.h"
#include "swr/shader_variants.h"
#include "swr/triangle_drawer.h"

using swr::kShaderVariants;

namespace {

PipelineVertex At(int32_t x, int32_t y) { return VertexAt(x, y); }

const swr::ShaderVariant* Named(const char* name) {
  for (const auto& v : kShaderVariants)
    if (strcmp(v.name, name) == 0) return &v;
  return nullptr;
}

}  // namespace

// Edges of every slope and sign, up to the ends of the near range (-2^14 .. 2^14 - 1):
// the one-divide walk equals the two-divide one field for field.
TEST(EdgeSetUp, NearFormMatchesTheDivides) {
  std::mt19937 rng(11);
  const int32_t ranges[] = {40, 700, 0x4000};
  swr::AffineGradients g = {};
  for (int i = 0; i < 300000; ++i) {
    const int32_t lim = ranges[i % 3];
    auto coord = [&]() {
      switch (rng() % 8) {
        case 0: return -0x4000;
        case 1: return 0x3FFF;
        default: return (int32_t)(rng() % (2 * lim)) - lim;
      }
    };
    PipelineVertex t = At(coord(), coord()), b = At(coord(), coord());
    if (rng() % 6 == 0) b.x = t.x;                  // vertical
    if (rng() % 6 == 0) b.y = t.y + rng() % 40;     // shallow
    if (b.y > 0x3FFF) b.y = 0x3FFF;
    if (t.y > b.y) std::swap(t, b);
    swr::EdgeWalker near = {}, far = {};
    bool crosses = swr::EdgeInitPosition(&near, &g, &t, &b, true);
    ASSERT_EQ(crosses, swr::EdgeInitPosition(&far, &g, &t, &b, false));
    if (!crosses) continue;
    ASSERT_EQ(near.x, far.x) << t.x << "," << t.y << " " << b.x << "," << b.y;
    ASSERT_EQ(near.error, far.error) << t.x << "," << t.y << " " << b.x << "," << b.y;
    ASSERT_EQ(near.xStep, far.xStep);
    ASSERT_EQ(near.errorStep, far.errorStep);
    ASSERT_EQ(near.errorDenominator, far.errorDenominator);
    ASSERT_EQ(near.row, far.row);
    ASSERT_EQ(near.rowsLeft, far.rowsLeft);
  }
}

// Shapes the row walk can get wrong, each moved about, under clip rectangles whose edges
// cut rows and columns, with and without the scanline filter, both paths.
TEST(TriangleRows, ShapesClipsAndFiltersMatchTheReference) {
  // Vertices in 28.4, around the origin of a 48 x 40 target.
  struct Shape {
    const char* name;
    int32_t x[3], y[3];
  } shapes[] = {
      {"flat top", {40, 600, 300}, {50, 50, 560}},
      {"flat bottom", {320, 40, 620}, {30, 500, 500}},
      {"one-row upper half", {100, 20, 700}, {200, 212, 600}},
      {"one-row lower half", {300, 20, 700}, {20, 500, 505}},
      {"one row in all", {20, 700, 400}, {100, 100, 112}},
      {"taller than the clip", {-200, 900, 300}, {-300, 100, 1200}},
      {"wider than the clip", {-500, 1300, 400}, {60, 200, 500}},
      {"sliver", {100, 104, 700}, {0, 600, 300}},
  };
  struct Cut {
    int32_t x, y, w, h;
  } cuts[] = {{0, 0, 48, 40}, {5, 7, 30, 20}, {13, 0, 1, 40}, {0, 19, 48, 1}, {3, 3, 44, 36}};
  std::mt19937 rng(5);
  const char* variants[] = {"TexCol_Z_Store", "Col_NoZ_Blend", "TexColInt_Z_Blend", "White_Z_Store",
                            "White_NoZ_Store"};
  for (const char* name : variants) {
    const swr::ShaderVariant* sv = Named(name);
    ASSERT_NE(sv, nullptr) << name;
    ref::Variant rv = ref::VariantOf(*sv);
    for (const Shape& s : shapes)
      for (const Cut& cut : cuts)
        for (int round = 0; round < 6; ++round) {
          uint32_t seed = rng();
          RasterTarget ours(48, 40, seed), theirs(48, 40, seed);
          swr::RasterizerSubdivAffine r;
          AttachTarget(&r, &ours);
          r.setClipRect(cut.x, cut.y, cut.w, cut.h);
          r.scanlineMask = round % 3 == 2 ? 1 : 0;
          r.scanlineOffset = round % 2;
          r.perspective = round % 2;
          r.affineMaxWidth = r.affineMaxHeight = 16;
          r.triangleFn = sv->triple.triangle;
          PipelineVertex p[3];
          int32_t dx = (int32_t)(rng() % 64) - 32, dy = (int32_t)(rng() % 64) - 32;
          for (int k = 0; k < 3; ++k) {
            p[k] = At(s.x[k] + dx, s.y[k] + dy);
            p[k].z = (int32_t)(rng() % 0x2000000) - 0x1000000;
            p[k].w = 0x8000 + (int32_t)(rng() % 0x40000);
            for (int j = 0; j < 8; ++j) p[k].interpolants[j] = (int32_t)(rng() % 0x30000) - 0x10000;
            p[k].interpolants[5] = (int32_t)(rng() % 0x1000000);
          }
          int32_t area = (p[0].x - p[1].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[0].y - p[1].y);
          if (area < 0) std::swap(p[1], p[2]);
          r.drawTriangle(&p[0], &p[1], &p[2]);
          ref::Triangle(rv, theirs.state, ref::ClipOf(r), {r.perspective != 0, 16, 16}, p[0], p[1],
                        p[2]);
          ASSERT_TRUE(Same(ours, theirs)) << name << ", " << s.name << ", cut " << cut.x << ","
                                          << cut.y << " " << cut.w << "x" << cut.h << ", round "
                                          << round;
        }
  }
}

// Vertices just inside and just outside the near range, and far beyond it (8192 pixels,
// where the set-up's products wrap): the drawer follows the reference in every case.
TEST(TriangleRows, VerticesAcrossTheNearRange) {
  const auto& sv = kShaderVariants[1];  // TexColInt_NoZ_Blend
  ref::Variant rv = ref::VariantOf(sv);
  std::mt19937 rng(9);
  const int32_t reach[] = {0x3FFF, 0x4000, 0x4010, 0x20000};
  for (int32_t far : reach)
    for (int i = 0; i < 120; ++i) {
      uint32_t seed = rng();
      RasterTarget ours(48, 40, seed), theirs(48, 40, seed);
      swr::RasterizerSubdivAffine r;
      AttachTarget(&r, &ours);
      r.perspective = i % 2;
      r.triangleFn = sv.triple.triangle;
      // One vertex out at the reach (either sign, either axis), two in the target.
      PipelineVertex p[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = At((int32_t)(rng() % 768), (int32_t)(rng() % 640));
        p[k].w = 0x8000 + (int32_t)(rng() % 0x40000);
        for (int j = 0; j < 8; ++j) p[k].interpolants[j] = (int32_t)(rng() % 0x30000) - 0x10000;
      }
      int32_t sign = i % 4 < 2 ? 1 : -1;
      if (i % 2) p[0].x = sign * far;
      else p[0].y = sign * far;
      int64_t area = (int64_t)(p[0].x - p[1].x) * (p[2].y - p[0].y) -
                     (int64_t)(p[2].x - p[0].x) * (p[0].y - p[1].y);
      if (area < 0) std::swap(p[1], p[2]);
      r.drawTriangle(&p[0], &p[1], &p[2]);
      ref::Triangle(rv, theirs.state, ref::ClipOf(r), {r.perspective != 0, 0, 0}, p[0], p[1], p[2]);
      ASSERT_TRUE(Same(ours, theirs)) << "reach " << far << ", case " << i;
    }
}

// Wide perspective rows over a depth buffer in bands, nearer than any triangle in some
// columns and farther in others (the band width and offset vary): whole 24-pixel pieces
// are hidden, and the pieces after them drawn, in every position along a row.
TEST(TriangleRows, HiddenPiecesSkippedThenDrawnMatchTheReference) {
  const char* variants[] = {"TexCol_Z_Store", "Col_Z_Blend", "Tex_Z_Store", "TexColInt_Z_Store",
                            "White_Z_Store", "Col_Z_Store"};
  std::mt19937 rng(17);
  for (const char* name : variants) {
    const swr::ShaderVariant* sv = Named(name);
    ASSERT_NE(sv, nullptr) << name;
    ref::Variant rv = ref::VariantOf(*sv);
    for (int round = 0; round < 40; ++round) {
      uint32_t seed = rng();
      const int32_t w = 160, h = 24, band = 20 + round % 37, offset = round * 7 % band;
      RasterTarget ours(w, h, seed, 16, 16), theirs(w, h, seed, 16, 16);
      for (RasterTarget* t : {&ours, &theirs})
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            t->depth[y * w + x] = ((x + offset) / band) % 2 ? -0x7000 : 0x7000;
      swr::RasterizerSubdivAffine r;
      AttachTarget(&r, &ours);
      r.perspective = 1;
      r.affineMaxWidth = r.affineMaxHeight = 16;
      r.triangleFn = sv->triple.triangle;
      PipelineVertex p[3];
      const int32_t xs[3] = {-40, w + 40, w / 2}, ys[3] = {0, 2, h};
      for (int k = 0; k < 3; ++k) {
        p[k] = At(xs[k] * 16 + (int32_t)(rng() % 16), ys[k] * 16 + (int32_t)(rng() % 16));
        // Depth between the bands' near and far values, so only the bands decide.
        p[k].z = (int32_t)(rng() % 0x10000000) - 0x8000000;
        p[k].w = 0x8000 + (int32_t)(rng() % 0x40000);
        for (int j = 0; j < 8; ++j) p[k].interpolants[j] = (int32_t)(rng() % 0x10000);
      }
      int32_t area = (p[0].x - p[1].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[0].y - p[1].y);
      if (area < 0) std::swap(p[1], p[2]);
      r.drawTriangle(&p[0], &p[1], &p[2]);
      ref::Triangle(rv, theirs.state, ref::ClipOf(r), {true, 16, 16}, p[0], p[1], p[2]);
      ASSERT_TRUE(Same(ours, theirs)) << name << ", round " << round;
    }
  }
}
